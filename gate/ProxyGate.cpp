#include "ProxyGate.h"

#include "GateTunnel.h"

#include "net/EngineEnvironment.h"
#include "net/ProxySettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <cstdio>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<ProxyGate> ProxyGate::instance_;

namespace {

// A way to a host the guard refuses things is closed once idle this long.
constexpr int kIdleMs = 500;
// Desktop proxy answers remembered, one a host.
constexpr qsizetype kMaxDesktopAnswers = 1000;

qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ProxyGate::ProxyGate(std::vector<int> descriptors, std::vector<quint16> ports,
                     const QNetworkProxy& upstream, bool userSwitch)
    : descriptors_(std::move(descriptors))
    , ports_(std::move(ports))
    , seed_(QRandomGenerator::system()->bounded(65521))
    , factor_(2 + QRandomGenerator::system()->bounded(65519))
    , userSwitchProxy_(upstream)
    , userSwitchGiven_(userSwitch) {}

ProxyGate::~ProxyGate() {
    for (const int fd : descriptors_)
        if (fd >= 0)
            ::close(fd);
}

ProxyGate* ProxyGate::Instance() {
    return instance_.get();
}

bool ProxyGate::Prepare(QByteArray* flags) {
    if (instance_)
        return true;
    // Where the user chose how the engine finds its proxy, the gate would have to guess it.
    for (const char* chosen : {"--proxy-pac-url", "--proxy-auto-detect"})
        if (flags->contains(chosen))
            return false;
    QByteArray rest = *flags;
    bool given = false;
    const QByteArray value = ProxySettings::TakeSwitch(&rest, "--proxy-server", &given);
    bool direct = false;
    ProxySettings::TakeSwitch(&rest, "--no-proxy-server", &direct);
    QNetworkProxy upstream(QNetworkProxy::NoProxy);
    if (given) {
        bool ok = false;
        upstream = ProxySettings::FromEngineSwitch(value, &ok);
        if (!ok)
            return false;
    } else if (!direct) {
        // The environment's, as the engine reads it; one of a kind Qt cannot speak stays the
        // engine's own to use.
        for (const QByteArray& variable :
             {ProxySettings::ProxyVariable(), ProxySettings::HttpProxyVariable()})
            if (!variable.isEmpty() &&
                ProxySettings::For(QStringLiteral("example.com"), variable, QByteArray()).type() ==
                    QNetworkProxy::DefaultProxy)
                return false;
    }
    std::vector<int> fds;
    std::vector<quint16> ports;
    for (int i = 0; i < kWays; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 128) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
        ports.push_back(ntohs(address.sin_port));
    }
    if (int(fds.size()) != kWays) {
        for (const int fd : fds)
            ::close(fd);
        return false;
    }
    instance_.reset(new ProxyGate(std::move(fds), std::move(ports), upstream, given || direct));
    rest.prepend(instance_->EngineSwitch() + ' ');
    *flags = rest.trimmed();
    return true;
}

QByteArray ProxyGate::EngineSwitch() const {
    // The engine keeps at most 32 connections to one proxy, all panes' together: one site
    // holding that many would stall the others. So each way goes in at one of several ports,
    // chosen by a keyed hash of its host and port (the engine's pools go by both) that no page
    // can aim, which gives the pool of the engine going directly (256), with its 6 a host.
    QByteArray list;
    for (const quint16 port : ports_)
        list += (list.isEmpty() ? "" : ",") + QByteArray::number(port);
    const QByteArray script =
        "function FindProxyForURL(u,h){var a=u.split('/')[2]||h,n=" + QByteArray::number(seed_) +
        ";for(var i=0;i<a.length;i++)n=(n*" + QByteArray::number(factor_) +
        "+a.charCodeAt(i))%65521;var p=[" + list + "];return \"PROXY 127.0.0.1:\"+p[n%p.length];}";
    return "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64," + script.toBase64();
}

void ProxyGate::Start() {
    if (thread_)
        return;
    // A proxy switch given after the program's start (the engine reads its switches only now)
    // is the user's too.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    bool given = false;
    QByteArray rest = flags;
    const QByteArray value = ProxySettings::TakeSwitch(&rest, "--proxy-server", &given);
    bool ours = false;
    ProxySettings::TakeSwitch(&rest, "--proxy-pac-url", &ours);
    if (given) {
        bool ok = false;
        const QNetworkProxy proxy = ProxySettings::FromEngineSwitch(value, &ok);
        // The engine is then told of the gate alone.
        if (ok) {
            userSwitchProxy_ = proxy;
            userSwitchGiven_ = true;
            EngineEnvironment::Set("QTWEBENGINE_CHROMIUM_FLAGS", EngineSwitch() + ' ' + rest);
        }
    }
    thread_ = new QThread(QCoreApplication::instance());
    thread_->setObjectName(QStringLiteral("proxy gate"));
    moveToThread(thread_);
    connect(thread_, &QThread::started, this, &ProxyGate::Listen);
    // Asked from other threads, done on the gate's.
    connect(this, &ProxyGate::StopAsked, this, &ProxyGate::Stop, Qt::BlockingQueuedConnection);
    connect(this, &ProxyGate::CountAsked, this, &ProxyGate::Count, Qt::BlockingQueuedConnection);
    connect(this, &ProxyGate::RecheckAsked, this, &ProxyGate::Recheck, Qt::QueuedConnection);
    connect(this, &ProxyGate::SweepAsked, this, &ProxyGate::Sweep, Qt::QueuedConnection);
    // Ended as the program ends, or as the application object goes where it never ran.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread_, [] {
        if (instance_)
            instance_->Shutdown();
    });
    qAddPostRoutine([] {
        if (instance_)
            instance_->Shutdown();
    });
    thread_->start();
}

void ProxyGate::Shutdown() {
    if (!thread_ || !thread_->isRunning())
        return;
    Q_EMIT StopAsked();
    thread_->quit();
    thread_->wait();
}

void ProxyGate::Listen() {
    // Without proxy variables, a proxy may still be set in the desktop's settings, which the
    // engine would follow: Qt reads them too (through libproxy where it is built with it).
    if (!userSwitchGiven_ && ProxySettings::ProxyVariable().isEmpty() &&
        ProxySettings::HttpProxyVariable().isEmpty()) {
        const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(QUrl(QStringLiteral("https://www.ebay.com/"))));
        desktopProxy_ = !found.isEmpty() && (found.first().type() == QNetworkProxy::HttpProxy ||
                                             found.first().type() == QNetworkProxy::Socks5Proxy);
    }
    for (int& fd : descriptors_) {
        auto* server = new QTcpServer(this);
        server->setProxy(QNetworkProxy::NoProxy);
        if (!server->setSocketDescriptor(fd)) {
            const QByteArray said = "tolvane: the panes' proxy gate could not listen: " +
                                    server->errorString().toLocal8Bit() + '\n';
            (void)std::fputs(said.constData(), stderr);
            continue;
        }
        fd = -1;
        connect(server, &QTcpServer::newConnection, this, [this, server] { OnConnection(server); });
    }
    sweep_ = new QTimer(this);
    sweep_->setInterval(kIdleMs);
    connect(sweep_, &QTimer::timeout, this, &ProxyGate::Sweep);
}

void ProxyGate::Stop() {
    // Everything of the gate's thread goes with it; the gate itself back to the main thread,
    // where it ends with the program.
    const QList<QObject*> children = this->children();
    for (QObject* child : children)
        delete child;
    moveToThread(QCoreApplication::instance()->thread());
}

void ProxyGate::OnConnection(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Loopback is every local user's: the gate is this user's programs' only.
        if (!FromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new GateTunnel(socket, this);
    }
}

void ProxyGate::SetListed(std::function<bool(const QString& host)> listed) {
    const QMutexLocker lock(&mutex_);
    listed_ = std::move(listed);
}

void ProxyGate::Heard(const QString& host, bool allowed) {
    {
        const QMutexLocker lock(&mutex_);
        verdicts_.Heard(host.toLower(), allowed, Now());
    }
    if (waitingCount_.load() > 0)
        Q_EMIT RecheckAsked();
    // One sweep queued at a time, however many refusals come meanwhile.
    if (!allowed && !sweepQueued_.exchange(true))
        Q_EMIT SweepAsked();
}

void ProxyGate::Sweep() {
    sweepQueued_ = false;
    // A way kept open in the engine's pool would carry a request the guard then refuses,
    // sent before its refusal comes: to a host whose last request the guard refused, no way
    // stays open idle once the guard has not let a request go there for a moment.
    QList<QPointer<GateTunnel>> still;
    for (const QPointer<GateTunnel>& tunnel : std::exchange(open_, {})) {
        if (!tunnel)
            continue;
        bool stale = false;
        if (tunnel->IdleFor(kIdleMs)) {
            const QMutexLocker lock(&mutex_);
            stale = verdicts_.Refused(tunnel->Host().toLower(), Now());
        }
        if (stale)
            tunnel->Close();
        else
            still << tunnel;
    }
    open_ = still;
    // Nothing open, nothing to sweep: no wake-ups while idle.
    if (open_.isEmpty() && sweep_)
        sweep_->stop();
}

void ProxyGate::Opened(GateTunnel* tunnel) {
    open_ << tunnel;
    if (sweep_ && !sweep_->isActive())
        sweep_->start();
}

void ProxyGate::Waits(GateTunnel* tunnel) {
    waiting_ << tunnel;
    ++waitingCount_;
}

int ProxyGate::TunnelsTo(const QString& host) {
    int count = 0;
    Q_EMIT CountAsked(host, &count);
    return count;
}

void ProxyGate::Count(const QString& host, int* count) const {
    for (const QPointer<GateTunnel>& tunnel : open_)
        *count += tunnel && tunnel->Host().compare(host, Qt::CaseInsensitive) == 0 ? 1 : 0;
}

ProxyGate::Verdict ProxyGate::Judge(const QString& host) {
    const QString lower = host.toLower();
    if (lower == QLatin1String("invalid") || lower.endsWith(QLatin1String(".invalid")))
        return Verdict::Refuse;
    std::function<bool(const QString&)> listed;
    {
        const QMutexLocker lock(&mutex_);
        listed = listed_;
        const Verdict verdict = verdicts_.Judge(lower, true, Now());
        if (verdict != Verdict::Wait)
            return verdict;
    }
    // A host the guard has not spoken of: at once, unless the lists name it (the lists are
    // asked outside the lock; until they are in, every such host waits).
    const bool named = !listed || listed(lower);
    const QMutexLocker lock(&mutex_);
    return verdicts_.Judge(lower, named, Now());
}

void ProxyGate::Recheck() {
    QList<QPointer<GateTunnel>> still;
    for (const QPointer<GateTunnel>& tunnel : std::exchange(waiting_, {}))
        if (tunnel && !tunnel->Recheck())
            still << tunnel;
    waiting_ = still;
    waitingCount_ = int(waiting_.size());
}

QNetworkProxy ProxyGate::UpstreamFor(const QString& host, bool tunnel) {
    if (userSwitchGiven_)
        return userSwitchProxy_;
    const QByteArray variable =
        tunnel ? ProxySettings::ProxyVariable() : ProxySettings::HttpProxyVariable();
    if (!variable.isEmpty()) {
        const QNetworkProxy proxy =
            ProxySettings::For(host, variable, ProxySettings::NoProxyVariable());
        return proxy.type() == QNetworkProxy::DefaultProxy ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                           : proxy;
    }
    if (desktopProxy_) {
        // Asked once a host: a desktop's lookup may be slow, and it runs on the gate's thread.
        if (const auto it = desktopAnswers_.constFind(host); it != desktopAnswers_.constEnd())
            return *it;
        QNetworkProxy proxy(QNetworkProxy::NoProxy);
        const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(host, 443, QString(), QNetworkProxyQuery::TcpSocket));
        if (!found.isEmpty() && (found.first().type() == QNetworkProxy::HttpProxy ||
                                 found.first().type() == QNetworkProxy::Socks5Proxy))
            proxy = found.first();
        if (desktopAnswers_.size() >= kMaxDesktopAnswers)
            desktopAnswers_.clear();
        desktopAnswers_.insert(host, proxy);
        return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

namespace {

// The owner of a TCP connection on this machine by its two ends, asked of the kernel's socket
// diagnostics for that one connection; -1 when it does not say.
long long OwnerOf(const QHostAddress& source, quint16 sourcePort, const QHostAddress& target,
                  quint16 targetPort) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0U;
    ask.request.id.idiag_sport = htons(sourcePort);
    ask.request.id.idiag_dport = htons(targetPort);
    ask.request.id.idiag_src[0] = htonl(source.toIPv4Address());
    ask.request.id.idiag_dst[0] = htonl(target.toIPv4Address());
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long long owner = -1;
    alignas(nlmsghdr) char answer[8192];
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(sizeof ask)) {
        const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        if (got >= ssize_t(NLMSG_LENGTH(sizeof(inet_diag_msg))) &&
            header->nlmsg_type == SOCK_DIAG_BY_FAMILY)
            owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
    }
    ::close(fd);
    return owner;
}

} // namespace

bool ProxyGate::FromThisUser(const QTcpSocket& socket) {
    // The peer's end is the engine's: its owner is the user the gate serves, or it is closed.
    // The kernel is asked for that one connection, not for the whole table of them.
    const long long owner =
        OwnerOf(socket.peerAddress(), socket.peerPort(), socket.localAddress(), socket.localPort());
    if (owner >= 0)
        return owner == ::getuid();
    // Where socket diagnostics are not to be had: the peer's own line in /proc/net/tcp, its
    // address and port local, the gate's remote; the owner's uid in the eighth column.
    const auto hex = [](const QHostAddress& address, quint16 port) {
        return QStringLiteral("%1:%2")
            .arg(qToBigEndian(address.toIPv4Address()), 8, 16, QLatin1Char('0'))
            .arg(port, 4, 16, QLatin1Char('0'))
            .toUpper()
            .toLatin1();
    };
    const QByteArray local = hex(socket.peerAddress(), socket.peerPort());
    const QByteArray remote = hex(socket.localAddress(), socket.localPort());
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray uid = QByteArray::number(::getuid());
    // A file of /proc has no size to read up to: it is read whole.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 7 && fields[1] == local && fields[2] == remote)
            return fields[7] == uid;
    }
    return false;
}
