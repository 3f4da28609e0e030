#include "LoopProbe.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

qint64 Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const QEvent::Type kTick = static_cast<QEvent::Type>(QEvent::registerEventType());

// Posted from the ticker's thread as the engine's own threads post to the window's.
class Tick : public QEvent {
public:
    Tick()
        : QEvent(kTick)
        , sent(Now()) {}
    const qint64 sent;
};

} // namespace

LoopProbe* LoopProbe::probe_ = nullptr;

void LoopProbe::Start() {
    if (!probe_ && qgetenv("TOLVANE_LOOP_PROBE") == "1")
        probe_ = new LoopProbe;
}

LoopProbe::LoopProbe()
    : QObject(QCoreApplication::instance())
    , ticker_(std::make_unique<QThread>())
    , tick_(std::make_unique<QTimer>())
    , last_(Now()) {
    tick_->setTimerType(Qt::PreciseTimer);
    tick_->setInterval(1);
    tick_->moveToThread(ticker_.get());
    QObject::connect(tick_.get(), &QTimer::timeout, tick_.get(),
                     [this] { QCoreApplication::postEvent(this, new Tick); });
    QObject::connect(ticker_.get(), &QThread::started, tick_.get(), qOverload<>(&QTimer::start));
    // Stopped on its own thread as that ends, so that it can go from this one.
    QObject::connect(ticker_.get(), &QThread::finished, tick_.get(), &QTimer::stop,
                     Qt::DirectConnection);
    ticker_->start();
}

LoopProbe::~LoopProbe() {
    ticker_->quit();
    ticker_->wait();
}

void LoopProbe::Dispatched(const char* className, QEvent::Type type, qint64 ns) {
    QByteArray key = className;
    key += '/';
    key += QByteArray::number(int(type));
    Spent& s = spent_[key];
    ++s.count;
    s.ns += ns;
    s.longestNs = std::max(s.longestNs, ns);
}

qint64 LoopProbe::ThreadNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void LoopProbe::Guarded(qint64 ns, qint64 cpuNs, const QUrl& url) {
    guarded_.fetch_add(1, std::memory_order_relaxed);
    guardNs_.fetch_add(ns, std::memory_order_relaxed);
    guardCpuNs_.fetch_add(cpuNs, std::memory_order_relaxed);
    if (cpuNs >= 2000000) {
        const QByteArray line = "loop-probe slow-guard us=" + QByteArray::number(ns / 1000) +
                                " cpu_us=" + QByteArray::number(cpuNs / 1000) + ' ' +
                                url.toEncoded().left(200) + '\n';
        (void)std::fputs(line.constData(), stderr);
        (void)std::fflush(stderr);
    }
}

bool LoopProbe::event(QEvent* event) {
    if (event->type() != kTick)
        return QObject::event(event);
    const qint64 now = Now();
    const qint64 wait = now - static_cast<Tick*>(event)->sent;
    ++waits_[std::min<qint64>(wait / 250000, kBuckets - 1)];
    waitNs_ += wait;
    ++samples_;
    if (now - last_ >= 1000000000)
        Report(now);
    return true;
}

void LoopProbe::Report(qint64 now) {
    const int guarded = guarded_.exchange(0);
    const qint64 guardNs = guardNs_.exchange(0);
    const qint64 guardCpuNs = guardCpuNs_.exchange(0);
    const qint64 matchCpuNs = matchCpuNs_.exchange(0);
    if (guarded > 0) {
        QByteArray line = "loop-probe t=" + QByteArray::number(now / 1000000) +
                          " span=" + QByteArray::number((now - last_) / 1000000) +
                          " requests=" + QByteArray::number(guarded) +
                          " guard_us=" + QByteArray::number(guardNs / 1000) +
                          " guard_cpu_us=" + QByteArray::number(guardCpuNs / 1000) +
                          " match_cpu_us=" + QByteArray::number(matchCpuNs / 1000) +
                          " samples=" + QByteArray::number(samples_) +
                          " wait_us=" + QByteArray::number(waitNs_ / 1000) + " waits=";
        for (int i = 0; i < kBuckets; ++i)
            if (waits_[i] > 0)
                line += QByteArray::number(i) + ':' + QByteArray::number(waits_[i]) + ',';
        line += " spent=";
        std::vector<std::pair<qint64, QByteArray>> top;
        for (auto it = spent_.cbegin(); it != spent_.cend(); ++it)
            top.emplace_back(it->ns, it.key() + ':' + QByteArray::number(it->count) + ':' +
                                         QByteArray::number(it->ns / 1000) + ':' +
                                         QByteArray::number(it->longestNs / 1000));
        std::sort(top.begin(), top.end(), std::greater<>());
        for (std::size_t i = 0; i < top.size() && i < 12; ++i)
            line += top[i].second + ',';
        line += '\n';
        (void)std::fputs(line.constData(), stderr);
        (void)std::fflush(stderr);
    }
    waits_.fill(0);
    waitNs_ = 0;
    samples_ = 0;
    spent_.clear();
    last_ = now;
}
