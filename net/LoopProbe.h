#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>

#include <array>
#include <atomic>
#include <memory>

class QThread;
class QTimer;
class QUrl;

// A measuring aid for the bench, off unless TOLVANE_LOOP_PROBE=1: how long work posted to
// the window's thread from another thread waits there (the engine's requests reach the request
// guard that way), what the thread spends its time on meanwhile, and what the guard itself
// takes. One line a second on standard error while anything is asked of the guard.
class LoopProbe : public QObject {
public:
    // Makes the probe when the environment asks for one, on the window's thread.
    static void Start();
    static LoopProbe* Instance() { return probe_; }
    ~LoopProbe() override;

    // One event handled on the window's thread, outermost only, in nanoseconds.
    void Dispatched(const char* className, QEvent::Type type, qint64 ns);
    // The calling thread's processor time so far, in nanoseconds.
    static qint64 ThreadNs();
    // One request the guard answered: its time, its thread's processor time, in nanoseconds;
    // a slow one is named.
    void Guarded(qint64 ns, qint64 cpuNs, const QUrl& url);
    // The filter lists' own part of it: processor time, in nanoseconds.
    void Matched(qint64 cpuNs) { matchCpuNs_.fetch_add(cpuNs, std::memory_order_relaxed); }

protected:
    bool event(QEvent* event) override;

private:
    LoopProbe();
    void Report(qint64 now);

    static LoopProbe* probe_;
    static constexpr int kBuckets = 64; // a quarter millisecond each, the last one open
    std::unique_ptr<QThread> ticker_;
    std::unique_ptr<QTimer> tick_;
    std::array<int, kBuckets> waits_{};
    qint64 waitNs_ = 0;
    int samples_ = 0;
    qint64 last_ = 0;
    std::atomic<int> guarded_ = 0;
    std::atomic<qint64> guardNs_ = 0;
    std::atomic<qint64> guardCpuNs_ = 0;
    std::atomic<qint64> matchCpuNs_ = 0;
    struct Spent {
        int count = 0;
        qint64 ns = 0;
        qint64 longestNs = 0;
    };
    QHash<QByteArray, Spent> spent_;
};
