// Switching panes and Back on the real engine, through the real window, against the fake sites.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "gate/ProxyGate.h"
#include "main/Ttolvane.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVersionNumber>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>

using testsupport::answersScript;
using testsupport::titleOf;
using testsupport::urlOf;

class PanesTest : public RealWindowTest {
    Q_OBJECT

    bool shown(const char* panel) const {
        return window->findChild<QFrame*>(QString::fromLatin1(panel))->isVisible();
    }
    // A site page fills the pane with its own colour once the engine has drawn it.
    QColor onScreen(int i) const {
        return testsupport::colourOnScreen(pane(i),
                                           QPoint(pane(i)->width() / 2, pane(i)->height() - 10));
    }
    // Back, and proof that it started no load in any pane and opened no window. The shown
    // page still answers; a hidden one, frozen, answers nothing, but what Back did to it would
    // show in its engine's signals: a load, another address, or the page woken.
    void backChangesNothing() {
        QStringList moved;
        const QObject listening; // gone, and so disconnected, however the test ends
        const QStringList before = urls();
        for (int i = 0; i < 4; ++i) {
            connect(
                page(i), &QWebEnginePage::loadingChanged, &listening,
                [&moved, i](const QWebEngineLoadingInfo& info) {
                    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                        moved
                            << QStringLiteral("pane %1 loads %2").arg(i).arg(info.url().toString());
                });
            // Qt 6.8's engine may say again where a page is: only another address is a move.
            connect(
                page(i), &QWebEnginePage::urlChanged, &listening,
                [&moved, &before, i](const QUrl& url) {
                    if (url.toString(QUrl::FullyEncoded) != before.value(i))
                        moved << QStringLiteral("pane %1 goes to %2").arg(i).arg(url.toString());
                });
            connect(page(i), &QWebEnginePage::lifecycleStateChanged, &listening,
                    [&moved, i](QWebEnginePage::LifecycleState state) {
                        if (state == QWebEnginePage::LifecycleState::Active)
                            moved << QStringLiteral("pane %1 woken").arg(i);
                    });
        }
        click("Button6");
        for (int i = 0; i < 4; ++i)
            if (pane(i)->isVisible() && !urlOf(pane(i)).isEmpty())
                QVERIFY(answersScript(pane(i)));
        QVERIFY2(!testsupport::waitServing([&] { return !moved.isEmpty(); }, 2000),
                 qPrintable(moved.join(QStringLiteral("; "))));
        QCOMPARE(urls(), before);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        const auto windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w) { return w->isVisible(); }),
                 1);
    }
    QStringList urls() const {
        QStringList out;
        for (int i = 0; i < 4; ++i)
            out << urlOf(pane(i));
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(openWindow()); }

    void cleanupTestCase() { window.reset(); }

    void backRightAfterStartDoesNothing() {
        // Qt 6.8's engine gives the start page's address a moment after its title.
        QTRY_COMPARE(urlOf(pane(0)), QString::fromLatin1(Ttolvane::kStartPage));
        backChangesNothing();
        QCOMPARE(titleOf(pane(0)), QStringLiteral("Tolvane"));
    }

    void backInNeverNavigatedPaneDoesNothing() {
        click("Button3");
        QVERIFY(shown("yahoopanel"));
        backChangesNothing();
        QVERIFY(urlOf(pane(1)).isEmpty());
        click("Button2");
    }

    void switchingShowsLoadedResultsWithoutAsking() {
        search(QStringLiteral("lamp"));
        const QString titles[] = {"eBay results", "Yahoo results", "BidWay results",
                                  "Amazon results"};
        for (int i = 0; i < 4; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(i)), titles[i], 60000);
        QVERIFY(shown("ebaypanel"));
        sites.clear();

        QSignalSpy yahooLoads(engine(1), &QWebEngineView::loadStarted);
        click("Button3");
        QVERIFY(shown("yahoopanel"));
        QVERIFY(!shown("ebaypanel"));
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(1), FakeSites::backgroundOf("search.auctions.yahoo.com"),
                                  10000);
        // Away and back again: still no new load and no request to any site.
        click("Button2");
        click("Button3");
        QVERIFY(answersScript(pane(1)));
        QCOMPARE(yahooLoads.count(), 0);
        QCOMPARE(sites.requests().size(), 0);
    }

    void backAfterFollowingLinkReturnsInShownPaneOnly() {
        const QStringList others = {urlOf(pane(0)), urlOf(pane(2)), urlOf(pane(3))};
        const QString results = urlOf(pane(1));
        QVERIFY(testsupport::clickElementUntil(pane(1), QStringLiteral("item"), [&] {
            return titleOf(pane(1)) == QLatin1String("Yahoo item 1");
        }));

        click("Button6");
        // The address can follow the title a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(
            titleOf(pane(1)) == QLatin1String("Yahoo results") && urlOf(pane(1)) == results, 60000);
        QCOMPARE((QStringList{urlOf(pane(0)), urlOf(pane(2)), urlOf(pane(3))}), others);
        QCOMPARE(titleOf(pane(0)), QStringLiteral("eBay results"));
    }

    void backInPaneWithOneResultPageDoesNothing() {
        click("Button4");
        backChangesNothing();
        QCOMPARE(titleOf(pane(2)), QStringLiteral("BidWay results"));
    }

    void backInEbayPaneReturnsToStartPage() {
        click("Button2");
        click("Button6");
        QTRY_COMPARE_WITH_TIMEOUT(urlOf(pane(0)), QString::fromLatin1(Ttolvane::kStartPage), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(0), QColor(0xf4, 0xf6, 0xf9), 10000);
        QCOMPARE(titleOf(pane(0)), QStringLiteral("Tolvane"));
        QCOMPARE(titleOf(pane(3)), QStringLiteral("Amazon results"));
    }

    void hiddenPaneFinishesLoadingUnseen() {
        sites.clear();
        sites.setDelay("www.amazon.com", 1500);
        QSignalSpy amazonDone(engine(3), &QWebEngineView::loadFinished);
        search(QStringLiteral("clock"));
        QTRY_COMPARE_WITH_TIMEOUT(sites.requestsTo("www.amazon.com").size(), 1, 60000);
        QVERIFY(amazonDone.isEmpty()); // still held back by the site
        QTRY_COMPARE_WITH_TIMEOUT(amazonDone.count(), 1, 60000);
        QVERIFY(!shown("amazonpanel"));
        QVERIFY(urlOf(pane(3)).endsWith(QStringLiteral("clock")));

        QSignalSpy amazonLoads(engine(3), &QWebEngineView::loadStarted);
        click("Button5");
        QVERIFY(shown("amazonpanel"));
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(3), FakeSites::backgroundOf("www.amazon.com"), 10000);
        QCOMPARE(titleOf(pane(3)), QStringLiteral("Amazon results"));
        QCOMPARE(amazonLoads.count(), 0);
        QCOMPARE(sites.requestsTo("www.amazon.com").size(), 1);
        testsupport::saveScreenshot(window.get(), QStringLiteral("amazon-pane.png"));
        sites.setDelay("www.amazon.com", 0);
    }

    void shownPaneLoadsFirst_data() {
        QTest::addColumn<int>("shownPane");
        QTest::addColumn<bool>("slow");
        QTest::newRow("BidWay") << 2 << false;
        QTest::newRow("Amazon, searched last") << 3 << false;
        // A slow site in front holds up none of the others: it answers only once they are in.
        QTest::newRow("Yahoo, slow") << 1 << true;
    }

    void shownPaneLoadsFirst() {
        QFETCH(int, shownPane);
        QFETCH(bool, slow);
        const char* buttons[] = {"Button2", "Button3", "Button4", "Button5"};
        click(buttons[shownPane]);
        sites.clear();
        if (slow)
            sites.hold(kHosts[shownPane]);
        // The pane's load of the row before ends after its address and title are in (Qt 6.8):
        // that end is not this search's.
        QTRY_VERIFY_WITH_TIMEOUT(!page(shownPane)->isLoading(), 30000);
        const QString query = QStringLiteral("order%1").arg(shownPane);
        // Whether the shown pane's page for this search has loaded; a load of the row before
        // can still end meanwhile.
        bool shownLoaded = false;
        const QObject listening;
        connect(page(shownPane), &QWebEnginePage::loadingChanged, &listening,
                [&](const QWebEngineLoadingInfo& info) {
                    shownLoaded |= info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                                   info.url().toString().contains(query);
                });
        QList<int> started;
        for (int i = 0; i < 4; ++i)
            connect(page(i), &QWebEnginePage::loadStarted, &listening,
                    [&started, i] { started << i; });
        search(query);
        const auto pageRequests = [this] {
            QList<QByteArray> hosts;
            for (const auto& r : sites.requests())
                if (!r.target.startsWith("/item/") && !r.target.startsWith("/favicon"))
                    hosts << r.host;
            return hosts;
        };
        QTRY_COMPARE_WITH_TIMEOUT(pageRequests().size(), 4, 60000);
        // Through the proxy gate the four connections race one hop more, a millisecond's
        // worth: there the order is the engine's, as it starts the loads.
        if (ProxyGate::Instance())
            QCOMPARE(started.value(0, -1), shownPane);
        else
            QCOMPARE(pageRequests().first(), kHosts[shownPane]);
        const auto loaded = [&](int i) {
            return urlOf(pane(i)).contains(query) &&
                   titleOf(pane(i)).endsWith(QStringLiteral(" results"));
        };
        for (int i = 0; i < 4; ++i)
            if (i != shownPane)
                QTRY_VERIFY_WITH_TIMEOUT(loaded(i), 60000);
        if (slow) {
            // The hidden panes are in while the shown pane still waits for its site, asked once:
            // neither given up nor asked again.
            const bool waiting = page(shownPane)->isLoading() && !shownLoaded;
            const QList<QByteArray> asked = pageRequests();
            const qsizetype askedShown = asked.count(kHosts[shownPane]);
            sites.release(kHosts[shownPane]);
            QVERIFY(waiting);
            QCOMPARE(askedShown, qsizetype(1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(loaded(shownPane), 60000);
        click("Button2");
    }

    // A site whose page holds many connections open (its hosts take them, then answer
    // nothing) holds up no other pane: neither the other sites' results of the same search
    // nor a link followed in another pane meanwhile.
    void heldConnectionsHoldUpNoOtherPane_data() {
        QTest::addColumn<bool>("holderShown");
        QTest::addColumn<int>("held");
        QTest::newRow("shown, 40 held") << true << 40;
        QTest::newRow("shown, 200 held") << true << 200;
        QTest::newRow("hidden, 40 held") << false << 40;
        QTest::newRow("hidden, 200 held") << false << 200;
    }

    void heldConnectionsHoldUpNoOtherPane() {
        QFETCH(bool, holderShown);
        QFETCH(int, held);
        // Without the gate the engine would go directly, with a pool of its own; here it would
        // go through the fake sites, one proxy, which is the limit this test is about.
        if (!ProxyGate::Instance())
            QSKIP("no gate on this engine: the test's one proxy would be the limit");
        const int holder = 1;
        click(holderShown ? "Button3" : "Button2");
        const QByteArray holding =
            "hold-" + QByteArray::number(held) + (holderShown ? "-shown" : "-hidden") + ".example";
        sites.clear();
        sites.hold(holding);
        // Each fetch at a port of its own: as many of the engine's connection groups, and none
        // of the pictures' that the engine defers for a hidden page.
        sites.serveOnce(kHosts[holder],
                        "<!DOCTYPE html><title>Yahoo results</title><script>for (var i = 0; i < " +
                            QByteArray::number(held) + "; ++i) fetch('https://" + holding +
                            ":' + (20000 + i) + '/p', {mode: 'no-cors'}).catch(function () "
                            "{});</script>");
        const QString query = QStringLiteral("held %1").arg(held);
        search(query, Entry::Pasted);
        const auto holdingNow = [&] { return sites.requestsTo(holding).size(); };
        QTRY_COMPARE_WITH_TIMEOUT(holdingNow(), qsizetype(held), 60000);
        const auto loaded = [&](int i) {
            return urlOf(pane(i)).contains(QStringLiteral("held")) &&
                   titleOf(pane(i)).endsWith(QStringLiteral(" results"));
        };
        // Through a single proxy these waited for as long as the site held its connections.
        for (int i = 0; i < 4; ++i)
            if (i != holder)
                QTRY_VERIFY2_WITH_TIMEOUT(loaded(i), qPrintable(urlOf(pane(i))), 20000);
        click("Button2");
        QVERIFY(testsupport::clickElementUntil(
            pane(0), QStringLiteral("item"),
            [&] { return titleOf(pane(0)) == QLatin1String("eBay item 1"); }, 15000));
        // Still held all along.
        QCOMPARE(holdingNow(), qsizetype(held));
        sites.release(holding);
    }

    void hiddenPaneRestsUntilShown() {
        // A live auction page that asks its site for the latest bids five times a second.
        click("Button2");
        sites.clear();
        sites.serveOnce("search.auctions.yahoo.com",
                        "<!DOCTYPE html><html><head><title>Yahoo results</title></head>"
                        "<body style=\"background:" +
                            FakeSites::backgroundOf("search.auctions.yahoo.com").name().toLatin1() +
                            "\"><p id=bids>bids</p><script>setInterval(function(){"
                            "fetch('/item/bids?'+Date.now()).catch(function(){})},200)</script>"
                            "</body></html>");
        search(QStringLiteral("pocket watch"));
        const auto polls = [this] {
            qsizetype n = 0;
            for (const auto& r : sites.requestsTo("search.auctions.yahoo.com"))
                n += r.target.startsWith("/item/bids");
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(polls() > 0, 60000);
        const int historyBefore = page(1)->history()->count();

        // Hidden, the page soon stops asking: a background tab would still ask once a second.
        QElapsedTimer quiet;
        quiet.start();
        qsizetype seen = polls();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (polls() != seen) {
                    seen = polls();
                    quiet.restart();
                }
                return quiet.elapsed() > 3000;
            }(),
            30000);

        // Shown, it goes on where it was: no new load, the same history, polling again.
        QSignalSpy yahooLoads(engine(1), &QWebEngineView::loadStarted);
        click("Button3");
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(1), FakeSites::backgroundOf("search.auctions.yahoo.com"),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(polls() > seen + 2, 10000);
        QCOMPARE(yahooLoads.count(), 0);
        QCOMPARE(page(1)->history()->count(), historyBefore);
        qsizetype pageLoads = 0;
        for (const auto& r : sites.requestsTo("search.auctions.yahoo.com"))
            pageLoads += !r.target.startsWith("/item/") && !r.target.startsWith("/favicon");
        QCOMPARE(pageLoads, 1);
        QVERIFY(urlOf(pane(1)).contains(QStringLiteral("pocket")));
    }

    // A hidden pane's page is laid out for the size it will show at, as a browser's background
    // tab is: in panels never shown, and after the window changed size. (A page the pane froze
    // meanwhile takes a new size as it wakes.)
    void hiddenPanesLoadAtTheShownSize_data() {
        QTest::addColumn<QSize>("grow");
        QTest::newRow("never shown, larger") << QSize(120, 80);
        QTest::newRow("then smaller") << QSize(-220, -60);
    }
    void hiddenPanesLoadAtTheShownSize() {
        QFETCH(QSize, grow);
        // Qt WebEngine 6.11 tells a hidden view's page 0x0 at its first load, and a new size only
        // at the load after; measured on 6.4 and 6.8, where a hidden view's size reaches its page.
        if (QVersionNumber::fromString(QLatin1String(qWebEngineVersion())) >= QVersionNumber(6, 9))
            QSKIP("this engine gives a hidden view's page no size of the view's");
        if (QByteArray(QTest::currentDataTag()).startsWith("never")) {
            window.reset();
            QVERIFY(openWindow());
        }
        window->resize(window->size() + grow);
        search(QString::fromLatin1(QTest::currentDataTag()));
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(
                titleOf(pane(i)).endsWith(QLatin1String(" results")) &&
                    urlOf(pane(i)).contains(QStringLiteral("smaller")) ==
                        !QByteArray(QTest::currentDataTag()).startsWith("never"),
                60000);
        QVERIFY(shown("ebaypanel"));
        const QSize view = engine(0)->size();
        QVERIFY(!view.isEmpty());
        const QString expected = QStringLiteral("%1x%2").arg(view.width()).arg(view.height());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(
                testsupport::evaluate(pane(i), QStringLiteral("innerWidth + 'x' + innerHeight"))
                    .toString(),
                expected);
    }
};

TOLVANE_TEST_MAIN(PanesTest)
#include "tst_panes.moc"
