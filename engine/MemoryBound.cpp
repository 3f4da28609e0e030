#include "MemoryBound.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebEnginePage>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {
// A process's time on the processors so far, in clock ticks; 0 when it is gone.
qint64 ProcessorTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may hold spaces and parentheses: the fields follow its last ')'.
    const QByteArray line = stat.read(4096);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}
} // namespace

MemoryBound::MemoryBound(QObject* parent)
    : QObject(parent)
    , startBytes_(HeapBytes()) {
    timer_.setInterval(kCheckEveryMs);
    connect(&timer_, &QTimer::timeout, this, &MemoryBound::Check);
}

void MemoryBound::Watch(QWebEnginePage* page) {
    static QPointer<MemoryBound> bound;
    if (!bound)
        bound = new MemoryBound(QCoreApplication::instance());
    bound->pages_.push_back({page});
    bound->timer_.start();
}

qint64 MemoryBound::ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.read(256).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

qint64 MemoryBound::HeapBytes() {
    // What the allocator has handed out and not had back: memory it keeps after a free does
    // not count, as the next allocation takes it.
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

void MemoryBound::Check() {
    pages_.erase(
        std::remove_if(pages_.begin(), pages_.end(), [](const Watched& w) { return !w.page; }),
        pages_.end());
    if (pages_.empty()) {
        timer_.stop();
        return;
    }
    for (Watched& w : pages_) {
        const qint64 pid = w.page->renderProcessPid();
        const qint64 cpu = pid > 0 ? ProcessorTicks(pid) : 0;
        w.recent = pid == w.pid ? cpu - w.cpu : 0;
        w.pid = pid;
        w.cpu = cpu;
    }
    const qint64 now = HeapBytes();
    recentBytes_.push_back(now);
    if (recentBytes_.size() > kBurstTicks)
        recentBytes_.pop_front();
    if (restTicks_ > 0) {
        // Where the program settles after a page is ended is the new mark: if the ended page
        // was not the one holding the memory, no other is ended for it.
        if (--restTicks_ == 0)
            startBytes_ = now;
        return;
    }
    const qint64 low = *std::min_element(recentBytes_.begin(), recentBytes_.end());
    if (now - low < kBurstBytes && now - startBytes_ < kGrowthBytes)
        return;
    const auto busiest =
        std::max_element(pages_.begin(), pages_.end(),
                         [](const Watched& a, const Watched& b) { return a.recent < b.recent; });
    if (busiest->pid <= 0 || busiest->recent <= 0)
        return;
    // Said once a page, so that a stopped page can be told from a crashed one.
    const QByteArray said = "tolvane: a page grew the program's heap to " +
                            QByteArray::number(now >> 20) + " MB; its web process was ended\n";
    (void)std::fputs(said.constData(), stderr);
    ::kill(pid_t(busiest->pid), SIGKILL);
    // What the ended page held is not the next one's to answer for.
    restTicks_ = 4;
    recentBytes_.clear();
}
