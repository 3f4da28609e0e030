// The real window on the real engine against the fake auction sites.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "main/Ttolvane.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEngineView>

#include <algorithm>

using testsupport::titleOf;
using testsupport::urlOf;

class EndToEndTest : public RealWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(openWindow()); }

    void cleanupTestCase() { window.reset(); }

    void startShowsStartPageAndAsksNoSite() {
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(0)), QStringLiteral("Tolvane"), 60000);
        // Qt 6.8 reports a page's address a moment after its title.
        QTRY_COMPARE(urlOf(pane(0)), QString::fromLatin1(Ttolvane::kStartPage));
        for (int i = 1; i < 4; ++i)
            QVERIFY(urlOf(pane(i)).isEmpty());
        QVERIFY(sites.requests().isEmpty());
    }

    void searchAsksEachSiteOnceWithItsAddress() {
        sites.clear();
        search(QStringLiteral(" AT&T C# 50%+Küche "));
        const QString titles[] = {"eBay results", "Yahoo results", "BidWay results",
                                  "Amazon results"};
        for (int i = 0; i < 4; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(i)), titles[i], 60000);

        const QByteArray q = "%20AT%26T%20C%23%2050%25%2BK%C3%BCche%20";
        const QByteArray expected[] = {
            "/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com%2Fws%2F&krd=1&from=R8"
            "&MfcISAPICommand=GetResult&ht=1&SortProperty=MetaEndSort&query=" +
                q,
            "/search/auc?alocale=0us&p=" + q + "&auccat=",
            "/index.php?page=search_words&user_id=0&search_text=" + q +
                "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10",
            "/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01" + q,
        };
        QCOMPARE(sites.requests().size(), 4);
        for (int i = 0; i < 4; ++i) {
            const auto got = sites.requestsTo(kHosts[i]);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].method, QByteArray("GET"));
            QCOMPARE(got[0].target, expected[i]);
        }
        // The pane that was shown is still the one shown.
        QVERIFY(control<QFrame>("ebaypanel")->isVisible());
        QVERIFY(!control<QFrame>("yahoopanel")->isVisible());
    }

    void linkAskingForNewWindowOpensInSamePane() {
        QVERIFY(testsupport::clickElementUntil(pane(0), QStringLiteral("popup"), [&] {
            return titleOf(pane(0)) == QLatin1String("eBay item 2");
        }));
        QTRY_VERIFY(urlOf(pane(0)).endsWith(QStringLiteral("/item/2")));
        const auto windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w) { return w->isVisible(); }),
                 1);
    }

    void exitClosesTheWindow() {
        control<QAction>("Exit1")->trigger();
        QTRY_VERIFY(!window->isVisible());
    }
};

TOLVANE_TEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
