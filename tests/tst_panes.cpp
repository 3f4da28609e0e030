// Switching panes and Back on the real engine, through the real window, against the fake sites.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "main/Ttolvane.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEngineView>

#include <algorithm>

using testsupport::roundTrip;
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
    // Back, and proof that it started no load in any pane and opened no window.
    void backChangesNothing() {
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (int i = 0; i < 4; ++i)
            spies << std::make_shared<QSignalSpy>(engine(i), &QWebEngineView::loadStarted);
        const QStringList before = urls();
        click("Button6");
        for (int i = 0; i < 4; ++i)
            if (!urlOf(pane(i)).isEmpty())
                QVERIFY(roundTrip(pane(i)));
        for (const auto& spy : spies)
            QCOMPARE(spy->count(), 0);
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
        QVERIFY(roundTrip(pane(1)));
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
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("Yahoo results"), 60000);
        QCOMPARE(urlOf(pane(1)), results);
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
};

TOLVANE_TEST_MAIN(PanesTest)
#include "tst_panes.moc"
