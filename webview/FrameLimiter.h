#pragma once

#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

class ContentBlocker;

// Holds one page to a bounded number of frame loads. Result pages need a handful; a page that
// nests frames without end would take processor and memory for as long as it went on, the
// engine's own limit being a thousand.
class FrameLimiter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    static constexpr int kFramesPerPage = 30;

    FrameLimiter(ContentBlocker* blocker, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // A new page is in: the count starts again. A request for one is not enough, as a page
    // asked for may never come (no content, a file) and leave the old page where it was.
    // Safe from any thread: requests may be asked about on another.
    void NewPage() { frames_ = 0; }

private:
    // Frames the lists refuse cost nothing and count for nothing.
    QPointer<ContentBlocker> blocker_;
    std::atomic<int> frames_ = 0;
};
