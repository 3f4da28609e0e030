#include "EngineWebView.h"

#include "EnginePage.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

EngineWebView::EngineWebView(QWidget* parent)
    : WebView(parent)
    , view_(new QWebEngineView(this)) {
    view_->setPage(new EnginePage(Profile(), view_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);
}

void EngineWebView::Navigate(const QString& URL) {
    view_->load(QUrl(URL, QUrl::StrictMode));
}

void EngineWebView::GoBack() {
    view_->back();
}

QWebEngineProfile* EngineWebView::Profile() {
    // A profile with no storage name is off the record: no cookies, cache or history on disk.
    // Owned by the application so that it outlives every page.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        // Nothing is saved on the user's behalf: a download the user did not ask for here
        // would land on disk unseen.
        QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
        return p;
    }();
    return profile;
}

void EngineWebView::PrepareProcess() {
    // Chromium will not start its sandbox as root; every other user keeps it.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Screen readers get the pages' own content, not just an empty document.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
