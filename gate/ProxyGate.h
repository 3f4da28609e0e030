#pragma once

#include "GateVerdicts.h"
#include "net/RequestVerdicts.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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
class ProxyGate : public QObject, public RequestVerdicts {
    Q_OBJECT

public:
    using Verdict = GateVerdicts::Verdict;

    // Before the application object: binds the gate's port and points the engine's switches at
    // it; a --proxy-server of the user's own becomes the gate's way out. False, with the
    // switches left as they are, where the gate cannot stand in for what the user set up.
    static bool Prepare(QByteArray* flags);
    // The gate, once prepared; null otherwise.
    static ProxyGate* Instance();
    // Before the engine starts, once the application object exists.
    void Start();
    // Where the engine is told to find it, on loopback: one port of several.
    quint16 Port() const { return ports_.front(); }
    // How the engine is told of it.
    QByteArray EngineSwitch() const;
    // How many ways in the engine gets.
    static constexpr int kWays = 16;

    // What the request guard decided of a request to this host (from any thread).
    void Heard(const QString& host, bool allowed) override;
    // Whether the filter lists may refuse requests to a host (from any thread): a way to one
    // the guard has not spoken of waits for its word; to any other it opens at once.
    void SetListed(std::function<bool(const QString& host)> listed);
    Verdict Judge(const QString& host);
    // The user's proxy for a way to host (an https tunnel, or a plain http request): NoProxy
    // to go directly.
    QNetworkProxy UpstreamFor(const QString& host, bool tunnel);
    // Whether a connection to the gate comes from a program of this user's (by /proc/net/tcp).
    static bool FromThisUser(const QTcpSocket& socket);

    // The tunnels carrying bytes to a host now (for tests; from any thread).
    int TunnelsTo(const QString& host);
    // An address the program asks for to start the engine's proxy script early; refused at
    // once, as every name under .invalid is, which never resolves.
    static constexpr const char* kWarmUpHost = "gate.tolvane.invalid";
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
    // On the gate's thread, from its tunnels.
    void Opened(GateTunnel* tunnel);
    void Waits(GateTunnel* tunnel);
    ProxyGate(std::vector<int> descriptors, std::vector<quint16> ports,
              const QNetworkProxy& upstream, bool userSwitch);
    void Listen();
    void OnConnection(QTcpServer* server);
    void Recheck();
    void Sweep();
    void Stop();
    void Shutdown();

    std::vector<int> descriptors_;
    std::vector<quint16> ports_;
    // The hash's key, so that no page can send its hosts to one way in.
    quint32 seed_;
    quint32 factor_;
    // The user's own --proxy-server (or --no-proxy-server), the same for every host; without
    // one, the environment's or the desktop's for each host.
    QNetworkProxy userSwitchProxy_;
    bool userSwitchGiven_;
    bool desktopProxy_ = false;
    QThread* thread_ = nullptr;
    QList<QPointer<GateTunnel>> waiting_;
    QList<QPointer<GateTunnel>> open_;
    QTimer* sweep_ = nullptr;

    QHash<QString, QNetworkProxy> desktopAnswers_;

    mutable QMutex mutex_;
    GateVerdicts verdicts_;
    std::function<bool(const QString&)> listed_;
    std::atomic<int> waitingCount_{0};
    std::atomic<bool> sweepQueued_{false};

    static std::unique_ptr<ProxyGate> instance_;
    friend class GateTunnel;
};
