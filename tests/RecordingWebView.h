#pragma once

#include "webview/WebView.h"

#include <QString>
#include <QStringList>

#include <memory>

// Stands in for a pane's web view and writes every call into a log shared by the four panes,
// as "CppWebBrowser2 Navigate <url>" or "CppWebBrowser1 GoBack".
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

    // A window factory whose four views all write into log.
    static auto Factory(const std::shared_ptr<Log>& log) {
        return [log](QWidget* parent) -> WebView* { return new RecordingWebView(log, parent); };
    }

private:
    std::shared_ptr<Log> log_;
};
