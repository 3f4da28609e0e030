/*
 * Turns each call on a pane into a line of the shared log, led by the view's object name, so that
 * the order of calls across panes can be compared. No page is loaded; signals come from the Report
 * methods, except that SetBlockingOnSite() emits one itself.
 */
#include "RecordingWebView.h"

#include <stdexcept>

RecordingWebView::RecordingWebView(std::shared_ptr<Log> log, QWidget* parent)
    : WebView(parent)
    , log_(std::move(log)) {}

void RecordingWebView::Record(const QString& call) {
    log_->calls << objectName() + QLatin1Char(' ') + call;
}

void RecordingWebView::Navigate(const QString& URL) {
    Record(QStringLiteral("Navigate ") + URL);
    if (!log_->throwOnNavigate.isEmpty())
        throw std::runtime_error(log_->throwOnNavigate.toStdString());
}

void RecordingWebView::GoBack() {
    Record(QStringLiteral("GoBack"));
}

void RecordingWebView::Reload() {
    Record(QStringLiteral("Reload"));
}

void RecordingWebView::Stop() {
    Record(QStringLiteral("Stop"));
}

void RecordingWebView::SetZoom(double factor) {
    Record(QStringLiteral("SetZoom ") + QString::number(factor));
}

void RecordingWebView::Find(const QString& text, bool backward) {
    Record((backward ? QStringLiteral("FindBackward ") : QStringLiteral("Find ")) + text);
}

void RecordingWebView::SetBlockingOnSite(bool block) {
    Record(QStringLiteral("SetBlockingOnSite ") +
           (block ? QStringLiteral("true") : QStringLiteral("false")));
    // Stored before the signal, so a slot that asks BlocksOnSite() already gets the new value.
    blocking_ = block;
    Q_EMIT SiteChanged();
}

void RecordingWebView::OpenPageInBrowser() {
    Record(QStringLiteral("OpenPageInBrowser"));
}
