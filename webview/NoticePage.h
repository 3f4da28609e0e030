#pragma once

#include <QString>

class QSslCertificate;
class QUrl;

// The program's own pages that stand in a pane for a site's page, saying what became of it.
// Whatever a site or an address brings is escaped here, and only here.
class NoticePage {
public:
    struct Notice {
        QString id;
        QString title; // plain text
        QString body;  // HTML
    };

    static Notice Blocked(const QUrl& address, const QString& list);
    static Notice Stopped(const QUrl& address);
    static Notice FileSent(const QUrl& address, const QString& name);
    // reason: why the host's https failed. The user's choice is for that host alone.
    static Notice NoPrivateConnection(const QUrl& address, const QUrl& plain,
                                      const QString& reason);
    // leaf: the certificate refused, if known.
    static Notice CertificateRefused(const QUrl& address, int error, const QSslCertificate& leaf);

    // The whole page, in the program's own look; empty if the program's template is missing.
    static QString Document(const Notice& notice);
};
