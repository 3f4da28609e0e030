#pragma once

#include <QByteArray>
#include <QString>

// The first request on a connection to the panes' gate, read from its head: an https tunnel
// (CONNECT host:port) or one plain http request in full form, and what goes on of it. Plain
// logic: no sockets.
class GateRequest {
public:
    // head: up to and with the blank line that ends it.
    explicit GateRequest(QByteArray head);

    // Empty where the request may go on; else the status to answer it with.
    const QByteArray& Refusal() const { return refusal_; }
    bool Tunnel() const { return tunnel_; }
    const QString& Host() const { return host_; }
    quint16 Port() const { return port_; }
    // A plain request's body, by its Content-Length.
    qint64 BodyLength() const { return bodyLength_; }
    // The head as it goes on: a tunnel's as it came; a plain request's to a proxy in full form,
    // to the site in its short form without the proxy's headers, and either way asking the far
    // side to close after its answer.
    QByteArray Onward(bool toProxy) const;

    // Lower-case header name of a head's line, empty for the request line.
    static QByteArray NameOf(const QByteArray& line);

private:
    QByteArray head_;
    QByteArray refusal_;
    bool tunnel_ = false;
    QString host_;
    quint16 port_ = 0;
    qint64 bodyLength_ = 0;
};
