#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A server certificate for one host, made in this process with OpenSSL's library, as
// testca.sh's leaf makes one: no program is started, since forking a process that runs the
// engine's threads (under the sanitizers above all) can leave the child stuck before it runs.
class LeafCertificate {
public:
    enum class Kind { Good, Expired, Untrusted, SelfSigned };

    // From the authority in the folder testca.sh init made; null on failure.
    static LeafCertificate Make(const QString& authorityFolder, Kind kind, const QByteArray& host);

    bool isNull() const { return certificate.isNull() || key.isNull(); }

    QSslCertificate certificate;
    QSslKey key;
};
