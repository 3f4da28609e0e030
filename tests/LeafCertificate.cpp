#include "LeafCertificate.h"

#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Big = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Bio MemoryOf(const QByteArray& bytes) {
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QByteArray Drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    const Ext ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool SetName(X509_NAME* name, const QByteArray& commonName) {
    return X509_NAME_add_entry_by_txt(
               name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char*>(commonName.constData()),
               int(commonName.size()), -1, 0) == 1;
}

} // namespace

LeafCertificate LeafCertificate::Make(const QString& authorityFolder, Kind kind,
                                      const QByteArray& host) {
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert)
        return LeafCertificate();

    // The signer: the run's authority, the one nobody trusts, or the leaf itself.
    Key caKey;
    Cert caCert;
    if (kind != Kind::SelfSigned) {
        const QString name =
            kind == Kind::Untrusted ? QStringLiteral("other-ca") : QStringLiteral("ca");
        const QDir dir(authorityFolder);
        // A memory BIO reads the bytes where they are: they outlive it.
        const QByteArray certPem = ReadFile(dir.filePath(name + QStringLiteral(".pem")));
        const QByteArray keyPem = ReadFile(dir.filePath(name + QStringLiteral(".key")));
        const Bio certIn = MemoryOf(certPem);
        const Bio keyIn = MemoryOf(keyPem);
        caCert.reset(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
        caKey.reset(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
        if (!caCert || !caKey)
            return LeafCertificate();
    }

    const Big serial(BN_new());
    if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        X509_set_version(cert.get(), 2) != 1 || !SetName(X509_get_subject_name(cert.get()), host) ||
        X509_set_issuer_name(cert.get(), caCert ? X509_get_subject_name(caCert.get())
                                                : X509_get_subject_name(cert.get())) != 1 ||
        X509_set_pubkey(cert.get(), key.get()) != 1)
        return LeafCertificate();
    if (kind == Kind::Expired) {
        if (ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), "20250101000000Z") != 1 ||
            ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), "20250201000000Z") != 1)
            return LeafCertificate();
    } else if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
               !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600)) {
        return LeafCertificate();
    }

    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, caCert ? caCert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
    const QByteArray san = "DNS:" + host;
    if (!AddExtension(cert.get(), &ctx, NID_subject_alt_name, san.constData()) ||
        (kind != Kind::SelfSigned &&
         (!AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth") ||
          !AddExtension(cert.get(), &ctx, NID_basic_constraints, "CA:FALSE"))))
        return LeafCertificate();
    if (X509_sign(cert.get(), caKey ? caKey.get() : key.get(), EVP_sha256()) <= 0)
        return LeafCertificate();

    const Bio certOut(BIO_new(BIO_s_mem()));
    const Bio keyOut(BIO_new(BIO_s_mem()));
    if (!certOut || !keyOut || PEM_write_bio_X509(certOut.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1)
        return LeafCertificate();
    LeafCertificate made;
    made.certificate = QSslCertificate(Drain(certOut.get()));
    made.key = QSslKey(Drain(keyOut.get()), QSsl::Ec);
    return made;
}
