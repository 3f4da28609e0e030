#include "NoticePage.h"

#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>

namespace {

QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString shown(const QUrl& address) {
    return esc(address.toDisplayString());
}

QString day(const QDateTime& when) {
    return when.date().toString(QStringLiteral("d MMMM yyyy"));
}

} // namespace

NoticePage::Notice NoticePage::Blocked(const QUrl& address, const QString& list) {
    return {QStringLiteral("blocked"), QStringLiteral("Tolvane blocked this page"),
            QStringLiteral("<p>This address is on a list of ads, trackers or malware hosts "
                           "(<b>%1</b>), so Tolvane did not open it:</p><p><code>%2</code></p>"
                           "<p>If you trust it, right-click here, or open the <b>View</b> "
                           "menu, and choose <b>Show This Site without Blocking</b>: the site "
                           "is then shown as it comes until "
                           "Tolvane ends. Search again, or press Back, to leave it.</p>")
                .arg(esc(list), shown(address))};
}

NoticePage::Notice NoticePage::Stopped(const QUrl& address) {
    return {QStringLiteral("stopped"), QStringLiteral("This page stopped"),
            QStringLiteral("<p>The page that was shown here stopped working, and Tolvane "
                           "closed it:</p><p><code>%1</code></p><p>The other panes are not "
                           "affected. Search again, or press Back, to load a page here.</p>")
                .arg(shown(address))};
}

NoticePage::Notice NoticePage::FileSent(const QUrl& address, const QString& name) {
    return {QStringLiteral("file"), QStringLiteral("A file, not a page"),
            QStringLiteral("<p><b>%1</b> sent a file, <b>%2</b>, where a page was asked "
                           "for. Tolvane does not save files, so it was not saved:</p>"
                           "<p><code>%3</code></p><p>To get it, open it in your web "
                           "browser: <b>View &gt; Open This Page in Your Web Browser</b> "
                           "(Ctrl+Shift+O). Search again, or press Back, to load a page "
                           "here.</p>")
                .arg(esc(address.host()), esc(name.isEmpty() ? address.fileName() : name),
                     shown(address))};
}

NoticePage::Notice NoticePage::NoPrivateConnection(const QUrl& address, const QUrl& plain,
                                                   const QString& reason) {
    return {QStringLiteral("not-private"),
            QStringLiteral("No private connection to %1").arg(address.host()),
            QStringLiteral("<p><b>%1</b> offers no private (encrypted) connection: Tolvane asked "
                           "for its page in https, and %2.</p><p>Unencrypted, anyone on the "
                           "network between you and the site (a public Wi-Fi, a router, your "
                           "provider) can read what you search for there, and change the page "
                           "you get.</p><p><a id=\"load-plain\" class=\"choice\" "
                           "href=\"%3\">Load it unencrypted</a></p><p>That applies to "
                           "<b>%1</b> alone until Tolvane ends: the site's other hosts stay "
                           "private, and say so if they have no https either. Search again, or "
                           "press Back, to leave it.</p>")
                .arg(esc(address.host()), esc(reason), esc(QString::fromUtf8(plain.toEncoded())))};
}

NoticePage::Notice NoticePage::CertificateRefused(const QUrl& address, int error,
                                                  const QSslCertificate& leaf) {
    QString why;
    switch (error) {
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        why = QStringLiteral("was issued for another host");
        break;
    case QWebEngineCertificateError::CertificateDateInvalid:
        if (!leaf.isNull() && leaf.effectiveDate() > QDateTime::currentDateTimeUtc())
            why = QStringLiteral("is not valid until %1").arg(day(leaf.effectiveDate()));
        else if (!leaf.isNull())
            why = QStringLiteral("expired on %1").arg(day(leaf.expiryDate()));
        else
            why = QStringLiteral("has expired");
        break;
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
        why = !leaf.isNull() && leaf.isSelfSigned()
                  ? QStringLiteral("is self-signed: it vouches for itself, and no authority does")
                  : QStringLiteral("was not issued by an authority this system trusts");
        break;
    case QWebEngineCertificateError::CertificateRevoked:
        why = QStringLiteral("has been revoked by the authority that issued it");
        break;
    default:
        why = QStringLiteral("does not check out (error %1)").arg(error);
        break;
    }
    return {QStringLiteral("certificate"),
            QStringLiteral("%1's certificate is not valid").arg(address.host()),
            QStringLiteral("<p>The certificate that <b>%1</b> presented <b>%2</b>, so the "
                           "connection cannot be trusted to be the site's. Tolvane did not open "
                           "it, nor will it load it unencrypted instead:</p><p><code>%3</code>"
                           "</p><p>A network that intercepts connections (a hotel's sign-in "
                           "page, a filtering proxy) can cause this; otherwise the site's "
                           "set-up is at fault, or someone is posing as it. Search again, or "
                           "press Back, to leave it.</p>")
                .arg(esc(address.host()), esc(why), shown(address))};
}

QString NoticePage::Document(const Notice& notice) {
    QFile file(QStringLiteral(":/tolvane/notice.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One pass, so that nothing a site brought is read as a placeholder.
    const QString page = QString::fromUtf8(file.readAll());
    QString out;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = page.indexOf(QLatin1Char('{'), at);
        const qsizetype close = open < 0 ? -1 : page.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            break;
        const QStringView key = QStringView(page).mid(open + 1, close - open - 1);
        out += QStringView(page).mid(at, open - at);
        if (key == QLatin1String("id"))
            out += notice.id;
        else if (key == QLatin1String("title"))
            out += esc(notice.title);
        else if (key == QLatin1String("text"))
            out += notice.body;
        else
            out += QStringView(page).mid(open, close - open + 1);
        at = close + 1;
    }
    out += QStringView(page).mid(at);
    return out;
}
