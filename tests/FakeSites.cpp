#include "FakeSites.h"

#include "LeafCertificate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The C locale keeps day and month names English on any machine, as HTTP requires. The time is
// moved to UTC first, so noon at UTC+2 is written as 10:00:00 GMT.
QByteArray httpDate(const QDateTime& t) {
    return QLocale::c()
        .toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// "privacy.min.txt" is kept by its publisher as "privacy.txt", with a file it includes.
QByteArray sourceName(const QByteArray& file) {
    // The 8 characters cut off are ".min.txt". An empty result means the list has no separate
    // source form, which publishLists tests for.
    return file.endsWith(".min.txt") ? file.chopped(8) + ".txt" : QByteArray();
}

// For "privacy.min.txt" this gives "privacy-more.txt", the name used both in the include line and
// in the published address, so the two agree.
QByteArray includedName(const QByteArray& file) {
    return file.chopped(8) + "-more.txt";
}

} // namespace

void FakeSites::Server::incomingConnection(qintptr descriptor) {
    // Plain HTTP at first; a CONNECT tunnel turns into TLS on the same socket.
    auto* socket = new QSslSocket(this);
    // The socket takes over the accepted connection here; addPendingConnection then queues it,
    // without which nextPendingConnection would never return it.
    socket->setSocketDescriptor(descriptor);
    addPendingConnection(socket);
}

FakeSites::FakeSites(QObject* parent)
    : QObject(parent) {
    // Connected before listening starts, so no connection can arrive unheard. Port 0 lets the
    // system pick a free port, so several runs can go on side by side.
    connect(&server_, &QTcpServer::newConnection, this, &FakeSites::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

// The Chromium switch that names the proxy. The port is known only once the constructor has
// started listening.
QByteArray FakeSites::proxySwitch() const {
    return "--proxy-server=http://127.0.0.1:" + QByteArray::number(port());
}

// True as soon as a CONNECT for the host has come in, even if it was then refused with 407 or 502,
// since onData records the tunnel before it decides.
bool FakeSites::tunnelled(const QByteArray& host) const {
    return std::any_of(tunnels_.begin(), tunnels_.end(),
                       [&](const Request& r) { return r.host == host; });
}

// Matches the host exactly and keeps the order of arrival. A CONNECT is not among these; it is
// kept in tunnels_.
QList<FakeSites::Request> FakeSites::requestsTo(const QByteArray& host) const {
    QList<Request> out;
    for (const Request& r : requests_)
        if (r.host == host)
            out << r;
    return out;
}

void FakeSites::startTls(QTcpSocket* socket, const QByteArray& host) {
    auto* tls = qobject_cast<QSslSocket*>(socket);
    const QString authority = qEnvironmentVariable("TOLVANE_TEST_CA");
    const Tls how = tls_.value(host, Tls::Good);
    if (!tls || authority.isEmpty() || how == Tls::None) {
        // As a proxy says that the site's port did not answer.
        socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
    socket->setProperty("terms", termsFor(host));
    if (how == Tls::NotTls) {
        // A plain web server on the https port: it answers the handshake in the clear.
        socket->setProperty("notTls", true);
        return;
    }
    const LeafCertificate::Kind kind = how == Tls::Expired      ? LeafCertificate::Kind::Expired
                                       : how == Tls::Untrusted  ? LeafCertificate::Kind::Untrusted
                                       : how == Tls::SelfSigned ? LeafCertificate::Kind::SelfSigned
                                                                : LeafCertificate::Kind::Good;
    const QByteArray named = how == Tls::WrongHost ? QByteArray("elsewhere.example") : host;
    const QByteArray key = QByteArray::number(int(kind)) + ' ' + named;
    if (!certificates_.contains(key)) {
        const LeafCertificate made = LeafCertificate::Make(authority, kind, named);
        if (made.isNull()) {
            qWarning("FakeSites: no certificate for %s", key.constData());
            socket->abort();
            return;
        }
        certificates_.insert(key, {made.certificate, made.key});
    }
    const auto& [certificate, privateKey] = certificates_.value(key);
    tls->setLocalCertificate(certificate);
    tls->setPrivateKey(privateKey);
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    tls->startServerEncryption();
}

int FakeSites::termsFor(const QByteArray& host) const {
    return int(tls_.value(host, Tls::Good)) * 2 +
           (answers_.value(host) == Answer::ProxyLogin ? 1 : 0);
}

void FakeSites::dropStaleTunnels(const QByteArray& host) {
    // Spare ones, and those still in their handshake, which the engine would hold spare once
    // done (a request cancelled meanwhile leaves its connection to the next one). One that
    // carries a request ends with its answer.
    for (QSslSocket* socket : server_.findChildren<QSslSocket*>())
        if (socket->property("tunnelHost").toByteArray() == host &&
            !socket->property("answered").toBool() &&
            socket->property("buffer").toByteArray().isEmpty() &&
            socket->property("terms").toInt() != termsFor(host))
            socket->abort();
}

void FakeSites::setTls(const QByteArray& host, Tls tls) {
    tls_[host] = tls;
    dropStaleTunnels(host);
}

void FakeSites::setAnswer(const QByteArray& host, Answer answer) {
    answers_[host] = answer;
    dropStaleTunnels(host);
}

// Fills published_, which maps an address without its scheme to a list file and whether it is the
// source form. A repeated call adds to the map but replaces the folder and the date for all lists.
void FakeSites::publishLists(const QString& folder, const QDateTime& modified) {
    listsFolder_ = folder;
    listsModified_ = httpDate(modified);
    QFile table(QDir(folder).filePath(QStringLiteral("sources")));
    if (!table.open(QIODevice::ReadOnly))
        qWarning("FakeSites: no table of sources in %s", qPrintable(folder));
    for (const QByteArray& line : table.readAll().split('\n')) {
        // A row is three tab-separated fields: the file first and its addresses, parted by spaces,
        // last. Lines with any other number of fields, such as an empty last line, are passed
        // over.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        const QByteArray& file = fields[0];
        for (const QByteArray& address : fields[2].split(' ')) {
            const QByteArray at = address.mid(8); // after "https://"
            const bool source = !sourceName(file).isEmpty() && at.endsWith('/' + sourceName(file));
            published_.insert(at, {file, source});
            if (source)
                published_.insert(at.left(at.lastIndexOf('/') + 1) + includedName(file),
                                  {file, true});
        }
    }
}

QList<QByteArray> FakeSites::publisherHosts() const {
    QList<QByteArray> hosts;
    for (auto it = published_.cbegin(); it != published_.cend(); ++it) {
        // The key starts with the host, so the part before the first slash is enough:
        // "lists.example/a/privacy.txt" gives "lists.example". Each host is listed once, however
        // many lists it serves.
        const QByteArray host = it.key().left(it.key().indexOf('/'));
        if (!hosts.contains(host))
            hosts << host;
    }
    return hosts;
}

// Gives the first header of that name, in any letter case, or an empty array if there is none.
// Skipping the name's length plus one drops the colon, and trimming drops the carriage return left
// by splitting at line feeds.
QByteArray FakeSites::headerOf(const Request& request, const QByteArray& name) {
    for (const QByteArray& line : request.headers.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// The shipped list as its publisher would serve it at the date given to publishLists: date lines
// rewritten, blank lines at the end dropped, and with added set, the rules from rules_ for this
// file put last.
QByteArray FakeSites::freshList(const QByteArray& file, bool added) const {
    QFile shipped(QDir(listsFolder_).filePath(QString::fromLatin1(file)));
    (void)shipped.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = shipped.readAll().split('\n');
    bool dated = false;
    for (QByteArray& line : lines)
        if (line.startsWith("! Last modified:") || line.startsWith("! Updated:")) {
            // Both spellings of the date line become this one. A list with neither gets the line
            // inserted second, so its first line stays first.
            line = "! Last modified: " + listsModified_;
            dated = true;
        }
    if (!dated)
        lines.insert(1, "! Last modified: " + listsModified_);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (added)
        lines += rules_.value(file);
    return lines.join('\n') + '\n';
}

bool FakeSites::publish(QTcpSocket* socket, const Request& request) {
    const qsizetype query = request.target.indexOf('?');
    const QByteArray target = query < 0 ? request.target : request.target.left(query);
    const auto it = published_.constFind(request.host + target);
    if (it == published_.constEnd())
        return false;
    const auto& [file, source] = it.value();
    const bool included = target.endsWith('/' + includedName(file));
    const Publish how = included ? Publish::Fresh : publishing_.value(file, Publish::Fresh);
    QByteArray body = freshList(file);
    QByteArray type = "text/plain; charset=utf-8";
    qint64 length = -1;
    if (source && how == Publish::Fresh) {
        // The publisher's own copy: the first half, and the rest in a file it includes.
        QList<QByteArray> lines = body.split('\n');
        const qsizetype half = lines.size() / 2;
        body = included
                   ? lines.mid(half).join('\n')
                   : lines.mid(0, half).join('\n') + "\n!#include " + includedName(file) + '\n';
    }
    switch (how) {
    case Publish::Fresh:
        break;
    case Publish::Garbage:
        type = "text/html; charset=utf-8";
        body = "<!DOCTYPE html><html><head><title>Too many requests</title></head>"
               "<body><h1>Slow down</h1></body></html>";
        break;
    case Publish::Truncated:
        length = body.size();
        body.truncate(body.size() * 6 / 10);
        break;
    case Publish::Huge:
        // Streamed below, a megabyte at a time as the reader takes it.
        body = "! Title: A list that does not end\n";
        break;
    case Publish::Tenth: {
        QList<QByteArray> kept;
        qsizetype rules = 0;
        for (const QByteArray& line : freshList(file, false).split('\n'))
            if (line.startsWith('!') || line.startsWith('[') || rules++ % 10 == 0)
                kept << line;
        body = kept.join('\n') + '\n';
        break;
    }
    case Publish::Inflated: {
        // The list and ten times its lines again in tiny rules of no use, well under the size
        // limit.
        const qsizetype lines = body.count('\n');
        body += '\n';
        for (qsizetype i = 0; i < lines * 10; ++i)
            body += "||t" + QByteArray::number(i) + ".example^\n";
        break;
    }
    case Publish::Bomb:
        // A few hundred kilobytes that unpack to 200 MB.
        body = "! Title: A list that unpacks without end\n";
        break;
    }
    const QByteArray etag =
        '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(16) + '"';
    QByteArray head = "Date: " + httpDate(QDateTime::currentDateTimeUtc()) +
                      "\r\nSet-Cookie: publisher=visitor-7; Path=/; Max-Age=86400; Secure"
                      "\r\nConnection: close\r\n";
    if (how == Publish::Fresh && !included &&
        (headerOf(request, "If-None-Match") == etag ||
         headerOf(request, "If-Modified-Since") == listsModified_)) {
        socket->write("HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\n" + head + "\r\n");
        socket->disconnectFromHost();
        return true;
    }
    head += "Content-Type: " + type + "\r\n";
    if (how == Publish::Fresh)
        head += "Last-Modified: " + listsModified_ + "\r\nETag: " + etag + "\r\n";
    if (how == Publish::Bomb) {
        static const QByteArray packed = [] {
            // qCompress's zlib stream, without the length it puts before it: "deflate".
            const QByteArray filler =
                QByteArray("! Title: x\n") +
                QByteArray("||filler.example^\n").repeated(200 * 1024 * 1024 / 18);
            return qCompress(filler, 9).mid(4);
        }();
        body = packed;
        head += "Content-Encoding: deflate\r\n";
    }
    if (how != Publish::Huge)
        head +=
            "Content-Length: " + QByteArray::number(length >= 0 ? length : body.size()) + "\r\n";
    socket->write("HTTP/1.1 200 OK\r\n" + head + "\r\n" + body);
    if (how == Publish::Huge) {
        streamFiller(socket, qint64{50} * 1024 * 1024);
        return true;
    }
    socket->disconnectFromHost();
    return true;
}

void FakeSites::streamFiller(QTcpSocket* socket, qint64 bytes) {
    // 50 MB held at once, and encrypted at once, cost a sanitized run more than the reader
    // ever takes of it: it stops at its limit.
    static const QByteArray chunk = QByteArray("||filler.example^\n").repeated(1024 * 1024 / 18);
    // Shared, because the lambda is copied into the connection below: the first call and all later
    // ones must count down the same number.
    auto left = std::make_shared<qint64>(bytes);
    const auto more = [socket, left] {
        // Refills only while less than one chunk is waiting, so fewer than two chunks are queued
        // at a time. The rule is 18 bytes long, which makes a chunk 1,048,572 bytes; 50 MB
        // therefore takes 51 chunks, the last one going slightly over.
        while (*left > 0 && socket->bytesToWrite() < chunk.size() &&
               socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(chunk);
            *left -= chunk.size();
        }
        if (*left <= 0 && socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost();
    };
    // The socket is the connection's context too, so the stream ends with it. The call after this
    // sends the first chunk; without it no bytesWritten might ever come.
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

QByteArray FakeSites::siteName(const QByteArray& host) {
    // The site's other hosts too, to tell them apart from the one searched.
    if (host == "ebay.com" || host.endsWith(".ebay.com"))
        return "eBay";
    if (host == "search.auctions.yahoo.com")
        return "Yahoo";
    if (host == "www.bidway.com")
        return "BidWay";
    if (host == "www.amazon.com")
        return "Amazon";
    return {};
}

// Each site has its own colour, so a picture of a pane shows whose page it holds. Any host that is
// not one of the first three gets the last colour.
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
    // One signal may stand for several waiting connections, so the queue is emptied each time. A
    // socket deletes itself once it has disconnected.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
    }
}

void FakeSites::onData(QTcpSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    if (socket->property("notTls").toBool()) {
        socket->readAll();
        socket->setProperty("answered", true);
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    Request request;
    request.method = line.value(0);
    request.headers = buffer.left(end);
    QByteArray url = line.value(1);
    // "example.com." is example.com, as DNS has it.
    const auto asHost = [&request](QByteArray host) {
        while (host.endsWith('.')) {
            host.chop(1);
            request.trailingDot = true;
        }
        return host;
    };
    if (request.method == "CONNECT") {
        request.host = asHost(url.left(url.indexOf(':')));
        tunnels_ << request;
        // The proxy asks for its login before it opens a tunnel.
        if (answers_.value(request.host) == Answer::ProxyLogin &&
            !request.headers.contains("Proxy-Authorization: Basic YnV5ZXI6c2VjcmV0")) {
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"Office proxy\"\r\n"
                          "Connection: close\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // Whatever comes through the tunnel is a request to the same host.
        socket->setProperty("buffer", QByteArray());
        socket->setProperty("tunnelHost", request.host);
        socket->setProperty("tunnelDot", request.trailingDot);
        startTls(socket, request.host);
        return;
    }
    // A tunnel opened before the test changed the host's certificate or its proxy's login (the
    // engine keeps spare ones) is closed unanswered, as a server that changed its own would; the
    // engine then asks again on a new one, which meets the terms now in force.
    const QByteArray tunnelHost = socket->property("tunnelHost").toByteArray();
    if (!tunnelHost.isEmpty() && socket->property("terms").toInt() != termsFor(tunnelHost)) {
        qInfo("FakeSites: a tunnel to %s from before its terms changed, closed",
              tunnelHost.constData());
        socket->abort();
        return;
    }
    socket->setProperty("answered", true);
    if (url.startsWith("http://")) {
        url = url.mid(7);
        const qsizetype slash = url.indexOf('/');
        const QByteArray authority = slash < 0 ? url : url.left(slash);
        const qsizetype colon = authority.indexOf(':');
        request.host =
            colon < 0 ? asHost(authority) : asHost(authority.left(colon)) + authority.mid(colon);
        request.target = slash < 0 ? QByteArray("/") : url.mid(slash);
    } else {
        // Through a tunnel, or asked directly as a server on loopback.
        request.host = socket->property("tunnelHost").toByteArray();
        request.trailingDot = socket->property("tunnelDot").toBool();
        auto* tls = qobject_cast<QSslSocket*>(socket);
        request.secure = tls && tls->isEncrypted();
        if (request.host.isEmpty())
            for (const QByteArray& header : buffer.left(end).split('\n'))
                if (header.toLower().startsWith("host:"))
                    request.host = asHost(header.mid(5).trimmed().split(':').value(0));
        request.target = url;
    }
    requests_ << request;
    const int delay = delays_.value(request.host, 0);
    if (held_.contains(request.host))
        waiting_.append({QPointer<QTcpSocket>(socket), request});
    else if (delay > 0)
        QTimer::singleShot(delay, socket, [this, socket, request] { answer(socket, request); });
    else
        answer(socket, request);
}

void FakeSites::release(const QByteArray& host) {
    held_.remove(host);
    // The list is taken out before the walk because requests for other hosts are put back into it,
    // in their old order, while the walk goes on.
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& [socket, request] : waiting) {
        // The browser gave up waiting and the socket has been deleted.
        if (!socket)
            continue;
        if (request.host == host)
            answer(socket, request);
        else
            waiting_.append({socket, request});
    }
}

void FakeSites::release() {
    held_.clear();
    // Also taken out first, so that the list is empty before the first answer goes out.
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& [socket, request] : waiting)
        if (socket)
            answer(socket, request);
}

void FakeSites::answer(QTcpSocket* socket, const Request& request) {
    const QByteArray site = siteName(request.host);
    const Answer how = answers_.value(request.host, Answer::Normal);
    if (how == Answer::Drop) {
        socket->abort();
        return;
    }
    if (publish(socket, request))
        return;
    if (how == Answer::NotHttp) {
        socket->write(QByteArrayLiteral("\x16\x03\x01 not http at all \x00\xff\xfe\r\n\r\n"));
        socket->disconnectFromHost();
        return;
    }
    const auto credentials = [&](const QByteArray& header) {
        // "buyer:secret"
        return request.headers.contains(header + ": Basic YnV5ZXI6c2VjcmV0");
    };
    if (how == Answer::Login) {
        const auto [realm, login] = logins_.value(
            request.host, {QByteArrayLiteral("Members"), QByteArrayLiteral("buyer:secret")});
        if (!request.headers.contains("Authorization: Basic " + login.toBase64())) {
            const QByteArray page = "<title>Members only</title>Log in to see this.";
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" + realm +
                          "\"\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                          "Connection: close\r\nContent-Length: " +
                          QByteArray::number(page.size()) + "\r\n\r\n" + page);
            socket->disconnectFromHost();
            return;
        }
    }
    // Inside a tunnel the proxy has had its login already.
    if (how == Answer::ProxyLogin && !request.secure && !credentials("Proxy-Authorization")) {
        socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"Office proxy\"\r\n"
                      "Content-Type: text/html\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (!site.isEmpty() && once_.contains(request.host) && !request.target.startsWith("/item/") &&
        !request.target.startsWith("/favicon")) {
        const auto [page, headers] = once_.take(request.host);
        const QByteArray type = headers.contains("Content-Type:")
                                    ? QByteArray()
                                    : QByteArray("Content-Type: text/html; charset=utf-8\r\n");
        socket->write("HTTP/1.1 200 OK\r\n" + type + headers +
                      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(page.size()) + "\r\n\r\n" + page);
        socket->disconnectFromHost();
        return;
    }
    QByteArray status = "200 OK";
    QByteArray title;
    QByteArray body;
    QByteArray head;
    QByteArray extraHeaders;
    QByteArray background = "#ffffff";
    const bool probe = request.target.startsWith("/probe") && request.host == "localhost";
    const bool tracker = request.target.startsWith("/track") && request.host == "localhost";
    if (tracker) {
        // The same visitor's id wherever it is embedded, for as long as the browser sends it.
        const QByteArray pixel = "GIF89a";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\n"
                      "Set-Cookie: visitor=v42; Path=/; Max-Age=86400; SameSite=None; Secure\r\n"
                      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(pixel.size()) + "\r\n\r\n" + pixel);
        socket->disconnectFromHost();
        return;
    }
    if (site.isEmpty() && !probe) {
        status = "404 Not Found";
        title = "Not found";
    } else if (how == Answer::ServerError) {
        status = "500 Internal Server Error";
        title = site + " error";
        body = "<h1>Something went wrong at " + site + "</h1>";
    } else if (how == Answer::Malformed) {
        // Broken markup, bytes that are not UTF-8, no length given, the connection just ends.
        const QByteArray broken =
            "<!DOCTYPE html><html><head><title>" + site +
            QByteArrayLiteral(" results</title></head><body><table><tr><td><b>unclosed "
                              "\xff\xfe\x00\x01 <div <p>> </i></table></html></body>");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Connection: close\r\n\r\n" +
                      broken);
        socket->disconnectFromHost();
        return;
    } else if (request.target.startsWith("/item/")) {
        title = site + " item " + request.target.mid(6);
        body = "<p>An item on " + site + ".</p>";
    } else if (request.target.startsWith("/nest/")) {
        const int depth = request.target.mid(6).toInt();
        title = "nest " + QByteArray::number(depth);
        body = "<iframe src=\"/nest/" + QByteArray::number(depth + 1) + "\"></iframe>";
    } else if (request.target.startsWith("/nocontent")) {
        socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    } else if (request.target.startsWith("/moved/")) {
        // Where a result links through a redirecting address, as item links often do.
        const QByteArray to = "/item/" + request.target.mid(7);
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + to +
                      "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    } else if (request.target.startsWith("/away/")) {
        // A redirect to another host's item in plain http: /away/HOST/N.
        const QList<QByteArray> parts = request.target.mid(6).split('/');
        socket->write("HTTP/1.1 302 Found\r\nLocation: http://" + parts.value(0) + "/item/" +
                      parts.value(1) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    } else if (request.target.startsWith("/to/")) {
        // A redirect anywhere in https, path and query kept: /to/HOST/PATH.
        const QByteArray rest = request.target.mid(4);
        socket->write("HTTP/1.1 302 Found\r\nLocation: https://" + rest +
                      "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n"
                      "Content-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    } else if (request.target.startsWith("/again")) {
        title = "armed";
        head = "<meta http-equiv=refresh content=0>";
    } else if (request.target.startsWith("/download")) {
        extraHeaders = "Content-Disposition: attachment; filename=\"catalogue.bin\"\r\n";
        title = "download";
    } else if (request.target.startsWith("/probe")) {
        title = "probe";
        // Asks for everything a page could want of the machine, and notes what it got.
        head = R"(<script>
window.probe = {};
function note(k, v) { window.probe[k] = String(v); }
note('secure', window.isSecureContext);
note('bridge', typeof qt + '/' + typeof QWebChannel);
try { navigator.geolocation.getCurrentPosition(function(){ note('geolocation', 'granted'); },
      function(e){ note('geolocation', 'error ' + e.code); }); } catch (e) { note('geolocation', 'threw ' + e); }
try { Notification.requestPermission().then(function(r){ note('notifications', r); }); } catch (e) { note('notifications', 'threw ' + e); }
try { navigator.mediaDevices.getUserMedia({audio: true, video: true})
      .then(function(){ note('media', 'granted'); }, function(e){ note('media', 'error ' + e.name); }); } catch (e) { note('media', 'threw ' + e); }
try { fetch('file:///etc/hostname').then(function(){ note('file', 'read'); },
      function(e){ note('file', 'error ' + e.name); }); } catch (e) { note('file', 'threw ' + e); }
// The clipboard is read only from a focused page, on the user's click.
function paste() {
  try { navigator.clipboard.readText().then(function(t){ note('clipboard', 'read ' + t); },
        function(e){ note('clipboard', 'error ' + e.name); }); } catch (e) { note('clipboard', 'threw ' + e); }
}
</script>)";
        body = R"(<a id="file" href="file:///etc/hostname">a local file</a> )"
               R"html(<button id="paste" onclick="paste()">paste</button>)html";
    } else {
        title = site + " results";
        background = backgroundOf(request.host).name().toLatin1();
        body = "<h1 id=\"heading\">" + site +
               " results</h1>"
               "<p><a id=\"item\" href=\"/item/1\">Item 1</a> "
               "<a id=\"popup\" href=\"/item/2\" target=\"_blank\">Item 2</a></p>";
        // About 20 MB, as a shop's page that carries its whole catalogue as data: a thousand
        // listings and the rest inline JSON. (As 400,000 paragraphs, the engine alone needs
        // a minute or more to lay it out on a busy machine.)
        if (how == Answer::Huge)
            body +=
                QByteArray("<p>listing listing listing listing listing listing</p>\n")
                    .repeated(1000) +
                R"(<script type="application/json" id="catalogue">[)" +
                QByteArray(R"({"title":"listing listing listing","bid":12.50},)").repeated(430000) +
                "{}]</script>";
    }
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                      "<link rel=\"icon\" href=\"data:,\"><title>" +
                      title + "</title>" + head + "</head><body style=\"background:" + background +
                      "\">" + body + "</body></html>";
    const QByteArray contentType =
        extraHeaders.isEmpty() ? "text/html; charset=utf-8" : "application/octet-stream";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\n" +
                  extraHeaders +
                  "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
    socket->disconnectFromHost();
}
