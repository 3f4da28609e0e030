#include "TestSupport.h"

#include <QDir>
#include <QScreen>
#include <QWebEngineView>
#include <QWidget>

namespace testsupport {

QString artifactPath(const QString& fileName) {
    QString dir = qEnvironmentVariable("TOLVANE_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return QDir(dir).filePath(fileName);
}

void saveScreenshot(QWidget* widget, const QString& fileName) {
    // From the screen, so that what the engine drew is in the picture too.
    QWidget* window = widget->window();
    QScreen* screen = window->screen();
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    screen->grabWindow(window->winId(), origin.x(), origin.y(), widget->width(), widget->height())
        .save(artifactPath(fileName));
}

void routeEngineTo(const QByteArray& proxySwitch) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += ' ' + proxySwitch;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

static QWebEngineView* engineOf(WebView* view) {
    auto* real = qobject_cast<EngineWebView*>(view);
    return real ? real->engineView() : nullptr;
}

QString titleOf(WebView* view) {
    return engineOf(view)->title();
}

QString urlOf(WebView* view) {
    return engineOf(view)->url().toString(QUrl::FullyEncoded);
}

} // namespace testsupport
