#include "GateRequest.h"

#include <QList>
#include <QUrl>

#include <utility>

GateRequest::GateRequest(QByteArray head)
    : head_(std::move(head)) {
    const QList<QByteArray> line = head_.left(head_.indexOf("\r\n")).split(' ');
    if (line.size() != 3 || !line[2].startsWith("HTTP/1.")) {
        refusal_ = "400 Bad Request";
        return;
    }
    tunnel_ = line[0] == "CONNECT";
    QUrl target;
    if (tunnel_) {
        target = QUrl(QStringLiteral("//") + QString::fromLatin1(line[1]));
        port_ = quint16(target.port(0));
    } else {
        target = QUrl(QString::fromLatin1(line[1]));
        port_ = target.scheme() == QLatin1String("http") ? quint16(target.port(80)) : 0;
    }
    host_ = target.host();
    if (host_.isEmpty() || port_ == 0) {
        refusal_ = "400 Bad Request";
        return;
    }
    if (tunnel_)
        return;
    // One request a connection: its body is relayed and nothing after it, so its length must
    // be known.
    bool sized = true;
    for (const QByteArray& header : head_.split('\n')) {
        const QByteArray name = NameOf(header);
        const QByteArray value = header.mid(header.indexOf(':') + 1).trimmed();
        if (name == "content-length")
            bodyLength_ = value.toLongLong(&sized);
        else if (name == "transfer-encoding")
            sized = false;
        if (!sized)
            break;
    }
    if (!sized || bodyLength_ < 0)
        refusal_ = "501 Not Implemented";
}

QByteArray GateRequest::NameOf(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    return colon <= 0 ? QByteArray() : line.left(colon).trimmed().toLower();
}

QByteArray GateRequest::Onward(bool toProxy) const {
    if (tunnel_)
        return head_;
    const QList<QByteArray> lines = head_.left(head_.size() - 4).split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (i == 0) {
            if (!toProxy) {
                const QList<QByteArray> parts = line.split(' ');
                const QUrl url(QString::fromLatin1(parts[1]));
                QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
                if (path.isEmpty())
                    path = "/";
                if (url.hasQuery())
                    path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
                line = parts[0] + ' ' + path + ' ' + parts[2];
            }
            out += line + "\r\n";
            continue;
        }
        const QByteArray name = NameOf(line);
        if (name == "connection" || name == "proxy-connection" || name == "keep-alive")
            continue;
        if (!toProxy && name.startsWith("proxy-"))
            continue;
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}
