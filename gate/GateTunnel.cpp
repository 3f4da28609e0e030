#include "GateTunnel.h"

#include "GateRequest.h"
#include "ProxyGate.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

namespace {

// What either side may have waiting for the other before it is read no further.
constexpr qint64 kInFlight = qint64{256} * 1024;
// A request head longer than this is no browser's.
constexpr qsizetype kMaxHead = qsizetype{64} * 1024;

} // namespace

GateTunnel::GateTunnel(QTcpSocket* client, ProxyGate* gate)
    : QObject(gate)
    , gate_(gate)
    , client_(client)
    , upstream_(new QTcpSocket(this)) {
    client_->setParent(this);
    client_->setReadBufferSize(kInFlight);
    upstream_->setReadBufferSize(kInFlight);
    // Bytes go on as they come, as the engine's own connections send them: with Nagle's wait,
    // a small write held for the other side's delayed acknowledgement costs tens of
    // milliseconds at every turn of a request and its answer.
    client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    upstream_->setProxy(QNetworkProxy::NoProxy);
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, [this] {
        if (state_ == State::Waiting)
            Answer("403 Forbidden");
    });
    connect(client_, &QTcpSocket::readyRead, this, &GateTunnel::OnClientData);
    connect(client_, &QTcpSocket::bytesWritten, this, [this] { Pump(upstream_, client_); });
    connect(client_, &QTcpSocket::disconnected, this, &GateTunnel::OnClosed);
    connect(upstream_, &QTcpSocket::connected, this, &GateTunnel::OnUpstreamConnected);
    connect(upstream_, &QTcpSocket::readyRead, this, [this] { Pump(upstream_, client_); });
    connect(upstream_, &QTcpSocket::bytesWritten, this, [this] { Pump(client_, upstream_); });
    connect(upstream_, &QTcpSocket::disconnected, this, &GateTunnel::OnClosed);
    connect(upstream_, &QTcpSocket::errorOccurred, this, [this] {
        if (state_ == State::Connecting)
            Answer("502 Bad Gateway");
        else
            OnClosed();
    });
    OnClientData();
}

void GateTunnel::OnClientData() {
    if (state_ == State::Relaying) {
        Pump(client_, upstream_);
        return;
    }
    if (state_ != State::Reading)
        return;
    head_ += client_->readAll();
    const qsizetype end = head_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head_.size() > kMaxHead)
            Answer("400 Bad Request");
        return;
    }
    rest_ = head_.mid(end + 4);
    head_.truncate(end + 4);
    const GateRequest request(head_);
    if (!request.Refusal().isEmpty()) {
        Answer(request.Refusal());
        return;
    }
    tunnel_ = request.Tunnel();
    host_ = request.Host();
    port_ = request.Port();
    onward_[0] = request.Onward(false);
    onward_[1] = request.Onward(true);
    if (!tunnel_) {
        bodyLeft_ = request.BodyLength();
        rest_.truncate(qsizetype(std::min<qint64>(rest_.size(), bodyLeft_)));
        bodyLeft_ -= rest_.size();
    }
    state_ = State::Waiting;
    Decide();
}

bool GateTunnel::Recheck() {
    if (state_ == State::Waiting)
        Decide();
    return state_ != State::Waiting;
}

void GateTunnel::Decide() {
    switch (gate_->Judge(host_)) {
    case ProxyGate::Verdict::Open:
        wait_.stop();
        Open();
        return;
    case ProxyGate::Verdict::Refuse:
        wait_.stop();
        Answer("403 Forbidden");
        return;
    case ProxyGate::Verdict::Wait:
        if (!wait_.isActive()) {
            wait_.start(ProxyGate::kWaitMs);
            // Counted as waiting before it is judged again: a word that came in between is
            // then either seen now or rechecked for.
            gate_->Waits(this);
            Decide();
        }
        return;
    }
}

void GateTunnel::Open() {
    state_ = State::Connecting;
    const QNetworkProxy proxy = gate_->UpstreamFor(host_, tunnel_);
    viaHttpProxy_ = proxy.type() == QNetworkProxy::HttpProxy;
    if (viaHttpProxy_) {
        upstream_->connectToHost(proxy.hostName(), proxy.port());
        return;
    }
    upstream_->setProxy(proxy.type() == QNetworkProxy::Socks5Proxy ? proxy
                                                                   : QNetworkProxy::NoProxy);
    upstream_->connectToHost(host_, port_);
}

void GateTunnel::OnUpstreamConnected() {
    if (state_ != State::Connecting)
        return;
    upstream_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    state_ = State::Relaying;
    quiet_.start();
    gate_->Opened(this);
    if (tunnel_ && !viaHttpProxy_)
        client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
    else
        upstream_->write(onward_[viaHttpProxy_ ? 1 : 0]);
    if (!rest_.isEmpty())
        upstream_->write(std::exchange(rest_, {}));
    Pump(client_, upstream_);
    Pump(upstream_, client_);
}

void GateTunnel::Pump(QTcpSocket* from, QTcpSocket* to) {
    if (state_ != State::Relaying)
        return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kInFlight &&
           to->state() == QAbstractSocket::ConnectedState) {
        qint64 room = kInFlight - to->bytesToWrite();
        if (!tunnel_ && from == client_) {
            // A second request on this connection goes unjudged if relayed: closed, the engine
            // sends it again on a new one, judged on its own.
            if (bodyLeft_ == 0) {
                Close();
                return;
            }
            room = std::min(room, bodyLeft_);
            bodyLeft_ -= room;
        }
        const QByteArray bytes = from->read(room);
        if (!tunnel_ && from == client_)
            bodyLeft_ += room - bytes.size();
        to->write(bytes);
        quiet_.start();
    }
}

bool GateTunnel::IdleFor(qint64 ms) const {
    return state_ == State::Relaying && client_->bytesToWrite() == 0 &&
           upstream_->bytesToWrite() == 0 && quiet_.isValid() && quiet_.hasExpired(ms);
}

void GateTunnel::Close() {
    if (state_ == State::Done)
        return;
    state_ = State::Done;
    wait_.stop();
    upstream_->abort();
    client_->abort();
    deleteLater();
}

void GateTunnel::Answer(const QByteArray& status) {
    state_ = State::Done;
    wait_.stop();
    upstream_->abort();
    client_->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    client_->disconnectFromHost();
    if (client_->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void GateTunnel::OnClosed() {
    if (state_ == State::Relaying) {
        // What one side sent before it closed still reaches the other.
        state_ = State::Done;
        if (upstream_->state() == QAbstractSocket::ConnectedState)
            upstream_->write(client_->readAll());
        if (client_->state() == QAbstractSocket::ConnectedState)
            client_->write(upstream_->readAll());
        if (upstream_->state() != QAbstractSocket::UnconnectedState)
            upstream_->disconnectFromHost();
        if (client_->state() != QAbstractSocket::UnconnectedState)
            client_->disconnectFromHost();
    } else if (state_ != State::Done) {
        state_ = State::Done;
        wait_.stop();
        upstream_->abort();
        client_->abort();
    }
    if (client_->state() == QAbstractSocket::UnconnectedState &&
        upstream_->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}
