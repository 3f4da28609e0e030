#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

namespace testsupport {

OpenerStandIn::OpenerStandIn() {
    const char* names[] = {"xdg-open",      "xdg-email",        "gio",         "kde-open",
                           "kde-open5",     "kfmclient",        "gnome-open",  "gvfs-open",
                           "x-www-browser", "sensible-browser", "www-browser", "firefox",
                           "chromium"};
    for (const char* name : names) {
        QFile script(dir_.filePath(QString::fromLatin1(name)));
        (void)script.open(QIODevice::WriteOnly);
        // Appends one line per launch: the script's name, each argument in brackets, then in
        // braces each listed variable that is set, even to nothing. Called as "gio open x" with
        // QT_QUICK_BACKEND set, it logs "gio [open] [x] {QT_QUICK_BACKEND}".
        script.write(
            "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a; do printf ' [%s]' "
            "\"$a\"; done; for v in QTWEBENGINE_CHROMIUM_FLAGS QTWEBENGINE_DISABLE_SANDBOX "
            "QT_XCB_GL_INTEGRATION QT_QUICK_BACKEND VK_DRIVER_FILES; do printenv \"$v\" "
            ">/dev/null && printf ' {%s}' \"$v\"; done; echo; } >> \"" +
            QFile::encodeName(log()) + "\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + qgetenv("PATH"));
    qputenv("BROWSER", QFile::encodeName(dir_.filePath(QStringLiteral("x-www-browser"))));
}

QString OpenerStandIn::log() const {
    return dir_.filePath(QStringLiteral("launched.log"));
}

QString OpenerStandIn::launched() const {
    QFile f(log());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

void OpenerStandIn::clear() const {
    QFile::remove(log());
}

QString artifactPath(const QString& fileName) {
    QString dir = qEnvironmentVariable("TOLVANE_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    // Runs at another scale keep their pictures apart.
    QString name = fileName;
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    // At scale 1.5 "page.png" becomes "page-1.5x.png"; unset or exactly "1" leaves the name alone.
    if (!scale.isEmpty() && scale != QLatin1String("1"))
        name.insert(name.lastIndexOf(QLatin1Char('.')),
                    QLatin1Char('-') + scale + QLatin1Char('x'));
    return QDir(dir).filePath(name);
}

void saveScreenshot(QWidget* widget, const QString& fileName) {
    // From the screen, so that what the engine drew is in the picture too.
    QWidget* window = widget->window();
    QScreen* screen = window->screen();
    // The grab is of the whole window, so the widget's corner is needed in window coordinates.
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    screen->grabWindow(window->winId(), origin.x(), origin.y(), widget->width(), widget->height())
        .save(artifactPath(fileName));
}

QColor colourOnScreen(QWidget* widget, const QPoint& at) {
    QWidget* window = widget->window();
    const QPoint p = widget->mapTo(window, at);
    return window->screen()
        ->grabWindow(window->winId(), p.x(), p.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

bool trustTestAuthority(const QString& home) {
    const auto script = [](const QStringList& args) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QStringLiteral("bash"),
                  QStringList{QStringLiteral(TOLVANE_TESTS_DIR "/testca.sh")} + args);
        // A script that cannot start, takes over a minute, crashes or exits with another code than
        // 0 counts as failed.
        return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit &&
               run.exitCode() == 0;
    };
    // Static, because the variable set below names this folder and it must last as long as the
    // process.
    static QTemporaryDir authority;
    // An authority already named in the environment is used again, so later calls and child
    // processes share one.
    if (!qEnvironmentVariableIsSet("TOLVANE_TEST_CA")) {
        if (!authority.isValid() || !script({QStringLiteral("init"), authority.path()}))
            return false;
        qputenv("TOLVANE_TEST_CA", QFile::encodeName(authority.path()));
    }
    QString where = home;
    if (where.isEmpty()) {
        static QTemporaryDir ownHome;
        if (!ownHome.isValid())
            return false;
        where = ownHome.path();
        qputenv("HOME", QFile::encodeName(where));
        // Nothing of the user's own folders: the lists' cache among them.
        for (const char* name :
             {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            qunsetenv(name);
    }
    return script({QStringLiteral("trust"), qEnvironmentVariable("TOLVANE_TEST_CA"), where});
}

void addEngineSwitch(const QByteArray& engineSwitch) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(engineSwitch))
        return;
    // The trim takes off the leading space left when the variable was empty.
    flags += ' ' + engineSwitch;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

void routeEngineTo(const QByteArray& proxySwitch) {
    addEngineSwitch(proxySwitch);
}

// Null for a view that is not on the engine. The helpers below use the result unchecked, so they
// need a real one.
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

void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QVariant evaluate(WebView* view, const QString& script) {
    return evaluate(engineOf(view)->page(), script);
}

QVariant evaluate(QWebEnginePage* page, const QString& script) {
    // A page that does not answer in time may still answer later, or when it is destroyed.
    struct Answer {
        QVariant result;
        bool done = false;
    };
    // Shared with the callback, which may run after this function has returned; by then the
    // guarded loop pointer is null and only the answer is written.
    auto answer = std::make_shared<Answer>();
    // Waits in an event loop of its own, as the program's runs: no sleeps between events.
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page->runJavaScript(script, [answer, waiting](const QVariant& v) {
        answer->result = v;
        answer->done = true;
        if (waiting)
            waiting->quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A page frozen meanwhile answers only once it is shown.
    QObject::connect(page, &QWebEnginePage::lifecycleStateChanged, &loop, &QEventLoop::quit);
    // Sanitizer builds on a busy machine answer slowly, not never.
    deadline.start(30000);
    // If the callback has already run, its quit() came before exec() and would not end the loop.
    if (!answer->done)
        loop.exec();
    return answer->done ? answer->result : QVariant();
}

QMenu* paneMenuAt(WebView* view, const QString& id) {
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Clicked again every 2 seconds, up to 20 in all, since a page may not yet react to
            // the first click.
            clickElement(view, id, Qt::RightButton);
            return QTest::qWaitFor(
                [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                            menu = m;
                    return menu != nullptr;
                },
                2000);
        },
        20000);
    return menu;
}

QAction* menuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text().remove(QLatin1Char('&')) == text)
            return a;
    return nullptr;
}

bool clickElement(WebView* view, const QString& id, Qt::MouseButton button) {
    // A missing element makes the script throw, so the list comes back empty and nothing is
    // clicked. The id is put between single quotes as it is, so it must not contain one.
    const QVariantList xy =
        evaluate(view, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                      ".getBoundingClientRect();"
                                      "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                           .arg(id))
            .toList();
    if (xy.size() != 2)
        return false;
    // The page's own pixels are the pane's at its zoom.
    const double zoom = engineOf(view)->zoomFactor();
    // At zoom 1.25 a centre at (100, 40) in the page is clicked at (125, 50). The focus proxy is
    // the child widget that takes the engine's input.
    QTest::mouseClick(engineOf(view)->focusProxy(), button, {},
                      QPoint(qRound(xy[0].toDouble() * zoom), qRound(xy[1].toDouble() * zoom)));
    return true;
}

bool waitServing(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    // Asked once more, so a condition met just at the deadline still counts.
    return done();
}

QList<qint64> descendantsOf(qint64 pid) {
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or parentheses, so
        // fields are counted from the last one. "12 (a b) S 7" gives "S", the state, and "7", the
        // parent.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Zombies have ended and only wait to be reaped, so they are not counted as running.
        if (fields.value(0) != "Z")
            parents.insert(entry.toLongLong(), fields.value(1).toLongLong());
    }
    // Each process is followed up through its parents until pid turns up. With 30 under 20 under
    // 10, asking for 10 finds both 20 and 30, but not 10 itself.
    QList<qint64> out;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it)
        for (qint64 p = it.value(); p > 1; p = parents.value(p, 0))
            if (p == pid) {
                out << it.key();
                break;
            }
    return out;
}

bool answersScript(WebView* view) {
    QWebEnginePage* page = engineOf(view)->page();
    if (page->lifecycleState() == QWebEnginePage::LifecycleState::Frozen) {
        qWarning("answersScript: the page is frozen (visible %d)", int(page->isVisible()));
        return false;
    }
    QElapsedTimer took;
    took.start();
    const QVariant answer = evaluate(view, QStringLiteral("1"));
    if (answer.toInt() != 1)
        qWarning("answersScript: %s after %lld ms (state %d, visible %d, loading %d)",
                 answer.isValid() ? "a wrong answer" : "no answer", took.elapsed(),
                 int(page->lifecycleState()), int(page->isVisible()), int(page->isLoading()));
    return answer.toInt() == 1;
}

} // namespace testsupport
