#pragma once

#include "app/TApplication.h"
#include "engine/EngineSetup.h"
#include "webview/EngineWebView.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

class QMenu;
class QWebEnginePage;
class QWidget;
class WebView;

namespace testsupport {

// Stands in, first in PATH, for every program the desktop has to open an address or start a
// browser, and notes each start as a line: its name, each argument in brackets, and in braces
// what it got of the engine's environment ("xdg-open [http://…] {QT_QUICK_BACKEND}").
class OpenerStandIn {
public:
    OpenerStandIn();
    // What was started, a line each, since the last clear().
    QString launched() const;
    void clear() const;

private:
    QString log() const;
    QTemporaryDir dir_;
};

// Where a run leaves its screenshots.
QString artifactPath(const QString& fileName);
// Saves a picture of widget as it is on screen.
void saveScreenshot(QWidget* widget, const QString& fileName);

// A certificate authority for this run (TOLVANE_TEST_CA names its folder), which the fake sites
// sign with, trusted through the NSS database of home as a user trusts one; by default a new
// home, made HOME. Call before the engine starts.
bool trustTestAuthority(const QString& home = {});

// Gives the engine a switch of Chromium's, once; call before the first web view exists.
void addEngineSwitch(const QByteArray& engineSwitch);
// Sends the engine's http traffic to the fake sites; call before the first web view exists.
void routeEngineTo(const QByteArray& proxySwitch);

// The colour on screen at a point of widget.
QColor colourOnScreen(QWidget* widget, const QPoint& at);

// What a real pane shows: its page title and address.
QString titleOf(WebView* view);
QString urlOf(WebView* view);

// Types text key by key; a key's text carries the letters QTest::keyClicks cannot name.
void typeInto(QWidget* widget, const QString& text);

// Runs script in the pane's page and gives its result; an invalid QVariant if none came.
QVariant evaluate(WebView* view, const QString& script);
QVariant evaluate(QWebEnginePage* page, const QString& script);

// Right-clicks an element of the shown pane's page until its menu opens, and gives the menu.
QMenu* paneMenuAt(WebView* view, const QString& id);
// The menu's item of that text (without its "&"), or null.
QAction* menuItem(QMenu* menu, const QString& text);

// Clicks an element of the page shown in a real pane, with the mouse, as a user would.
bool clickElement(WebView* view, const QString& id, Qt::MouseButton button = Qt::LeftButton);

// Clicks the element again and again, as a user would whose first click the page was not
// ready for, until done() holds or timeoutMs has passed.
template <class Done>
bool clickElementUntil(WebView* view, const QString& id, Done done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (clickElement(view, id) && QTest::qWaitFor(done, 5000))
            return true;
        if (done())
            return true;
    }
    return done();
}

// Waits until done() holds, or timeoutMs has passed, and says whether it held. The engine's
// browser side works on this thread: QTest::qWaitFor sleeps between rounds of events, and a
// page that keeps the engine busy then crawls; this loop serves the engine all the while.
bool waitServing(const std::function<bool()>& done, int timeoutMs);

// Every live process below pid (an ended child waiting to be reaped is not one): the engine's
// helpers hang off a zygote of their own.
QList<qint64> descendantsOf(qint64 pid);

// Whether the pane's page runs a script sent now, and answers: whatever the engine was asked
// of the page before has reached it by then. A frozen page, as a hidden pane's is once loaded,
// runs nothing until shown: false. What a hidden pane does shows in its engine's signals.
bool answersScript(WebView* view);

} // namespace testsupport

// A test runs under the program's own application object, prepared as the program prepares it.
#define TOLVANE_TEST_MAIN_WITH(TestClass, ApplicationClass)                                        \
    int main(int argc, char* argv[]) {                                                             \
        if (!testsupport::trustTestAuthority())                                                    \
            return 1;                                                                              \
        EngineSetup::PrepareProcess();                                                             \
        ApplicationClass app(argc, argv);                                                          \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
#define TOLVANE_TEST_MAIN(TestClass) TOLVANE_TEST_MAIN_WITH(TestClass, TApplication)
