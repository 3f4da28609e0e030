// The whole program as a native Wayland client, run by tests/wayland.sh on a headless weston:
// main()'s own TolvaneMain starts it, and the test works its real window from inside the
// program's event loop, against the fake sites. Then Exit ends it and the test checks the exit
// code and that no engine process is left.
#include "FakeSites.h"
#include "TestSupport.h"

#include "about/TAboutBox.h"
#include "app/TolvaneMain.h"
#include "main/Ttolvane.h"
#include "webview/EngineWebView.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>
#include <iostream>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr QColor kStartPageBackground{0xF4, 0xF6, 0xF9};

// What the window shows at a point of a widget, as the program hands it to the compositor.
QColor shownAt(QWidget* widget, const QPoint& at) {
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, at), QSize(1, 1))).toImage().pixelColor(0, 0);
}

QColor shownLowIn(QWidget* pane) {
    return shownAt(pane, QPoint(pane->width() / 2, pane->height() - 10));
}

// A compositor gives a client no picture of the screen; the window's own is what it shows.
void savePicture(QWidget* window, const QString& fileName) {
    window->grab().save(testsupport::artifactPath(fileName));
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT

    FakeSites& sites;

    static WebView* pane(int i) {
        WebView* views[] = {tolvane->CppWebBrowser1, tolvane->CppWebBrowser2,
                            tolvane->CppWebBrowser3, tolvane->CppWebBrowser4};
        return views[i];
    }
    template <class T = QPushButton> static T* control(const char* name) {
        return tolvane->findChild<T*>(QString::fromLatin1(name));
    }

public:
    explicit WaylandTest(FakeSites& sites)
        : sites(sites) {}

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(tolvane);
        QVERIFY(QTest::qWaitForWindowExposed(tolvane));
        // A Wayland client cannot place its own window: the compositor does. Qt drops the
        // window's move() and puts its own frame at (0,0), so this reads minus the frame.
        qInfo("window at (%d,%d), %dx%d", tolvane->x(), tolvane->y(), tolvane->width(),
              tolvane->height());
    }

    void showsStartPage() {
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::titleOf(pane(0)), QStringLiteral("Tolvane"), 60000);
        QTRY_COMPARE(shownLowIn(pane(0)), kStartPageBackground);
        savePicture(tolvane, QStringLiteral("wayland-start.png"));
        QVERIFY(sites.requests().isEmpty());
    }

    void searchShowsEachSitesResults() {
        auto* edit = control<QLineEdit>("Edit1");
        QTest::mouseClick(edit, Qt::LeftButton);
        testsupport::typeInto(edit, QStringLiteral("brass lamp"));
        QTest::mouseClick(control("Button1"), Qt::LeftButton);
        const QString titles[] = {"eBay results", "Yahoo results", "BidWay results",
                                  "Amazon results"};
        for (int i = 0; i < 4; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(testsupport::titleOf(pane(i)), titles[i], 60000);
        QCOMPARE(sites.requests().size(), 4);
        for (const FakeSites::Request& r : sites.requests())
            QVERIFY2(r.target.contains("brass%20lamp"), r.target.constData());
        // The pages run in the engine's processes, which the end must take along.
        QVERIFY(!testsupport::descendantsOf(::getpid()).isEmpty());
    }

    void siteButtonsSwitchPanes_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QByteArray>("host");
        // Away from eBay first, so that each row shows a change.
        QTest::newRow("Yahoo") << "Button3" << 1 << QByteArray("search.auctions.yahoo.com");
        QTest::newRow("BidWay") << "Button4" << 2 << QByteArray("www.bidway.com");
        QTest::newRow("Amazon") << "Button5" << 3 << QByteArray("www.amazon.com");
        QTest::newRow("eBay") << "Button2" << 0 << QByteArray("search.ebay.com");
    }

    void siteButtonsSwitchPanes() {
        QFETCH(QString, button);
        QFETCH(int, shown);
        QFETCH(QByteArray, host);
        QTest::mouseClick(tolvane->findChild<QPushButton*>(button), Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pane(i)->isVisible(), i == shown);
        QTRY_COMPARE(shownLowIn(pane(shown)), FakeSites::backgroundOf(host));
    }

    void findInShownPage() {
        // The eBay page has "Item 1" and "Item 2". A headless weston has no seat, so no window
        // is active and the window's shortcuts stay quiet: its menu items stand in for them
        // here (the X11 tests press the keys).
        auto* edit = control<QLineEdit>("Edit1");
        QTest::mouseClick(edit, Qt::LeftButton);
        control<QAction>("Find1")->trigger();
        auto* field = control<QLineEdit>("FindField");
        QTRY_COMPARE(tolvane->focusWidget(), field);
        testsupport::typeInto(field, QStringLiteral("Item"));
        auto* result = control<QLabel>("FindResult");
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), QStringLiteral("1 of 2"), 30000);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), QStringLiteral("2 of 2"), 30000);
        savePicture(tolvane, QStringLiteral("wayland-find.png"));
        testsupport::typeInto(field, QStringLiteral("zebra"));
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), QStringLiteral("not found"), 30000);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!field->isVisible());
        QCOMPARE(tolvane->focusWidget(), edit);
        QCOMPARE(edit->text(), QStringLiteral("brass lamp"));
    }

    void zoomAllFourAlike() {
        const auto zooms = [] {
            QStringList out;
            for (int i = 0; i < 4; ++i)
                out << QString::number(qRound(
                    qobject_cast<EngineWebView*>(pane(i))->engineView()->zoomFactor() * 100));
            return out.join(QLatin1Char(' '));
        };
        const QImage before = pane(0)->grab().toImage();
        control<QAction>("ZoomIn1")->trigger();
        control<QAction>("ZoomIn1")->trigger();
        QCOMPARE(zooms(), QStringLiteral("125 125 125 125"));
        // Ctrl and the wheel over the page: one step more.
        QWidget* page = qobject_cast<EngineWebView*>(pane(0))->engineView()->focusProxy();
        const QPointF at(page->width() / 2.0, page->height() / 2.0);
        QWheelEvent wheel(at, page->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page, &wheel);
        QCOMPARE(zooms(), QStringLiteral("150 150 150 150"));
        QTRY_COMPARE_WITH_TIMEOUT(
            testsupport::evaluate(pane(0), QStringLiteral("window.devicePixelRatio")).toDouble() /
                tolvane->devicePixelRatio(),
            1.5, 30000);
        // The page is drawn anew at its new size.
        QTRY_VERIFY_WITH_TIMEOUT(pane(0)->grab().toImage() != before, 30000);
        savePicture(tolvane, QStringLiteral("wayland-zoomed.png"));
        control<QAction>("ActualSize1")->trigger();
        QCOMPARE(zooms(), QStringLiteral("100 100 100 100"));
    }

    void coveredPaneRests() {
        // Weston 14 sends no frame callbacks to a window that another covers wholly, and Qt then
        // has it unexposed; weston 10 goes on sending them, so nothing tells the program.
        QWebEnginePage* shown = qobject_cast<EngineWebView*>(pane(0))->engineView()->page();
        QVERIFY(shown->isVisible());
        QWidget cover;
        cover.setStyleSheet(QStringLiteral("background: black"));
        cover.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        if (!QTest::qWaitFor([] { return !tolvane->windowHandle()->isExposed(); }, 5000))
            QSKIP("this compositor still exposes a covered window");
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), 10000);
        cover.hide();
        QTRY_VERIFY_WITH_TIMEOUT(shown->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            testsupport::evaluate(pane(0), QStringLiteral("document.visibilityState")).toString(),
            QStringLiteral("visible"), 10000);
    }

    void aboutOpensAndCloses() {
        control<QAction>("About1")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
        // Placed by the compositor too, not centred by the program's move().
        qInfo("About window at (%d,%d)", AboutBox->x(), AboutBox->y());
        savePicture(AboutBox, QStringLiteral("wayland-about.png"));
        QTest::mouseClick(AboutBox->findChild<QPushButton*>(QStringLiteral("OKButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!AboutBox->isVisible());
        QVERIFY(tolvane->isVisible());
    }

    void exitClosesTheWindow() { // File > Exit
        control<QAction>("Exit1")->trigger();
        QTRY_VERIFY(!tolvane->isVisible());
    }
};

namespace {

int testArgc = 0;
char** testArgv = nullptr;
int failures = -1;

// Called from the application object's constructor: the fake sites are up before the first web
// view asks the engine for its switches, and the test runs once the event loop is.
void startTest() {
    auto* sites = new FakeSites(QCoreApplication::instance());
    testsupport::routeEngineTo(sites->proxySwitch());
    auto* start = new QTimer(QCoreApplication::instance());
    start->setSingleShot(true);
    QObject::connect(start, &QTimer::timeout, start, [sites] {
        WaylandTest test(*sites);
        failures = QTest::qExec(&test, testArgc, testArgv);
        if (tolvane && tolvane->isVisible())
            QCoreApplication::exit(failures ? failures : 1);
    });
    start->start(0);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startTest)

int main(int argc, char* argv[]) {
    // The program runs in a process of its own, as a launcher starts it, so that its exit code
    // is the process's; whatever it leaves running comes back to this one, a subreaper.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the kernel's interface is C's.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!testsupport::trustTestAuthority())
        return 1;
    const pid_t program = ::fork();
    if (program == 0) {
        testArgc = argc;
        testArgv = argv;
        // No test reaches the lists' publishers.
        char noUpdates[] = "--no-list-updates";
        char* programArgv[] = {argv[0], noUpdates, nullptr};
        const int code = TolvaneMain(2, programArgv);
        // Ends as main() returning would, with the program's exit handlers.
        std::exit(failures != 0 ? 100 : code);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 100)
            std::cout << "FAIL: the test of the running program failed\n";
        else
            std::cout << "FAIL: the program ended with status " << status << ", not with code 0\n";
        return 1;
    }
    // The engine's processes end with the program's.
    const QDeadlineTimer deadline(10000);
    QList<qint64> left = testsupport::descendantsOf(::getpid());
    while (!left.isEmpty() && !deadline.hasExpired()) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ::usleep(50000);
        left = testsupport::descendantsOf(::getpid());
    }
    if (!left.isEmpty()) {
        std::cout << "FAIL: " << left.size() << " processes left after the program ended:\n";
        for (qint64 pid : left) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly))
                std::cout << "  " << pid << ' ' << cmdline.readAll().replace('\0', ' ').constData()
                          << '\n';
        }
        return 1;
    }
    std::cout << "PASS: the program ended with code 0 and left no process behind\n";
    return 0;
}

#include "tst_wayland.moc"
