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

private:
    // Frames the lists refuse cost nothing and count for nothing.
    QPointer<ContentBlocker> blocker_;
    std::atomic<int> frames_ = 0;
};
