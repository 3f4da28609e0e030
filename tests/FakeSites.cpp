#include "FakeSites.h"

#include <QTcpSocket>
#include <QTimer>

FakeSites::FakeSites(QObject* parent)
    : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &FakeSites::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

QByteArray FakeSites::proxySwitch() const {
    return "--proxy-server=http://127.0.0.1:" + QByteArray::number(port());
}

QList<FakeSites::Request> FakeSites::requestsTo(const QByteArray& host) const {
    QList<Request> out;
    for (const Request& r : requests_)
        if (r.host == host)
            out << r;
    return out;
}

QByteArray FakeSites::siteName(const QByteArray& host) {
    if (host == "search.ebay.com")
        return "eBay";
    if (host == "search.auctions.yahoo.com")
        return "Yahoo";
    if (host == "www.bidway.com")
        return "BidWay";
    if (host == "www.amazon.com")
        return "Amazon";
    return {};
}

QColor FakeSites::backgroundOf(const QByteArray& host) {
    const QByteArray site = siteName(host);
    if (site == "eBay")
        return QColor(255, 240, 200);
    if (site == "Yahoo")
        return QColor(230, 220, 255);
    if (site == "BidWay")
        return QColor(220, 255, 230);
    return QColor(255, 225, 235);
}

void FakeSites::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket->property("answered").toBool())
                return;
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            socket->setProperty("buffer", buffer);
            if (!buffer.contains("\r\n\r\n"))
                return;
            socket->setProperty("answered", true);
            const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
            Request request;
            request.method = line.value(0);
            QByteArray url = line.value(1);
            if (url.startsWith("http://")) {
                url = url.mid(7);
                const qsizetype slash = url.indexOf('/');
                request.host = slash < 0 ? url : url.left(slash);
                request.target = slash < 0 ? QByteArray("/") : url.mid(slash);
            } else {
                request.target = url;
            }
            requests_ << request;
            const int delay = delays_.value(request.host, 0);
            if (delay > 0)
                QTimer::singleShot(delay, socket,
                                   [this, socket, request] { answer(socket, request); });
            else
                answer(socket, request);
        });
    }
}

void FakeSites::answer(QTcpSocket* socket, const Request& request) {
    const QByteArray site = siteName(request.host);
    QByteArray status = "200 OK";
    QByteArray title;
    QByteArray body;
    QByteArray background = "#ffffff";
    if (site.isEmpty()) {
        status = "404 Not Found";
        title = "Not found";
    } else if (request.target.startsWith("/item/")) {
        title = site + " item " + request.target.mid(6);
        body = "<p>An item on " + site + ".</p>";
    } else {
        title = site + " results";
        background = backgroundOf(request.host).name().toLatin1();
        body = "<h1>" + site +
               " results</h1>"
               "<p><a id=\"item\" href=\"/item/1\">Item 1</a> "
               "<a id=\"popup\" href=\"/item/2\" target=\"_blank\">Item 2</a></p>";
    }
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                            "<link rel=\"icon\" href=\"data:,\"><title>" +
                            title + "</title></head><body style=\"background:" + background +
                            "\">" + body + "</body></html>";
    socket->write("HTTP/1.1 " + status +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store"
                  "\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
    socket->disconnectFromHost();
}
