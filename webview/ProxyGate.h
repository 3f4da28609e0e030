#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QThread;
class QTimer;
class GateTunnel;

// The engines before Qt 6.10 follow a script's cross-site redirect before the request guard
// hears of the new address, and a connection made meanwhile carries requests the guard then
// refuses. So on those engines the panes reach the web through this gate, a proxy on loopback
// of the program's own (off the window's thread): it opens a way only to a host the guard has
// let a request through to, and hands the way on to the user's own proxy, or goes directly.
class ProxyGate : public QObject {
    Q_OBJECT

public:
    // What the gate answers a tunnel to a host.
    enum class Verdict { Open, Refuse, Wait };

    // Before the application object: binds the gate's port and points the engine's switches at
    // it; a --proxy-server of the user's own becomes the gate's way out. False, with the
    // switches left as they are, where the gate cannot stand in for what the user set up.
    static bool Prepare(QByteArray* flags);
    // The gate, once prepared; null otherwise.
    static ProxyGate* Instance();
    // Before the engine starts, once the application object exists.
    void Start();
    // Where the engine is told to find it, on loopback.
    quint16 Port() const { return port_; }

    // What the request guard decided of a request to this host (from any thread).
    void Heard(const QString& host, bool allowed);
    Verdict Judge(const QString& host);
    // The user's proxy for a way to host (an https tunnel, or a plain http request): NoProxy
    // to go directly.
    QNetworkProxy UpstreamFor(const QString& host, bool tunnel) const;
    // Whether a connection to the gate comes from a program of this user's (by /proc/net/tcp).
    static bool FromThisUser(const QTcpSocket& socket);

    // The tunnels carrying bytes to a host now (for tests; from any thread).
    int TunnelsTo(const QString& host);
    // How long a tunnel no request was heard of waits for one before it is refused.
    static constexpr int kWaitMs = 3000;

    ~ProxyGate() override;

Q_SIGNALS:
    void StopAsked();
    void CountAsked(const QString& host, int* count);
    void RecheckAsked();
    void SweepAsked();

private:
    void Count(const QString& host, int* count) const;
    ProxyGate(int descriptor, const QNetworkProxy& upstream, bool fixed);
    void Listen();
    void OnConnection();
    void Recheck();
    void Sweep();
    void Stop();
    void Shutdown();

    int descriptor_;
    quint16 port_ = 0;
    // The user's own --proxy-server, fixed for every host; else the environment's.
    QNetworkProxy fixed_;
    bool useFixed_;
    bool desktopProxy_ = false;
    QThread* thread_ = nullptr;
    QTcpServer* server_ = nullptr;
    QList<QPointer<GateTunnel>> waiting_;
    QList<QPointer<GateTunnel>> open_;
    QTimer* sweep_ = nullptr;

    mutable QMutex mutex_;
    struct Heard_ {
        qint64 allowed = 0;
        qint64 refused = 0;
    };
    QHash<QString, Heard_> heard_;
    std::atomic<int> waitingCount_{0};

    static std::unique_ptr<ProxyGate> instance_;
    friend class GateTunnel;
};
