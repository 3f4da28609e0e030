#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <vector>

class QWebEnginePage;

// Keeps one page from filling the program's own memory. The engine keeps the data of a page's
// blobs in the program's process, up to 2 GB, whatever the machine; a page that makes them
// without end is ended as one that never yields is, the one whose web process is at work.
// It watches the heap in use rather than the resident memory, so that what the allocator
// keeps after a big load has gone is never taken for a page's.
class MemoryBound : public QObject {
    Q_OBJECT

public:
    // How fast the program's memory may grow before a page is ended: no page of a site needs
    // hundreds of megabytes in seconds, which a page making blobs takes in one. At that rate the
    // program stays well under a gigabyte above where it was. Nor may it grow by more in all.
    static constexpr qint64 kBurstBytes = qint64(384) << 20;
    static constexpr int kBurstTicks = 20;
    static constexpr qint64 kGrowthBytes = qint64(1) << 30;
    static constexpr int kCheckEveryMs = 500;
    // The heap's own count locks and walks every arena of the allocator, about a millisecond;
    // it is read again only once the resident memory moved by this much, or this many checks
    // on. The heap in use grows past the resident memory only into what the allocator already
    // holds, and that is seen at the latest the given checks later.
    static constexpr qint64 kResidentStepBytes = qint64(4) << 20;
    static constexpr int kHeapEveryChecks = 4;

    // Watches page for as long as it lives.
    static void Watch(QWebEnginePage* page);
    // The program's resident memory, in bytes.
    static qint64 ResidentBytes();
    // The program's heap in use, in bytes: what the bound watches.
    static qint64 HeapBytes();

private:
    explicit MemoryBound(QObject* parent);
    void Check();
    // The heap in use, read afresh only when it may have moved.
    qint64 RecentHeap();

    struct Watched {
        QPointer<QWebEnginePage> page;
        qint64 pid = 0;
        qint64 cpu = 0;
        qint64 recent = 0;
    };
    std::vector<Watched> pages_;
    std::deque<qint64> recentBytes_;
    QTimer timer_;
    qint64 startBytes_ = 0;
    // An ended process's memory takes a moment to go back.
    int restTicks_ = 0;
    // TOLVANE_HEAP_POLL=full reads the heap at every check, for measuring what it costs.
    const bool everyCheck_;
    qint64 heap_ = 0;
    qint64 heapResident_ = 0;
    int heapAge_ = 0;
};
