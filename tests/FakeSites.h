#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QTcpServer>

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
    };

    explicit FakeSites(QObject* parent = nullptr);

    quint16 port() const { return server_.serverPort(); }
    // The engine switch that sends every http request here.
    QByteArray proxySwitch() const;

    const QList<Request>& requests() const { return requests_; }
    QList<Request> requestsTo(const QByteArray& host) const;
    void clear() { requests_.clear(); }

    // Holds back the answers to a host's requests by ms milliseconds.
    void setDelay(const QByteArray& host, int ms) { delays_[host] = ms; }

    // The site name shown in page titles: "eBay", "Yahoo", "BidWay", "Amazon".
    static QByteArray siteName(const QByteArray& host);
    // The colour a site's result page is drawn in, to tell on screen which page shows.
    static QColor backgroundOf(const QByteArray& host);

private:
    void onConnection();
    void answer(class QTcpSocket* socket, const Request& request);

    QTcpServer server_;
    QList<Request> requests_;
    QHash<QByteArray, int> delays_;
};
