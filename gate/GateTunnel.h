#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class ProxyGate;
class QTcpSocket;

// One connection the engine made to the gate: its first request read (an https tunnel, or a
// plain http request in full form), judged, then carried to the site or the user's proxy and
// relayed both ways, with each side read only as fast as the other takes it.
class GateTunnel : public QObject {
    Q_OBJECT

public:
    GateTunnel(QTcpSocket* client, ProxyGate* gate);

    // A verdict may have come for a tunnel waiting on one; true once it no longer waits.
    bool Recheck();
    // Carrying bytes to the host, and nothing for this long.
    bool IdleFor(qint64 ms) const;
    const QString& Host() const { return host_; }
    // Ends both sides.
    void Close();

private:
    void OnClientData();
    void Decide();
    void Open();
    void OnUpstreamConnected();
    void Answer(const QByteArray& status);
    void Pump(QTcpSocket* from, QTcpSocket* to);
    void OnClosed();

    enum class State { Reading, Waiting, Connecting, Relaying, Done };

    ProxyGate* gate_;
    QTcpSocket* client_;
    QTcpSocket* upstream_;
    QTimer wait_;
    QElapsedTimer quiet_;
    State state_ = State::Reading;
    QByteArray head_;
    QByteArray rest_;
    // The head as it goes on to the site, and to a proxy.
    QByteArray onward_[2];
    QString host_;
    quint16 port_ = 0;
    bool tunnel_ = false;
    // A plain request's body still to relay.
    qint64 bodyLeft_ = 0;
    bool viaHttpProxy_ = false;
};
