// The window's handlers against recording stand-ins for the four web views.
#include "RecordingWebView.h"
#include "TestSupport.h"

#include "main/Ttolvane.h"
#include "search/SiteTable.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// Drives a window whose web views only record what they are told: each test builds a Fixture,
// finds controls by object name, works them, then compares the shared call log with the lines it
// expects. Opening the window already logs one navigation, so tests that check a later call clear
// the log after their set-up. Which panel shows, what a button says and what a message box said
// are read from the widgets themselves. Pane numbers run from 0 to 3 and index kPanels,
// kSiteButtons and search::kSiteTable alike, so the three must keep one order.
const char* const kPanels[] = {"ebaypanel", "yahoopanel", "bidwaypanel", "amazonpanel"};
// Pane i belongs to Button(i + 2): Button1 starts the search and Button6 goes back, so neither is
// listed.
const char* const kSiteButtons[] = {"Button2", "Button3", "Button4", "Button5"};

struct Fixture {
    // Must stay above window: members are initialised in declaration order, and the factory is
    // given this pointer.
    std::shared_ptr<RecordingWebView::Log> log = std::make_shared<RecordingWebView::Log>();
    Ttolvane window{RecordingWebView::Factory(log)};

    // Matches on type as well as name, so a control of the right name but another class counts as
    // not found. T defaults to QPushButton; other controls need it spelled out.
    template <class T = QPushButton> T* control(const char* name) {
        T* c = window.findChild<T*>(QString::fromLatin1(name));
        // qFatal ends the whole run, so callers can use the result without a null check.
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    // Asks isHidden rather than isVisible, because in a window that was never shown every child
    // reports itself as not visible. The names come out in kPanels order.
    QStringList visiblePanels() {
        QStringList out;
        for (const char* p : kPanels)
            if (!control<QFrame>(p)->isHidden())
                out << QString::fromLatin1(p);
        return out;
    }
};

// Answers the next message box, noting what it said.
struct MessageBoxWatcher {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Stays true after the first box; a second one would overwrite the title, text and icon.
    bool seen = false;
    QTimer timer;
    // Has to exist before the step that raises the box. A modal box holds up the calling test in
    // an event loop of its own, and this timer fires inside that loop.
    MessageBoxWatcher() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // With no modal widget, or one that is not a message box, the cast gives null and this
            // tick does nothing; the timer repeats, so the next tick looks again.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                seen = true;
                box->accept();
            }
        });
        timer.start();
    }
};

// Builds the log line expected for one pane's search. The address comes from search::SearchAddress
// itself, so the tests check which view gets which query, not how an address is put together.
// Panes count from 0 and views from 1: pane 2 gives "CppWebBrowser3 Navigate " and the address.
QString navigation(int pane, const QString& query) {
    // toStdString gives UTF-8, so "Küche" goes in as six bytes for five characters.
    const std::string address =
        search::SearchAddress(search::kSiteTable[pane].site, query.toStdString());
    return QStringLiteral("CppWebBrowser%1 Navigate ").arg(pane + 1) +
           QString::fromStdString(address);
}

} // namespace

class HandlersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startOpensStartPageInEbayPaneOnly() {
        Fixture f;
        // The log is not cleared first, as the navigation made while the window is constructed is
        // the thing under test. Comparing the whole list also rules out a call to another pane.
        QCOMPARE(f.log->calls, QStringList{QStringLiteral("CppWebBrowser1 Navigate ") +
                                           QString::fromLatin1(Ttolvane::kStartPage)});
        QCOMPARE(f.visiblePanels(), QStringList{QStringLiteral("ebaypanel")});
        QVERIFY(f.control<QLineEdit>("Edit1")->text().isEmpty());
        QVERIFY(f.control<QLineEdit>("Edit1")->placeholderText().isEmpty());
    }

    void searchNavigatesEveryPaneInSiteOrder_data() {
        QTest::addColumn<int>("shownPane");
        QTest::addColumn<QString>("query");
        QTest::newRow("from eBay") << 0 << QStringLiteral("brass lamp");
        // Blanks at both ends, and characters that have a meaning of their own in a URL; the query
        // box must still hold them unchanged after the search.
        QTest::newRow("from Yahoo") << 1 << QStringLiteral(" AT&T #1 ");
        QTest::newRow("from BidWay") << 2 << QStringLiteral("Küche");
        QTest::newRow("from Amazon, empty") << 3 << QString();
    }

    void searchNavigatesEveryPaneInSiteOrder() {
        QFETCH(int, shownPane);
        QFETCH(QString, query);
        Fixture f;
        f.control(kSiteButtons[shownPane])->click();
        // Drops the start-up navigation, which would otherwise make five entries instead of four.
        f.log->calls.clear();

        f.control<QLineEdit>("Edit1")->setText(query);
        f.control("Button1")->click();

        // List equality includes order, so the panes must be called 0 to 3 whichever one is shown.
        // The outer parentheses keep the commas of the braces from splitting the macro's
        // arguments.
        QCOMPARE(f.log->calls, (QStringList{navigation(0, query), navigation(1, query),
                                            navigation(2, query), navigation(3, query)}));
        QCOMPARE(f.visiblePanels(), QStringList{QString::fromLatin1(kPanels[shownPane])});
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), query);
    }

    void siteButtonShowsItsPaneOnly_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ebay") << QStringList{"Button3", "Button2"} << "ebaypanel";
        QTest::newRow("Yahoo") << QStringList{"Button3"} << "yahoopanel";
        QTest::newRow("BidWay") << QStringList{"Button4"} << "bidwaypanel";
        QTest::newRow("Amazon") << QStringList{"Button5"} << "amazonpanel";
        QTest::newRow("ebay again") << QStringList{"Button2"} << "ebaypanel";
        QTest::newRow("Yahoo twice") << QStringList{"Button3", "Button3"} << "yahoopanel";
        QTest::newRow("round the four")
            << QStringList{"Button5", "Button4", "Button3", "Button2", "Button4"} << "bidwaypanel";
        // The View menu's next and previous site, round the four.
        QTest::newRow("next site") << QStringList{"NextSite1"} << "yahoopanel";
        QTest::newRow("next site after Amazon")
            << QStringList{"Button5", "NextSite1"} << "ebaypanel";
        QTest::newRow("previous site before eBay") << QStringList{"PreviousSite1"} << "amazonpanel";
        QTest::newRow("previous site") << QStringList{"Button4", "PreviousSite1"} << "yahoopanel";
        QTest::newRow("next, then previous")
            << QStringList{"Button3", "NextSite1", "NextSite1", "PreviousSite1"} << "bidwaypanel";
    }

    void siteButtonShowsItsPaneOnly() {
        QFETCH(QStringList, clicks);
        QFETCH(QString, shown);
        Fixture f;
        f.control<QLineEdit>("Edit1")->setText(QStringLiteral("lamp"));
        f.log->calls.clear();
        for (const QString& name : clicks) {
            if (auto* item = f.window.findChild<QAction*>(name))
                item->trigger();
            else
                f.control(qPrintable(name))->click();
        }
        QCOMPARE(f.visiblePanels(), QStringList{shown});
        // Switching touches no web view and not the query box.
        QCOMPARE(f.log->calls, QStringList());
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QStringLiteral("lamp"));
    }

    void backGoesBackInShownPaneOnly_data() {
        QTest::addColumn<int>("shownPane");
        for (int i = 0; i < 4; ++i)
            QTest::newRow(kPanels[i]) << i;
    }

    void backGoesBackInShownPaneOnly() {
        QFETCH(int, shownPane);
        Fixture f;
        f.control(kSiteButtons[shownPane])->click();
        f.log->calls.clear();
        f.control("Button6")->click();
        QCOMPARE(f.log->calls,
                 QStringList{QStringLiteral("CppWebBrowser%1 GoBack").arg(shownPane + 1)});
    }

    void viewItemsActOnShownPaneOrAllAlike_data() {
        QTest::addColumn<int>("shownPane");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("calls");
        // Expands one call to all four views: all("SetZoom 1") gives "CppWebBrowser1 SetZoom 1" up
        // to "CppWebBrowser4 SetZoom 1".
        const auto all = [](const char* call) {
            QStringList out;
            for (int i = 1; i <= 4; ++i)
                out << QStringLiteral("CppWebBrowser%1 ").arg(i) + QString::fromLatin1(call);
            return out;
        };
        QTest::newRow("Alt+Left is Back, on BidWay")
            << 2 << "BackKey" << QStringList{"CppWebBrowser3 GoBack"};
        QTest::newRow("Reload, on Yahoo") << 1 << "Reload1" << QStringList{"CppWebBrowser2 Reload"};
        QTest::newRow("Stop, on Amazon") << 3 << "Stop1" << QStringList{"CppWebBrowser4 Stop"};
        QTest::newRow("Open in browser, on eBay")
            << 0 << "OpenInBrowser1" << QStringList{"CppWebBrowser1 OpenPageInBrowser"};
        QTest::newRow("Zoom In, every pane") << 2 << "ZoomIn1" << all("SetZoom 1.1");
        QTest::newRow("Zoom Out, every pane") << 0 << "ZoomOut1" << all("SetZoom 0.9");
        // No zoom step comes before this in the fixture, yet the call to each view is still
        // expected.
        QTest::newRow("Actual Size, every pane") << 1 << "ActualSize1" << all("SetZoom 1");
    }

    void viewItemsActOnShownPaneOrAllAlike() {
        QFETCH(int, shownPane);
        QFETCH(QString, item);
        QFETCH(QStringList, calls);
        Fixture f;
        f.control(kSiteButtons[shownPane])->click();
        f.log->calls.clear();
        // A disabled action ignores trigger, so this also needs the item to be enabled.
        f.control<QAction>(qPrintable(item))->trigger();
        QCOMPARE(f.log->calls, calls);
    }

    // The View menu's blocking item follows the shown pane's site as panes switch and pages
    // move, and acts on that pane only.
    void blockingItemFollowsShownPane() {
        Fixture f;
        auto* item = f.control<QAction>("ShowWithoutBlocking1");
        WebView* views[] = {f.window.CppWebBrowser1, f.window.CppWebBrowser2};
        // No page has reported its site yet, so there is nothing for the item to act on.
        QVERIFY(!item->isEnabled());
        static_cast<RecordingWebView*>(views[0])->ReportSite(true);
        QVERIFY(item->isEnabled());
        // The tick is the reverse of the reported flag: blocking on (true) leaves "show without
        // blocking" unticked.
        QVERIFY(!item->isChecked());
        // A hidden pane's page says nothing to the item.
        static_cast<RecordingWebView*>(views[1])->ReportSite(false);
        QVERIFY(!item->isChecked());
        f.log->calls.clear();
        // Goes from unticked to ticked, hence SetBlockingOnSite false.
        item->trigger();
        QCOMPARE(f.log->calls, QStringList{"CppWebBrowser1 SetBlockingOnSite false"});
        QVERIFY(item->isChecked());
        // Pane 2 has reported no site, so the item is disabled again.
        f.control(kSiteButtons[2])->click();
        QVERIFY(!item->isEnabled());
        // Pane 1 reported false while hidden. The report was kept, so the item comes up enabled
        // and ticked, and the next trigger unticks it and sends true.
        f.control(kSiteButtons[1])->click();
        QVERIFY(item->isEnabled());
        QVERIFY(item->isChecked());
        f.log->calls.clear();
        item->trigger();
        QCOMPARE(f.log->calls, QStringList{"CppWebBrowser2 SetBlockingOnSite true"});
        QVERIFY(!item->isChecked());
    }

    void siteButtonShowsItsPanesState_data() {
        QTest::addColumn<int>("site");
        // The state travels through the table as an int, so the enum needs no meta-type; the test
        // casts it back.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("description");
        QTest::newRow("eBay loading")
            << 0 << int(WebView::State::Loading) << "Show the eBay pane (loading)";
        QTest::newRow("Yahoo loaded")
            << 1 << int(WebView::State::Loaded) << "Show the Yahoo auctions pane (loaded)";
        QTest::newRow("BidWay failed")
            << 2 << int(WebView::State::Failed) << "Show the BidWay pane (failed to load)";
        QTest::newRow("Amazon stopped")
            << 3 << int(WebView::State::Stopped) << "Show the Amazon auctions pane (stopped)";
    }

    // A state shows as a changed icon and as words in brackets ending the description, while the
    // caption stays. A closing bracket on another button would mean the state had reached the
    // wrong one.
    void siteButtonShowsItsPanesState() {
        QFETCH(int, site);
        QFETCH(int, state);
        QFETCH(QString, description);
        Fixture f;
        WebView* views[] = {f.window.CppWebBrowser1, f.window.CppWebBrowser2,
                            f.window.CppWebBrowser3, f.window.CppWebBrowser4};
        QPushButton* button = f.control(kSiteButtons[site]);
        const QString caption = button->text();
        const QImage before = button->icon().pixmap(12, 12).toImage();
        static_cast<RecordingWebView*>(views[site])->Report(WebView::State(state));
        QCOMPARE(button->accessibleDescription(), description);
        QCOMPARE(button->text(), caption);
        QVERIFY(button->icon().pixmap(12, 12).toImage() != before);
        // The other buttons say nothing new.
        for (int i = 0; i < 4; ++i)
            if (i != site)
                QVERIFY(!f.control(kSiteButtons[i])->accessibleDescription().endsWith(')'));
    }

    void enterInQueryBoxDoesNotSearch() {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        auto* edit = f.control<QLineEdit>("Edit1");
        edit->setFocus();
        f.log->calls.clear();
        QTest::keyClicks(edit, QStringLiteral("lamp"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Return and the keypad's Enter have separate key codes in Qt, so both are tried.
        QTest::keyClick(edit, Qt::Key_Enter);
        QVERIFY(f.log->calls.isEmpty());
        QCOMPARE(edit->text(), QStringLiteral("lamp"));
    }

    void exceptionInHandlerIsShownAndProgramGoesOn() {
        Fixture f;
        f.window.show();
        // Set only after the window exists, since its constructor navigates too.
        f.log->throwOnNavigate = QStringLiteral("The web view went away.");
        f.log->calls.clear();
        {
            // The inner scope ends the watcher before the second click, so it answers boxes for
            // the failing search only.
            MessageBoxWatcher box;
            f.control("Button1")->click();
            QTRY_VERIFY(box.seen);
            QCOMPARE(box.title, QStringLiteral("Tolvane"));
            QCOMPARE(box.text, QStringLiteral("The web view went away."));
            QCOMPARE(box.icon, QMessageBox::Critical);
        }
        // The handler stopped at the first failure; the window still answers.
        QCOMPARE(f.log->calls.size(), 1);
        f.log->throwOnNavigate.clear();
        f.control("Button1")->click();
        // The log was not cleared in between: the one call that failed plus four from the new
        // search make five.
        QCOMPARE(f.log->calls.size(), 5);
    }

    void failedStartUpIsShownAndReturnsNonZero_data() {
        QTest::addColumn<bool>("standard");
        QTest::newRow("standard exception") << true;
        QTest::newRow("other exception") << false;
    }

    void failedStartUpIsShownAndReturnsNonZero() {
        QFETCH(bool, standard);
        auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
        MessageBoxWatcher box;
        const int code = app->Run([&] {
            if (standard)
                throw std::runtime_error("No display to open a window on.");
            // Not a std::exception, so it carries no message; the box must still come up and the
            // code still be non-zero.
            throw 42;
        });
        QVERIFY(code != 0);
        // Checked without waiting: the box has to be raised and answered before Run returns.
        QVERIFY(box.seen);
        QCOMPARE(box.text,
                 standard ? QStringLiteral("No display to open a window on.") : QString());
    }
};

TOLVANE_TEST_MAIN(HandlersTest)
#include "tst_handlers.moc"
