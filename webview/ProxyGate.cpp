#include "ProxyGate.h"

#include "DesktopOpener.h"
#include "GateTunnel.h"
#include "updates/EnvironmentProxy.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<ProxyGate> ProxyGate::instance_;

namespace {

// A way to a host is opened for this long after the guard let a request go there: the engine
// connects at once, and again later for the same requests only (a retry, a second stream).
constexpr qint64 kHeardMs = qint64{10} * 60 * 1000;
constexpr qint64 kGraceMs = 1000;
// A way to a host the guard refuses things is closed once idle this long.
constexpr int kIdleMs = 500;
constexpr qsizetype kMaxHosts = 20000;

// The switch's value, from "--proxy-server=VALUE" or "--proxy-server VALUE", quotes taken off;
// the switch itself cut out of flags.
QByteArray TakeSwitch(QByteArray* flags, const QByteArray& name, bool* present) {
    *present = false;
    QList<QByteArray> words;
    QByteArray word;
    char quote = 0;
    for (const char c : *flags) {
        if (quote) {
            if (c == quote)
                quote = 0;
            word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            word += c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.isEmpty())
                words << std::exchange(word, {});
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    QByteArray value;
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray& w = words[i];
        if (w == name && i + 1 < words.size()) {
            *present = true;
            value = words[++i];
        } else if (w.startsWith(name + '=')) {
            *present = true;
            value = w.mid(name.size() + 1);
        } else if (w == name) {
            *present = true;
        } else {
            kept << w;
        }
    }
    value.replace('"', "").replace('\'', "");
    if (*present)
        *flags = kept.join(' ');
    return value;
}

// A proxy the gate can hand ways on to: "host:port", "http://host:port", "socks5://host:port".
QNetworkProxy ParseProxy(const QByteArray& value, bool* ok) {
    *ok = false;
    if (value.isEmpty() || value.contains('=') || value.contains(';') || value.contains(','))
        return {};
    const QUrl url(QString::fromLatin1(value.contains("://") ? value : "http://" + value));
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QNetworkProxy proxy;
    if (url.scheme() == QLatin1String("http"))
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(80)));
    else if (url.scheme() == QLatin1String("socks5") || url.scheme() == QLatin1String("socks"))
        proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)));
    else
        return {};
    *ok = true;
    return proxy;
}

QByteArray HttpProxyVariable() {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"})
        if (QByteArray value = qgetenv(name).trimmed(); !value.isEmpty())
            return value;
    return {};
}

qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ProxyGate::ProxyGate(int descriptor, const QNetworkProxy& upstream, bool fixed)
    : descriptor_(descriptor)
    , fixed_(upstream)
    , useFixed_(fixed) {}

ProxyGate::~ProxyGate() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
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
    const QByteArray value = TakeSwitch(&rest, "--proxy-server", &given);
    bool direct = false;
    TakeSwitch(&rest, "--no-proxy-server", &direct);
    QNetworkProxy upstream(QNetworkProxy::NoProxy);
    if (given) {
        bool ok = false;
        upstream = ParseProxy(value, &ok);
        if (!ok)
            return false;
    } else if (!direct) {
        // The environment's, as the engine reads it; one of a kind Qt cannot speak stays the
        // engine's own to use.
        for (const QByteArray& variable : {EnvironmentProxy::ProxyVariable(), HttpProxyVariable()})
            if (!variable.isEmpty() &&
                EnvironmentProxy::For(QStringLiteral("example.com"), variable, QByteArray())
                        .type() == QNetworkProxy::DefaultProxy)
                return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    instance_.reset(new ProxyGate(fd, upstream, given || direct));
    instance_->port_ = ntohs(address.sin_port);
    rest.prepend("--proxy-server=http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) +
                 ' ');
    *flags = rest.trimmed();
    return true;
}

void ProxyGate::Start() {
    if (thread_)
        return;
    // A proxy switch given after the program's start (the engine reads its switches only now)
    // is the user's too.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port_);
    bool given = false;
    QByteArray rest = flags;
    const QByteArray value = TakeSwitch(&rest, "--proxy-server", &given);
    if (given && value != own) {
        bool ok = false;
        const QNetworkProxy proxy = ParseProxy(value, &ok);
        // The engine is then told of the gate alone.
        if (ok) {
            fixed_ = proxy;
            useFixed_ = true;
            DesktopOpener::SetForEngine("QTWEBENGINE_CHROMIUM_FLAGS",
                                        "--proxy-server=" + own + ' ' + rest);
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
    if (!useFixed_ && EnvironmentProxy::ProxyVariable().isEmpty() &&
        HttpProxyVariable().isEmpty()) {
        const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(QUrl(QStringLiteral("https://www.ebay.com/"))));
        desktopProxy_ = !found.isEmpty() && (found.first().type() == QNetworkProxy::HttpProxy ||
                                             found.first().type() == QNetworkProxy::Socks5Proxy);
    }
    server_ = new QTcpServer(this);
    server_->setProxy(QNetworkProxy::NoProxy);
    if (!server_->setSocketDescriptor(descriptor_)) {
        const QByteArray said = "tolvane: the panes' proxy gate could not listen: " +
                                server_->errorString().toLocal8Bit() + '\n';
        (void)std::fputs(said.constData(), stderr);
        return;
    }
    descriptor_ = -1;
    connect(server_, &QTcpServer::newConnection, this, &ProxyGate::OnConnection);
    sweep_ = new QTimer(this);
    sweep_->setInterval(kIdleMs);
    connect(sweep_, &QTimer::timeout, this, &ProxyGate::Sweep);
    sweep_->start();
}

void ProxyGate::Stop() {
    // Everything of the gate's thread goes with it; the gate itself back to the main thread,
    // where it ends with the program.
    const QList<QObject*> children = this->children();
    for (QObject* child : children)
        delete child;
    server_ = nullptr;
    moveToThread(QCoreApplication::instance()->thread());
}

void ProxyGate::OnConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Loopback is every local user's: the gate is this user's programs' only.
        if (!FromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new GateTunnel(socket, this);
    }
}

void ProxyGate::Heard(const QString& host, bool allowed) {
    {
        const QMutexLocker lock(&mutex_);
        if (heard_.size() > kMaxHosts)
            heard_.clear();
        Heard_& h = heard_[host.toLower()];
        (allowed ? h.allowed : h.refused) = Now();
    }
    if (waitingCount_.load() > 0)
        Q_EMIT RecheckAsked();
    if (!allowed)
        Q_EMIT SweepAsked();
}

void ProxyGate::Sweep() {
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
            const auto it = heard_.constFind(tunnel->Host().toLower());
            stale = it != heard_.constEnd() && it->refused > it->allowed &&
                    Now() - it->allowed >= kGraceMs;
        }
        if (stale)
            tunnel->Close();
        else
            still << tunnel;
    }
    open_ = still;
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
    const QMutexLocker lock(&mutex_);
    const auto it = heard_.constFind(host.toLower());
    if (it == heard_.constEnd())
        return Verdict::Wait;
    // The engine connects just after the guard let the request go: the guard's last word on
    // the host decides, but a request let go a moment ago keeps its way while another to the
    // same host is refused meanwhile.
    const qint64 now = Now();
    const bool allowed = it->allowed && now - it->allowed < kHeardMs;
    if (allowed && (it->allowed >= it->refused || now - it->allowed < kGraceMs))
        return Verdict::Open;
    if (it->refused)
        return Verdict::Refuse;
    return Verdict::Wait;
}

void ProxyGate::Recheck() {
    QList<QPointer<GateTunnel>> still;
    for (const QPointer<GateTunnel>& tunnel : std::exchange(waiting_, {}))
        if (tunnel && !tunnel->Recheck())
            still << tunnel;
    waiting_ = still;
    waitingCount_ = int(waiting_.size());
}

QNetworkProxy ProxyGate::UpstreamFor(const QString& host, bool tunnel) const {
    if (useFixed_)
        return fixed_;
    const QByteArray variable = tunnel ? EnvironmentProxy::ProxyVariable() : HttpProxyVariable();
    if (!variable.isEmpty()) {
        const QNetworkProxy proxy =
            EnvironmentProxy::For(host, variable, EnvironmentProxy::NoProxyVariable());
        return proxy.type() == QNetworkProxy::DefaultProxy ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                           : proxy;
    }
    if (desktopProxy_) {
        const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(host, 443, QString(), QNetworkProxyQuery::TcpSocket));
        if (!found.isEmpty() && (found.first().type() == QNetworkProxy::HttpProxy ||
                                 found.first().type() == QNetworkProxy::Socks5Proxy))
            return found.first();
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

bool ProxyGate::FromThisUser(const QTcpSocket& socket) {
    // The peer's own line: its address and port local, the gate's remote; the owner's uid
    // in the eighth column.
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
