#pragma once

#include "webview/WebView.h"

#include <QString>
#include <QStringList>

#include <memory>

// Stands in for a pane's web view and writes every call into a log shared by the four panes,
// as "CppWebBrowser2 Navigate <url>", "CppWebBrowser1 GoBack" or "CppWebBrowser3 SetZoom 1.25".
class RecordingWebView : public WebView {
    Q_OBJECT

public:
    struct Log {
        QStringList calls;
        QString throwOnNavigate; // when set, Navigate records and then throws this message
    };

    RecordingWebView(std::shared_ptr<Log> log, QWidget* parent);

    void Navigate(const QString& URL) override;
    void GoBack() override;
    void Reload() override;
    void Stop() override;
    void SetZoom(double factor) override;
    void Find(const QString& text, bool backward) override;
    void OpenPageInBrowser() override;
    std::optional<bool> BlocksOnSite() const override { return blocking_; }
    void SetBlockingOnSite(bool block) override;

    // What a real view would report of its page.
    void Report(State state) { Q_EMIT StateChanged(state); }
    void ReportFound(int active, int count) { Q_EMIT Found(active, count); }
    void ReportZoomWheel(int steps) { Q_EMIT ZoomStepped(steps); }
    void ReportSite(std::optional<bool> blocking) {
        blocking_ = blocking;
        Q_EMIT SiteChanged();
    }

    // A window factory whose four views all write into log.
    static auto Factory(const std::shared_ptr<Log>& log) {
        return [log](QWidget* parent) -> WebView* { return new RecordingWebView(log, parent); };
    }

private:
    void Record(const QString& call);

    std::shared_ptr<Log> log_;
    std::optional<bool> blocking_;
};
