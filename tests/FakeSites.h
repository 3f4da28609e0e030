#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QTcpSocket;

// The four auction sites, faked on 127.0.0.1. The engine reaches them as its HTTP proxy, so the
// program's own addresses arrive unchanged, each request line in absolute form. Every request is
// recorded. A search path answers with that site's result page, which links to item pages.
class FakeSites : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray host;
        QByteArray target; // path and query, exactly as sent
        QByteArray headers;
        // Came inside a TLS tunnel, not in the clear.
        bool secure = false;
        // The host was asked for with a trailing dot ("example.com."): host is without it.
        bool trailingDot = false;
    };

    // Also a server on loopback: http://localhost:port/probe asks for every permission a page
    // can ask for (loopback pages count as secure, so the engine passes such requests on), the
    // clipboard when its "paste" button is clicked;
    // http://localhost:port/track is a tracker that sets a cookie for every site it is on.
    // Every site also serves /nest/N, a frame holding /nest/N+1 without end, /again..., a
    // page that loads itself again at once, /moved/N, a redirect to /item/N, /away/HOST/N, a
    // redirect to http://HOST/item/N, /to/HOST/PATH, a
    // redirect to https://HOST/PATH, and /nocontent, an answer with nothing to show (204), so
    // that a page asked for stays where it was.

    // How a site answers, for faults a site can show.
    // Login: the site asks for a login (401, with a page titled "Members only") until given
    // user "buyer", password "secret", or what setLogin says; ProxyLogin: the proxy asks for
    // "buyer", "secret" (407).
    enum class Answer { Normal, Drop, ServerError, Huge, Malformed, NotHttp, Login, ProxyLogin };

    // How a host answers a CONNECT to its https port: TLS under the run's authority (the test
    // HOME trusts it), no tunnel, something that is not TLS, or a certificate that does not check
    // out: expired, for another host, from an authority nobody trusts, or self-signed.
    enum class Tls { Good, None, NotTls, Expired, WrongHost, Untrusted, SelfSigned };

    explicit FakeSites(QObject* parent = nullptr);

    quint16 port() const { return server_.serverPort(); }
    // The engine switch that sends every http request here.
    QByteArray proxySwitch() const;

    // The requests that reached a site, in the clear or inside TLS; the tunnels the engine asked
    // for (CONNECT host:443) are apart.
    const QList<Request>& requests() const { return requests_; }
    QList<Request> requestsTo(const QByteArray& host) const;
    const QList<Request>& tunnels() const { return tunnels_; }
    bool tunnelled(const QByteArray& host) const;
    void clear() {
        requests_.clear();
        tunnels_.clear();
    }

    // Holds back the answers to a host's requests by ms milliseconds.
    void setDelay(const QByteArray& host, int ms) { delays_[host] = ms; }
    // Holds back the answers to a host's requests until released, however long that takes.
    void hold(const QByteArray& host) { held_.insert(host); }
    void release(const QByteArray& host);
    // Each also closes the host's tunnels that carry no request, opened under the terms before.
    void setAnswer(const QByteArray& host, Answer answer);
    // The realm a Login site names, and the "user:password" it takes.
    void setLogin(const QByteArray& host, const QByteArray& realm, const QByteArray& login) {
        logins_[host] = {realm, login};
    }
    // The next request for a page of host's (not an item or a beacon) gets this page instead,
    // with these extra header lines (each ending in CRLF; a Content-Type among them wins).
    void serveOnce(const QByteArray& host, const QByteArray& html, const QByteArray& headers = {}) {
        once_[host] = {html, headers};
    }
    void setTls(const QByteArray& host, Tls tls);
    // Every site answers at once and normally again.
    void reset() {
        release();
        delays_.clear();
        answers_.clear();
        logins_.clear();
        once_.clear();
        tls_.clear();
    }

    // Also the filter lists' publishers, on the hosts and paths of the program's own table
    // (folder/sources): each list as folder has it, made fresh (dated modified) with the rules
    // added for it at its end, under a Last-Modified and an ETag; a request that names either gets
    // 304 Not Modified. Every answer sets a cookie. Asked for at an address that names its
    // unminified source ("privacy.txt" for "privacy.min.txt"), a list comes as its publisher
    // keeps that: its first half, then "!#include" of the rest, which lies beside it.
    void publishLists(const QString& folder, const QDateTime& modified);
    void addRule(const QByteArray& file, const QByteArray& rule) { rules_[file] << rule; }
    // How a list's addresses answer: fresh; a web page; the list cut off after 60 % of the
    // length it announces; 50 MB of rules with no length announced; a tenth of its rules.
    enum class Publish { Fresh, Garbage, Truncated, Huge, Tenth, Inflated, Bomb };
    void setPublishing(const QByteArray& file, Publish how) { publishing_[file] = how; }
    QList<QByteArray> publisherHosts() const;
    // How many addresses the lists and the files they include are published at.
    qsizetype publishedAddresses() const { return published_.size(); }
    // A header of a request, as sent; empty if it has none.
    static QByteArray headerOf(const Request& request, const QByteArray& name);

    // The site name shown in page titles: "eBay", "Yahoo", "BidWay", "Amazon". ebay.com itself
    // and every other host of it are eBay's too, with the same pages.
    static QByteArray siteName(const QByteArray& host);
    // The colour a site's result page is drawn in, to tell on screen which page shows.
    static QColor backgroundOf(const QByteArray& host);

private:
    class Server : public QTcpServer {
    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void release();
    void startTls(QTcpSocket* socket, const QByteArray& host);
    // What a tunnel to host meets now: its certificate, and whether its proxy asks a login.
    int termsFor(const QByteArray& host) const;
    void dropStaleTunnels(const QByteArray& host);
    bool publish(QTcpSocket* socket, const Request& request);
    static void streamFiller(QTcpSocket* socket, qint64 bytes);
    QByteArray freshList(const QByteArray& file, bool added = true) const;

    Server server_;
    QList<Request> requests_;
    QList<Request> tunnels_;
    QHash<QByteArray, int> delays_;
    QSet<QByteArray> held_;
    QList<QPair<QPointer<QTcpSocket>, Request>> waiting_;
    QHash<QByteArray, Answer> answers_;
    QHash<QByteArray, QPair<QByteArray, QByteArray>> logins_;
    QHash<QByteArray, QPair<QByteArray, QByteArray>> once_;
    QHash<QByteArray, Tls> tls_;
    // The publishers' addresses ("host/path"): which list, and whether as its source.
    QString listsFolder_;
    QHash<QByteArray, QPair<QByteArray, bool>> published_;
    QHash<QByteArray, QList<QByteArray>> rules_;
    QHash<QByteArray, Publish> publishing_;
    QByteArray listsModified_;
    // The server certificates made so far, by kind and host.
    QHash<QByteArray, QPair<QSslCertificate, QSslKey>> certificates_;
};
