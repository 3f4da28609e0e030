#include "RecordingWebView.h"

#include <stdexcept>

RecordingWebView::RecordingWebView(std::shared_ptr<Log> log, QWidget* parent)
    : WebView(parent)
    , log_(std::move(log)) {}

void RecordingWebView::Navigate(const QString& URL) {
    log_->calls << objectName() + QStringLiteral(" Navigate ") + URL;
    if (!log_->throwOnNavigate.isEmpty())
        throw std::runtime_error(log_->throwOnNavigate.toStdString());
}

void RecordingWebView::GoBack() {
    log_->calls << objectName() + QStringLiteral(" GoBack");
}
