#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

// Pages travel in TLS only. Every http address a pane asks for goes as https to the same host
// and path, but for this machine's own names, IP literals and names that only a local network
// knows (as browsers exempt them: no public certificate can be had for those), and for a host
// the user let in unencrypted, for the run.
class HttpsOnly : public QObject {
    Q_OBJECT

public:
    explicit HttpsOnly(QObject* parent);

    static bool Exempt(const QString& host);
    // Whether a page came over the network unencrypted: in plain http, and not from this machine.
    static bool InTheClear(const QUrl& page);
    // The https address for an http one that goes so; an empty address for any other.
    QUrl Upgrade(const QUrl& url) const;

    // The user chose to load url's host unencrypted until the program ends. Only that host, as
    // browsers keep such an exception: the site's other hosts may well have https, and a query
    // sent to one of them in the clear could be read on the way.
    void AllowPlain(const QUrl& url);
    bool AllowsPlain(const QUrl& url) const;

    // A page's own address that went as https, and the http one it was asked for, to say so
    // if the site turns out to have no https.
    void NoteUpgrade(const QUrl& secure, const QUrl& plain);
    QUrl PlainFor(const QUrl& secure) const;

private:
    QSet<QString> plainHosts_;
    QHash<QUrl, QUrl> upgraded_;
    QList<QUrl> upgradedOrder_;
};
