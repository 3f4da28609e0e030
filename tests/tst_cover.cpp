// The window wholly under another X window: the shown pane's page rests as a hidden one does,
// and wakes once a strip of the window shows again. On the real engine, on an X server.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "main/Ttolvane.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <xcb/xcb.h>

#include <memory>

using testsupport::evaluate;
using testsupport::titleOf;

namespace {
// Another client's window, as another program's would be, over the whole screen.
class Cover {
public:
    Cover() {
        if (xcb_connection_has_error(connection_.get()))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        window_ = xcb_generate_id(connection_.get());
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_.get(), window_);
        xcb_flush(connection_.get());
    }
    bool ok() const { return window_ != 0; }
    void moveTo(int x, int y) {
        const uint32_t at[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             at);
        xcb_flush(connection_.get());
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_{
        xcb_connect(nullptr, nullptr), &xcb_disconnect};
    xcb_window_t window_ = 0;
};

// Counts the page's animation frames and notes each change of its visibility with the count.
const QByteArray kCounting = "<title>counting</title><script>"
                             "window.counted = 0; window.seen = [];"
                             "function tick() { window.counted++; requestAnimationFrame(tick); }"
                             "requestAnimationFrame(tick);"
                             "document.addEventListener('visibilitychange', function () {"
                             "  window.seen.push([document.visibilityState, window.counted]); });"
                             "</script>";
} // namespace

class CoverTest : public RealWindowTest {
    Q_OBJECT

    int counted() { return evaluate(pane(0), QStringLiteral("window.counted")).toInt(); }

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("covering needs an X server");
        QVERIFY(openWindow());
    }

    void cleanupTestCase() { window.reset(); }

    void coveredPaneRestsAndWakes() {
        sites.serveOnce(kHosts[0], kCounting);
        search(QStringLiteral("covered"), Entry::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(0)), QStringLiteral("counting"), 60000);
        const int shownFrom = counted();
        QTRY_VERIFY_WITH_TIMEOUT(counted() > shownFrom + 10, 20000);

        auto cover = std::make_unique<Cover>();
        QVERIFY(cover->ok());
        // The engine hides the page, which then freezes as a hidden pane's does.
        QTRY_VERIFY_WITH_TIMEOUT(!page(0)->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page(0)->lifecycleState(), QWebEnginePage::LifecycleState::Frozen,
                                  10000);
        QVERIFY(!page(1)->isVisible());

        // A strip of the window shows: the page is visible again and draws again.
        const QRect at = window->geometry();
        cover->moveTo(at.x() + 40, 0);
        QTRY_VERIFY_WITH_TIMEOUT(page(0)->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(pane(0), QStringLiteral("document.visibilityState")).toString(),
            QStringLiteral("visible"), 10000);
        const QVariantList seen = evaluate(pane(0), QStringLiteral("window.seen")).toList();
        QCOMPARE(seen.size(), 2);
        const QVariantList hidden = seen[0].toList();
        const QVariantList visible = seen[1].toList();
        QCOMPARE(hidden.value(0).toString(), QStringLiteral("hidden"));
        QCOMPARE(visible.value(0).toString(), QStringLiteral("visible"));
        // No frame while covered, for all the seconds it was.
        QVERIFY2(visible.value(1).toInt() - hidden.value(1).toInt() <= 1,
                 qPrintable(QStringLiteral("%1 frames while covered")
                                .arg(visible.value(1).toInt() - hidden.value(1).toInt())));
        const int uncoveredFrom = counted();
        QTRY_VERIFY_WITH_TIMEOUT(counted() > uncoveredFrom + 10, 20000);
        // The hidden panes stay as they were.
        for (int i = 1; i < 4; ++i)
            QVERIFY(!page(i)->isVisible());

        // Covered again, then the other window goes: it wakes as well.
        cover->moveTo(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!page(0)->isVisible(), 10000);
        cover.reset();
        QTRY_VERIFY_WITH_TIMEOUT(page(0)->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(pane(0), QStringLiteral("document.visibilityState")).toString(),
            QStringLiteral("visible"), 10000);
    }

    // Another pane shown under the cover: its view shows, but to the engine its page stays
    // hidden and frozen, as the covered pane's was.
    void paneShownWhileCoveredStaysHidden() {
        Cover cover;
        QVERIFY(cover.ok());
        QTRY_VERIFY_WITH_TIMEOUT(!page(0)->isVisible(), 10000);
        for (int i : {1, 0}) {
            click(i == 1 ? "Button3" : "Button2");
            QTRY_VERIFY(engine(i)->isVisible());
            QVERIFY(!page(1 - i)->isVisible());
            QVERIFY2(
                !QTest::qWaitFor([&] { return page(i)->isVisible(); }, 3000),
                qPrintable(
                    QStringLiteral("pane %1's page shown to the engine under the cover").arg(i)));
            QTRY_COMPARE_WITH_TIMEOUT(page(i)->lifecycleState(),
                                      QWebEnginePage::LifecycleState::Frozen, 10000);
        }
    }
};

TOLVANE_TEST_MAIN(CoverTest)
#include "tst_cover.moc"
