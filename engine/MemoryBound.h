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

    // Watches page for as long as it lives.
    static void Watch(QWebEnginePage* page);
    // The program's resident memory, in bytes.
    static qint64 ResidentBytes();
    // The program's heap in use, in bytes: what the bound watches.
    static qint64 HeapBytes();

private:
    explicit MemoryBound(QObject* parent);
    void Check();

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
};
