// The About window and the help contents, from the main window's Help menu.
#include "RecordingWebView.h"
#include "TestSupport.h"

#include "about/TAboutBox.h"
#include "app/HelpViewer.h"
#include "engine/EngineSetup.h"
#include "main/Ttolvane.h"
#include "webview/EngineWebView.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVersionNumber>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

// The application object, noting the help requests it is given.
class HelpRecordingApplication : public TApplication {
public:
    using TApplication::TApplication;
    // Command and data of each request, in the order they came. The list grows over the whole run,
    // so a test that checks it has to clear it first.
    QList<QPair<int, qintptr>> requests;
    // Notes the request before handing it to TApplication, so the help still opens as usual and a
    // test can check both the request and the viewer that answers it.
    bool HelpCommand(int Command, qintptr Data) override {
        requests << qMakePair(Command, Data);
        return TApplication::HelpCommand(Command, Data);
    }
};

class AboutTest : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingWebView::Log> log = std::make_shared<RecordingWebView::Log>();

    // The cast holds only because the main function at the end of the file builds a
    // HelpRecordingApplication as the application object.
    static HelpRecordingApplication* app() {
        return static_cast<HelpRecordingApplication*>(QCoreApplication::instance());
    }
    // Triggers the action directly by its object name, without opening a menu. The name must be
    // that of an action below the main window, as the result of the lookup is used at once.
    static void choose(const char* item) {
        tolvane->findChild<QAction*>(QString::fromLatin1(item))->trigger();
    }
    // Looks the part up by object name at any depth below the About box. A missing part ends the
    // whole run through qFatal, so callers use the pointer without checking it.
    template <class T = QWidget> static T* part(const QString& name) {
        T* p = AboutBox->findChild<T*>(name);
        if (!p)
            qFatal("no %s", qPrintable(name));
        return p;
    }
    // Shows that the main window still takes input: one click on Button1 must add four calls to
    // the log shared with the panes' factory. The log is emptied first so that calls from earlier
    // searches do not count. A failed check returns from this helper only; the calling test is
    // marked as failed but goes on.
    void searchWorks() {
        log->calls.clear();
        QTest::mouseClick(tolvane->findChild<QPushButton*>(QStringLiteral("Button1")),
                          Qt::LeftButton);
        QCOMPARE(log->calls.size(), 4);
    }
    static void showAbout() {
        choose("About1");
        QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
    }

private Q_SLOTS:
    void initTestCase() {
        // The factory gets the same log that searchWorks() reads; with another one the clicks
        // would go uncounted there.
        app()->CreateForm(tolvane, RecordingWebView::Factory(log));
        app()->CreateForm(AboutBox);
        tolvane->show();
        QVERIFY(QTest::qWaitForWindowExposed(tolvane));
        // Making the box must not show it, or the next test would not be seeing its first show.
        QVERIFY(!AboutBox->isVisible());
    }

    void firstShowIsCentredAndNotModal() {
        showAbout();
        const QRect screen = AboutBox->screen()->availableGeometry();
        const QPoint offset = AboutBox->geometry().center() - screen.center();
        // The distances across and down are added: an offset of 1,1 gives 2 and passes, 2,1 gives
        // 3 and fails. The slack leaves room for centres rounded to whole pixels.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        searchWorks();
        QVERIFY(AboutBox->isVisible());
        testsupport::saveScreenshot(AboutBox, QStringLiteral("about-window.png"));
    }

    void window() {
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("About"));
        QCOMPARE(AboutBox->size(), QSize(298, 213));
        // Equal smallest and largest sizes mean the user cannot resize the window.
        QCOMPARE(AboutBox->minimumSize(), AboutBox->maximumSize());
        const Qt::WindowFlags flags = AboutBox->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // The two flags are tested together, so either one alone fails the check.
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(AboutBox->font().family(), QStringLiteral("MS Sans Serif"));
        QVERIFY(!AboutBox->windowIcon().isNull());
        auto* panel = part<QFrame>(QStringLiteral("Panel1"));
        QCOMPARE(panel->frameShape(), QFrame::Box); // lowered outside, raised inside
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        auto* ok = part<QPushButton>(QStringLiteral("OKButton"));
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        // The focus arrives with the window's activation, which the X server may send later.
        QTRY_COMPARE(QApplication::focusWidget(), ok);
    }

    // Positions are relative to each part's own parent, as QWidget::pos() gives them, not to the
    // window.
    void parts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("bounds"); // a width or height of 0: sized to the text
        QTest::addColumn<QString>("text");
        QTest::newRow("Panel1") << "Panel1" << QRect(8, 8, 281, 161) << "";
        QTest::newRow("ProgramIcon") << "ProgramIcon" << QRect(8, 8, 65, 57) << "";
        QTest::newRow("ProductName") << "ProductName" << QRect(88, 16, 0, 0) << "Tolvane";
        QTest::newRow("Version") << "Version" << QRect(88, 40, 0, 0) << "1.0";
        QTest::newRow("Copyright")
            << "Copyright" << QRect(8, 80, 0, 0) << "Copyright © 2026 the Tolvane developers";
        QTest::newRow("Comments") << "Comments" << QRect(8, 104, 134, 0)
                                  << QString::fromUtf8("https://\u200btolvane.example/");
        QTest::newRow("OKButton") << "OKButton" << QRect(111, 180, 75, 25) << "OK";
    }

    void parts() {
        QFETCH(QString, name);
        QFETCH(QRect, bounds);
        QFETCH(QString, text);
        QWidget* w = part(name);
        QCOMPARE(w->pos(), bounds.topLeft());
        // A zero in the table skips the check: for Comments the width must be 134 and the height
        // is free, for Version both are free.
        if (bounds.width())
            QCOMPARE(w->width(), bounds.width());
        if (bounds.height())
            QCOMPARE(w->height(), bounds.height());
        // Only labels are looked at further, so the caption in the OKButton row is not compared
        // here; window() checks it.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!text.isEmpty()) {
                QCOMPARE(label->text(), text);
                // Nothing of the text is cut off.
                QVERIFY(label->height() >= label->heightForWidth(label->width()) ||
                        label->height() >= label->sizeHint().height());
                QVERIFY(label->width() >= label->minimumSizeHint().width());
            } else {
                // A label with no text in the table must hold a picture. Its own size is 61 by 53,
                // and scaled contents makes the label fit it to the room it has.
                QVERIFY(!label->pixmap().isNull());
                QCOMPARE(label->pixmap().size(), QSize(61, 53));
                QVERIFY(label->hasScaledContents());
            }
        }
    }

    void webAddressWrapsInItsWidth() {
        auto* comments = part<QLabel>(QStringLiteral("Comments"));
        QVERIFY(comments->wordWrap());
        // On one line the address would be wider than the label, so the height of two lines
        // checked next can only come from wrapping.
        QVERIFY(comments->fontMetrics().horizontalAdvance(comments->text()) > 134);
        QVERIFY(comments->height() >= 2 * comments->fontMetrics().lineSpacing());
    }

    void aboutAgainOnlyBringsItToFront() {
        // A QPointer turns null when its object is deleted, so the comparison below also fails if
        // the box was destroyed and made anew.
        QPointer<TAboutBox> before = AboutBox;
        tolvane->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), tolvane);
        choose("About1");
        QTRY_COMPARE(QApplication::activeWindow(), AboutBox);
        QCOMPARE(before.data(), AboutBox);
        const auto windows = QApplication::topLevelWidgets();
        // Exactly the main window and the About box are visible; a second About box would make it
        // 3.
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w) { return w->isVisible(); }),
                 2);
    }

    void hidingAndShowingAgain_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "OK";
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("close box") << "close box";
    }

    void hidingAndShowingAgain() {
        QFETCH(QString, how);
        QPointer<TAboutBox> same = AboutBox;
        // Each row leaves the box open for the next one; this covers a row that runs with the box
        // still hidden.
        if (!AboutBox->isVisible())
            showAbout();
        AboutBox->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), AboutBox);
        // Taken from the current place, so each row moves the box a further 40,30 and none can
        // pass on the place left by the one before.
        const QPoint place = AboutBox->pos() + QPoint(40, 30);
        AboutBox->move(place); // the user moved it
        QTRY_COMPARE(AboutBox->pos(), place);

        if (how == QLatin1String("OK"))
            QTest::mouseClick(part<QPushButton>(QStringLiteral("OKButton")), Qt::LeftButton);
        else if (how == QLatin1String("Enter"))
            QTest::keyClick(AboutBox, Qt::Key_Return);
        else
            AboutBox->close(); // what the window system's close box asks for
        QTRY_VERIFY(!AboutBox->isVisible());
        // Closing must only hide the box: had it been deleted, this pointer would be null.
        QVERIFY(same);
        QVERIFY(tolvane->isVisible());

        showAbout();
        QCOMPARE(AboutBox, same.data());
        // The box returns to where the user left it, so centring belongs to the first show alone.
        QTRY_COMPARE(AboutBox->pos(), place);
    }

    // The book's pages say what this run blocks, with which lists, and which engine the panes
    // run.
    void helpSaysThisRunsFacts_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("blocking") << "tolvane-blocking.html"
                                  << QStringList{"Ads, trackers and malware hosts are blocked",
                                                 "EasyList",
                                                 "EasyPrivacy",
                                                 "Online Malicious URL Blocklist",
                                                 "rules",
                                                 "skipped",
                                                 "Show This Site without Blocking"};
        QTest::newRow("engine")
            << "tolvane-security.html"
            << QStringList{QStringLiteral("Qt WebEngine ") + QLatin1String(qWebEngineVersion()),
                           QStringLiteral("Chromium ") + QLatin1String(qWebEngineChromiumVersion()),
                           QStringLiteral("Chromium security patches ") +
                               QLatin1String(qWebEngineChromiumSecurityPatchVersion()),
                           "does not give it security updates",
                           EngineSetup::ScriptsWithoutJit()
                               ? "Scripts without the just-in-time compiler; no WebAssembly"
                               : "Scripts with the just-in-time compiler",
                           // The engines before Qt 6.10 reach the web through the gate.
                           QVersionNumber::fromString(QLatin1String(qWebEngineVersion())) <
                                   QVersionNumber(6, 10)
                               ? "Connections through Tolvane's gate"
                               : "Connections straight from the engine, which asks the filter "
                                 "lists before",
                           QStringLiteral("Sites are told Mozilla/5.0 (X11; Linux x86_64) "
                                          "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/") +
                               QString::fromLatin1(qWebEngineChromiumVersion())
                                   .section(QLatin1Char('.'), 0, 0) +
                               QStringLiteral(".0.0.0 Safari/537.36")};
    }

    void helpSaysThisRunsFacts() {
        QFETCH(QString, page);
        QFETCH(QStringList, says);
        tolvane->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), tolvane);
        choose("Contents1");
        HelpViewer* viewer = app()->Help();
        QVERIFY(viewer);
        viewer->browser()->setSource(QUrl(page));
        // Runs of white space become single spaces, so a phrase is found even where the page
        // breaks it over two lines.
        const QString text = viewer->browser()->toPlainText().simplified();
        for (const QString& said : says)
            QVERIFY2(text.contains(said), qPrintable(said + QStringLiteral(" in ") + text));
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        testsupport::saveScreenshot(viewer,
                                    QStringLiteral("help-%1.png").arg(QTest::currentDataTag()));
        viewer->close();
    }

    void contentsOpensHelpBookAtContentsPage() {
        // Earlier tests open the contents too, and their requests would spoil the exact comparison
        // below.
        app()->requests.clear();
        tolvane->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), tolvane);
        choose("Contents1");
        // Choosing the item must make one request and no more, with command 3 and data 0.
        QCOMPARE(app()->requests, (QList<QPair<int, qintptr>>{qMakePair(3, qintptr(0))}));
        HelpViewer* viewer = app()->Help();
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // Only the file name is compared, so the folder the book is read from does not matter.
        QCOMPARE(viewer->browser()->source().fileName(), QStringLiteral("tolvane.html"));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Tolvane Help"));
        QVERIFY(viewer->browser()->toPlainText().contains(QStringLiteral("Searching")));
        testsupport::saveScreenshot(viewer, QStringLiteral("help-viewer.png"));
        // The book's pages are linked from its contents.
        viewer->browser()->setSource(QUrl(QStringLiteral("tolvane-back.html")));
        QVERIFY(viewer->browser()->toPlainText().contains(QStringLiteral("Back")));
        viewer->close();
    }

    void missingHelpFileIsReportedByTheViewer() {
        // The viewer is to open all the same and name the missing file in its own text. No modal
        // window may appear, so the main window can still search while the message is up.
        tolvane->setProperty("HelpFile", QStringLiteral("no-such-help.html"));
        tolvane->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), tolvane);
        choose("Contents1");
        HelpViewer* viewer = app()->Help();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        const QString said = viewer->browser()->toPlainText();
        QVERIFY2(said.contains(QStringLiteral("no-such-help.html")), qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("could not be found")));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        tolvane->setProperty("HelpFile", QStringLiteral("tolvane.html"));
        searchWorks();
        viewer->close();
    }
};

TOLVANE_TEST_MAIN_WITH(AboutTest, HelpRecordingApplication)
#include "tst_about.moc"
