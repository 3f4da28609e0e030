#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// Pages travel in TLS only. Every http address a pane asks for goes as https to the same host
// and path, but for this machine's own names, IP literals and names that only a local network
// knows (as browsers exempt them: no public certificate can be had for those), and for a site
// the user let in unencrypted, for the run.
class HttpsOnly : public QObject {
    Q_OBJECT

public:
    // siteOf gives a host's registrable domain: what the user's choice applies to.
    HttpsOnly(std::function<QString(const QString&)> siteOf, QObject* parent);

    static bool Exempt(const QString& host);
    // Whether a page came over the network unencrypted: in plain http, and not from this machine.
    static bool InTheClear(const QUrl& page);
    // The https address for an http one that goes so; an empty address for any other.
    QUrl Upgrade(const QUrl& url) const;

    // The user chose to load the site of url unencrypted until the program ends.
    void AllowPlain(const QUrl& url);
    bool AllowsPlain(const QUrl& url) const;

    // A page's own address that went as https, and the http one it was asked for, to say so
    // if the site turns out to have no https.
    void NoteUpgrade(const QUrl& secure, const QUrl& plain);
    QUrl PlainFor(const QUrl& secure) const;

private:
    std::function<QString(const QString&)> siteOf_;
    QSet<QString> plainSites_;
    QHash<QUrl, QUrl> upgraded_;
    QList<QUrl> upgradedOrder_;
};
