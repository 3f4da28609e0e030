// The main window as the user sees it: geometry, captions, menu and tab order, on the real engine.
#include "TestSupport.h"

#include "app/EngineViews.h"
#include "main/Ttolvane.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {
// Looks through all levels below the window, and the type must match as well as the name. A miss
// ends the whole test program through qFatal, so callers use the result without a null check.
template <class T = QWidget> T* control(QWidget* window, const QString& name) {
    T* c = window->findChild<T*>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}
} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Ttolvane> window;

private Q_SLOTS:
    void initTestCase() {
        window = std::make_unique<Ttolvane>(EngineViews::Factory());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::titleOf(window->CppWebBrowser1),
                                  QStringLiteral("Tolvane"), 20000);
    }

    // Destroys the window while the test run is still going, rather than leaving it to the
    // destruction of the test object.
    void cleanupTestCase() { window.reset(); }

    void windowProperties() {
        QCOMPARE(window->objectName(), QStringLiteral("tolvane"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tolvane"));
        QCOMPARE(window->pos(), QPoint(47, 123));
        // The height is the sum of the three strips in controls_data: 33 for Panel1, 24 for Panel2
        // and 321 for ebaypanel make 378. A change to one of them has to be made in both places.
        QCOMPARE(window->centralWidget()->size(), QSize(753, 378));
        QCOMPARE(window->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(window->font().pointSize(), 8);
        QVERIFY(!window->windowIcon().isNull());
        // QIcon may hand back a smaller pixmap than asked for but does not enlarge one, so the
        // exact size shows that a picture of at least 32 pixels is there.
        QCOMPARE(window->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
    }

    void startPageIsOnScreen() {
        // The start page's own background fills the middle of the eBay pane once drawn.
        QWidget* pane = window->CppWebBrowser1;
        // Reads a single pixel from the screen, halfway across the pane and 20 pixels below its
        // top. grabWindow takes coordinates relative to the window, hence the mapTo from the
        // pane's own.
        const auto middle = [&] {
            const QPoint at = pane->mapTo(window.get(), QPoint(pane->width() / 2, 20));
            return window->screen()
                ->grabWindow(window->winId(), at.x(), at.y(), 1, 1)
                .toImage()
                .pixelColor(0, 0);
        };
        // The title awaited in initTestCase can be set before the page is painted, so the pixel is
        // read again until it has the colour or 20 seconds are over.
        QTRY_COMPARE_WITH_TIMEOUT(middle(), QColor(0xf4, 0xf6, 0xf9), 20000);
        testsupport::saveScreenshot(window.get(), QStringLiteral("main-window.png"));
    }

    // Bounds are relative to the parent in the second column. The web view sits one pixel inside
    // ebaypanel on each side, which makes 753 x 321 into 751 x 319 at (1, 1). ebaypanel itself
    // starts at 57, below the 33 and 24 of the two strips.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Panel1") << "Panel1"
                                << "ClientArea" << QRect(0, 0, 753, 33) << "";
        QTest::newRow("Edit1") << "Edit1"
                               << "Panel1" << QRect(16, 8, 121, 21) << "";
        QTest::newRow("Button1") << "Button1"
                                 << "Panel1" << QRect(144, 8, 75, 25) << "Search";
        QTest::newRow("Button2") << "Button2"
                                 << "Panel1" << QRect(288, 8, 75, 25) << "ebay";
        QTest::newRow("Button3") << "Button3"
                                 << "Panel1" << QRect(368, 8, 75, 25) << "Yahoo";
        QTest::newRow("Button4") << "Button4"
                                 << "Panel1" << QRect(456, 8, 75, 25) << "BidWay";
        QTest::newRow("Button5") << "Button5"
                                 << "Panel1" << QRect(544, 8, 75, 25) << "Amazon";
        QTest::newRow("Panel2") << "Panel2"
                                << "ClientArea" << QRect(0, 33, 753, 24) << "";
        QTest::newRow("Button6") << "Button6"
                                 << "Panel2" << QRect(48, 0, 75, 25) << "Back";
        QTest::newRow("ebaypanel") << "ebaypanel"
                                   << "ClientArea" << QRect(0, 57, 753, 321) << "ebaypanel";
        QTest::newRow("CppWebBrowser1") << "CppWebBrowser1"
                                        << "ebaypanel" << QRect(1, 1, 751, 319) << "";
    }

    // Runs once for each row of controls_data. The caption is compared for buttons and frames
    // only; Edit1 is neither, so its empty caption is a mere filler.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, bounds);
        QFETCH(QString, caption);
        QWidget* c = control(window.get(), name);
        QCOMPARE(c->parentWidget()->objectName(), parent);
        QCOMPARE(c->geometry(), bounds);
        QVERIFY(c->isVisible());
        if (auto* button = qobject_cast<QPushButton*>(c)) {
            QCOMPARE(button->text(), caption);
            QVERIFY(!button->isDefault());
        } else if (auto* panel = qobject_cast<QFrame*>(c)) {
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->lineWidth(), 1);
            // Direct children only, so that a label deeper inside, such as one within the web
            // view, is not taken for the panel's caption. A panel without a label counts as having
            // an empty caption.
            const auto* label = panel->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            QCOMPARE(label ? label->text() : QString(), caption);
            if (label) // under the web view, out of sight
                QVERIFY(!label->isVisible());
        }
    }

    void sitePanelsAreStackedWithOnlyEbayShown() {
        for (const char* name : {"yahoopanel", "bidwaypanel", "amazonpanel"}) {
            auto* panel = control<QFrame>(window.get(), QString::fromLatin1(name));
            // isHidden() is true only if the panel itself was hidden; !isVisible() would also pass
            // because of a hidden parent.
            QVERIFY(panel->isHidden());
            QCOMPARE(panel->parentWidget(), window->centralWidget());
        }
        // The web views of the hidden panes exist and have loaded nothing.
        for (WebView* view :
             {window->CppWebBrowser2, window->CppWebBrowser3, window->CppWebBrowser4})
            QVERIFY(testsupport::urlOf(view).isEmpty());
    }

    void menu() {
        auto* bar = window->menuBar();
        QCOMPARE(bar->objectName(), QStringLiteral("MainMenu1"));
        QStringList top;
        for (QAction* a : bar->actions())
            top << a->text();
        QCOMPARE(top, (QStringList{QStringLiteral("File"), QStringLiteral("&View"),
                                   QStringLiteral("&Help")}));
        const auto items = [&](const char* menu) {
            QStringList out;
            for (QAction* a : control<QMenu>(window.get(), QString::fromLatin1(menu))->actions())
                out << a->objectName() + QLatin1Char('=') + a->text();
            return out;
        };
        QCOMPARE(items("File1"), QStringList{QStringLiteral("Exit1=E&xit")});
        QCOMPARE(items("Help1"), (QStringList{"About1=&About", "Contents1=&Contents", "=",
                                              "UpdateLists1=&Update Filter Lists Now"}));
        QCOMPARE(items("View1"),
                 (QStringList{"ZoomIn1=Zoom &In",
                              "ZoomOut1=Zoom &Out",
                              "ActualSize1=&Actual Size",
                              "=",
                              "Find1=&Find in Page...",
                              "FindNext1=Find &Next",
                              "FindPrevious1=Find Pre&vious",
                              "=",
                              "OpenInBrowser1=Open This Page in Your &Web Browser",
                              "ShowWithoutBlocking1=Show This Site without &Blocking",
                              "=",
                              "Reload1=&Reload",
                              "Stop1=&Stop",
                              "=",
                              "ShowEbay1=Show &eBay",
                              "ShowYahoo1=Show &Yahoo",
                              "ShowBidWay1=Show Bi&dWay",
                              "ShowAmazon1=Show A&mazon",
                              "NextSite1=Nex&t Site",
                              "PreviousSite1=&Previous Site"}));
        // The keys the menu shows beside its site items, and the other forms browsers take.
        const auto keys = [&](const char* item) {
            QStringList out;
            for (const QKeySequence& k :
                 control<QAction>(window.get(), QString::fromLatin1(item))->shortcuts())
                out << k.toString(QKeySequence::PortableText);
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(keys("ShowEbay1"), QStringLiteral("Ctrl+1"));
        QCOMPARE(keys("ShowYahoo1"), QStringLiteral("Ctrl+2"));
        QCOMPARE(keys("ShowBidWay1"), QStringLiteral("Ctrl+3"));
        QCOMPARE(keys("ShowAmazon1"), QStringLiteral("Ctrl+4"));
        QCOMPARE(keys("NextSite1"), QStringLiteral("Ctrl+Tab Ctrl+PgDown"));
        QCOMPARE(keys("PreviousSite1"),
                 QStringLiteral("Ctrl+Shift+Tab Ctrl+Shift+Backtab Ctrl+PgUp"));
    }

    void tabOrder() {
        window->activateWindow();
        // Keyboard focus goes to a widget only while its window is active, so without this wait
        // focusWidget() could be null below.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        control(window.get(), QStringLiteral("Edit1"))->setFocus();
        const auto focused = [] {
            // The engine puts focus on a widget of its own inside the pane's view.
            for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (!w->objectName().isEmpty())
                    return w->objectName();
            return QString();
        };
        // Edit1 gets the focus by hand and is the first entry; seven Tab presses then add seven
        // names, eight in all.
        QStringList order{focused()};
        for (int i = 0; i < 7; ++i) {
            // The key goes to whatever has the focus now, so each press carries on from where the
            // last one landed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << focused();
        }
        QCOMPARE(order, (QStringList{"Edit1", "Button1", "Button2", "Button3", "Button4", "Button5",
                                     "Button6", "CppWebBrowser1"}));
    }

    // The extra 200 x 150 pixels must all go to the shown pane: 753 x 321 becomes 953 x 471, and
    // the web view within it 951 x 469. Both strips keep their heights.
    void enlargingGrowsShownPaneOnly() {
        const QSize before = window->size();
        window->resize(before + QSize(200, 150));
        // The new size reaches the layout through events, so the first check polls; those after it
        // can then compare at once.
        QTRY_COMPARE(control(window.get(), QStringLiteral("ebaypanel"))->geometry(),
                     QRect(0, 57, 953, 471));
        QCOMPARE(control(window.get(), QStringLiteral("Panel1"))->height(), 33);
        QCOMPARE(control(window.get(), QStringLiteral("Panel2"))->height(), 24);
        QCOMPARE(window->CppWebBrowser1->geometry(), QRect(1, 1, 951, 469));
        window->resize(before);
    }
};

TOLVANE_TEST_MAIN(WindowTest)
#include "tst_window.moc"
