// What a user does to the pages, by key and menu, through the real window, on the real engine and
// the fake sites: the page in their own browser, find, zoom, each site's state on its button,
// and the browser's keys for Back, Reload and Stop.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "search/SiteTable.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <array>
#include <csignal>
#include <memory>

using testsupport::titleOf;
using testsupport::urlOf;

namespace {

// A page with three matches of "brass", far below the top, and links of two kinds.
const QByteArray kFindPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
    "<title>Brass things</title></head><body style=\"background:#fff\">"
    "<h1 id=\"heading\">Things for sale</h1>"
    "<p><a id=\"item\" href=\"/item/7\">Item 7</a> <a id=\"mail\" "
    "href=\"mailto:seller@example.com\">"
    "Write to the seller</a></p><div style=\"height:3000px\"></div>"
    "<p>A brass lamp.</p><p>A brass bell.</p><p>A brass key.</p></body></html>";

// A page that takes every key it is given, before anything else of its own sees it, and says
// in its title which it took last, but for the modifiers a user holds down first.
const QByteArray kKeyEaterPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
    "<title>Key eater</title><script>"
    "for (const t of [window, document]) for (const k of ['keydown', 'keypress', 'keyup'])"
    " t.addEventListener(k, e => { e.preventDefault(); e.stopImmediatePropagation();"
    " if (k === 'keydown' && !['Control', 'Shift', 'Alt'].includes(e.key))"
    " document.title = 'ate ' + e.key; }, true);"
    "</script></head><body style=\"background:#fff\"><h1 id=\"heading\">Keys</h1>"
    "<input id=\"field\"></body></html>";

const char* const kSiteButtons[] = {"Button2", "Button3", "Button4", "Button5"};

QByteArray hostOf(const QString& site) {
    static const QHash<QString, QByteArray> hosts = {
        {QStringLiteral("ebay"), "search.ebay.com"},
        {QStringLiteral("yahoo"), "search.auctions.yahoo.com"},
        {QStringLiteral("bidway"), "www.bidway.com"},
        {QStringLiteral("amazon"), "www.amazon.com"}};
    return hosts.value(site);
}

QString resultsTitle(int pane) {
    return QString::fromLatin1(FakeSites::siteName(RealWindowTest::kHosts[pane])) +
           QStringLiteral(" results");
}

} // namespace

class BrowsingTest : public RealWindowTest {
    Q_OBJECT

    testsupport::OpenerStandIn browser;
    QString query;
    std::array<std::unique_ptr<QSignalSpy>, 4> loads;

    int shownPane() const {
        for (int i = 0; i < 4; ++i)
            if (pane(i)->isVisible())
                return i;
        return -1;
    }

    // What the user sees, by kind: the same words the table expects.
    QString look(const QString& what) {
        if (what == QLatin1String("browser"))
            return browser.launched().replace(QLatin1Char('\n'), QStringLiteral("; "));
        if (what == QLatin1String("find")) {
            auto* bar = window->findChild<QWidget*>(QStringLiteral("FindBar"));
            if (!bar->isVisible())
                return QStringLiteral("closed");
            return control<QLineEdit>("FindField")->text() + QStringLiteral(": ") +
                   control<QLabel>("FindResult")->text();
        }
        if (what == QLatin1String("focus")) {
            for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (!w->objectName().isEmpty())
                    return w->objectName();
            return QString();
        }
        if (what == QLatin1String("query"))
            return control<QLineEdit>("Edit1")->text();
        if (what == QLatin1String("shown"))
            return QString::number(shownPane() + 1);
        if (what == QLatin1String("zoom")) {
            // Every pane's own factor, and the size the shown page is drawn at.
            QStringList out;
            for (int i = 0; i < 4; ++i)
                out << QString::number(qRound(page(i)->zoomFactor() * 100));
            const double ratio =
                testsupport::evaluate(pane(shownPane()), QStringLiteral("window.devicePixelRatio"))
                    .toDouble();
            return out.join(QLatin1Char(' ')) + QStringLiteral(" page ") +
                   QString::number(qRound(ratio / window->devicePixelRatio() * 100));
        }
        if (what == QLatin1String("buttons")) {
            // The state a screen reader hears, at the end of each button's description.
            QStringList out;
            for (const char* name : kSiteButtons) {
                const QString d = control(name)->accessibleDescription();
                const qsizetype open = d.lastIndexOf(QLatin1Char('('));
                out << (d.endsWith(QLatin1Char(')')) && open >= 0
                            ? d.mid(open + 1, d.size() - open - 2)
                                  .replace(QLatin1Char(' '), QLatin1Char('_'))
                            : QStringLiteral("-"));
            }
            return out.join(QLatin1Char(' '));
        }
        if (what == QLatin1String("titles")) {
            QStringList out;
            for (int i = 0; i < 4; ++i)
                out << titleOf(pane(i));
            return out.join(QStringLiteral(" | "));
        }
        if (what == QLatin1String("requests")) {
            QStringList out;
            for (const FakeSites::Request& r : sites.requests())
                if (!r.target.startsWith("/favicon"))
                    out << QString::fromLatin1(r.host);
            return out.join(QLatin1Char(' '));
        }
        if (what == QLatin1String("highlighted")) {
            // The engine marks matches in yellow, and the one it is at in orange.
            QWidget* shown = pane(shownPane());
            const QPoint origin = shown->mapTo(window.get(), QPoint(0, 0));
            const QImage picture = window->screen()
                                       ->grabWindow(window->winId(), origin.x(), origin.y(),
                                                    shown->width(), shown->height())
                                       .toImage();
            // Not in the scroll bar, which marks where they are.
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width() - 20; ++x)
                    if (const QRgb p = picture.pixel(x, y) & 0xffffff;
                        p == 0xffff00 || p == 0xff9632)
                        return QStringLiteral("yes");
            return QStringLiteral("no");
        }
        if (what == QLatin1String("colour"))
            return testsupport::colourOnScreen(pane(shownPane()), QPoint(10, 10)).name();
        if (what == QLatin1String("scrolled"))
            return testsupport::evaluate(pane(shownPane()), QStringLiteral("window.scrollY > 0"))
                           .toBool()
                       ? QStringLiteral("yes")
                       : QStringLiteral("no");
        if (what.startsWith(QLatin1String("panemenu:"))) {
            // The pane's own menu on an element: which of its items go to the browser.
            QMenu* menu = testsupport::paneMenuAt(pane(shownPane()), what.mid(9));
            if (!menu)
                return QStringLiteral("no menu");
            QStringList out;
            for (QAction* a : menu->actions())
                if (a->objectName().contains(QLatin1String("InBrowser")))
                    out << a->objectName();
            menu->close();
            return out.join(QLatin1Char(' '));
        }
        return QStringLiteral("?") + what;
    }

    // "{search 2}": the address the last query has at the second site.
    QString expand(QString text) const {
        for (int i = 0; i < 4; ++i)
            text.replace(QStringLiteral("{search %1}").arg(i + 1),
                         QString::fromStdString(search::SearchAddress(search::kSiteTable[i].site,
                                                                      query.toStdString())));
        return text;
    }

    void pressKeys(const QString& keys) {
        const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
        QVERIFY2(!sequence.isEmpty(), qPrintable(keys));
        const QKeyCombination combination = sequence[0];
        QWidget* to = QApplication::focusWidget();
        QVERIFY(to);
        QTest::keyClick(to, combination.key(), combination.keyboardModifiers());
    }

    void turnWheel(int notches) {
        // Over the page, as the engine gets it.
        QWidget* target = engine(shownPane())->focusProxy();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(),
                              QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
    }

    // One step of a row: a thing the user does, or "expect WHAT VALUE" for what they then see.
    void step(const QString& line) {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        const QString arg = rest.section(QLatin1Char(' '), 0, 0);
        if (verb == QLatin1String("search")) {
            query = rest;
            // A search of the same words as the last one loads the same addresses again.
            for (int i = 0; i < 4; ++i)
                loads[i] = std::make_unique<QSignalSpy>(engine(i), &QWebEngineView::loadFinished);
            search(rest, Entry::Pasted);
        } else if (verb == QLatin1String("loaded")) {
            // Every pane shows the page it was sent to: the results, or the page served once.
            const QString& served = rest;
            for (int i = 0; i < 4; ++i) {
                const QString address = QString::fromStdString(
                    search::SearchAddress(search::kSiteTable[i].site, query.toStdString()));
                QTRY_VERIFY_WITH_TIMEOUT((titleOf(pane(i)) == resultsTitle(i) ||
                                          (!served.isEmpty() && titleOf(pane(i)) == served)) &&
                                             urlOf(pane(i)) == address && !loads[i]->isEmpty() &&
                                             !page(i)->isLoading(),
                                         60000);
            }
        } else if (verb == QLatin1String("serve")) {
            sites.serveOnce(hostOf(arg), rest.section(QLatin1Char(' '), 1) == QLatin1String("eater")
                                             ? kKeyEaterPage
                                             : kFindPage);
        } else if (verb == QLatin1String("hold")) {
            sites.hold(hostOf(arg));
        } else if (verb == QLatin1String("release")) {
            sites.release(hostOf(arg));
        } else if (verb == QLatin1String("drop")) {
            sites.setAnswer(hostOf(arg), FakeSites::Answer::Drop);
        } else if (verb == QLatin1String("show")) {
            click(kSiteButtons[arg.toInt() - 1]);
        } else if (verb == QLatin1String("focus")) {
            if (arg == QLatin1String("query")) {
                QTest::mouseClick(control<QLineEdit>("Edit1"), Qt::LeftButton);
            } else {
                // A click into the page, where the keyboard then is.
                QVERIFY(testsupport::clickElement(pane(shownPane()), arg));
                QTRY_VERIFY(engine(shownPane())->isAncestorOf(QApplication::focusWidget()));
            }
        } else if (verb == QLatin1String("follow")) {
            const int shown = shownPane();
            const QString before = titleOf(pane(shown));
            QVERIFY(testsupport::clickElementUntil(pane(shown), arg,
                                                   [&] { return titleOf(pane(shown)) != before; }));
        } else if (verb == QLatin1String("key")) {
            pressKeys(arg);
        } else if (verb == QLatin1String("type")) {
            testsupport::typeInto(QApplication::focusWidget(), rest);
        } else if (verb == QLatin1String("menu")) {
            auto* action = control<QAction>(qPrintable(arg));
            QVERIFY2(action, qPrintable(arg));
            action->trigger();
        } else if (verb == QLatin1String("paneitem")) {
            // The pane's menu on an element, and one of its items.
            QMenu* menu = testsupport::paneMenuAt(pane(shownPane()), arg);
            QVERIFY(menu);
            auto* item = menu->findChild<QAction*>(rest.section(QLatin1Char(' '), 1));
            QVERIFY2(item, qPrintable(rest));
            item->trigger();
            menu->close();
        } else if (verb == QLatin1String("wheel")) {
            turnWheel(arg.toInt());
        } else if (verb == QLatin1String("kill")) {
            const qint64 pid = page(arg.toInt() - 1)->renderProcessPid();
            QVERIFY(pid > 0);
            ::kill(pid_t(pid), SIGKILL);
        } else if (verb == QLatin1String("clear")) {
            sites.clear();
        } else if (verb == QLatin1String("shot")) {
            // What the window has to draw of the last step is on screen first.
            window->repaint();
            testsupport::saveScreenshot(window.get(), arg);
        } else if (verb == QLatin1String("expect")) {
            const QString expected = expand(rest.section(QLatin1Char(' '), 1));
            QTRY_COMPARE_WITH_TIMEOUT(look(arg), expected, 30000);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + line));
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(openWindow()); }

    void cleanupTestCase() { window.reset(); }

    void init() {
        // Each row starts from the eBay pane at its own size, with no find field open.
        sites.reset();
        if (auto* close = control<QToolButton>("FindClose"); close->isVisible())
            close->click();
        control<QAction>("ActualSize1")->trigger();
        click("Button2");
        browser.clear();
        sites.clear();
        // The keys go where the keyboard is, in the window the user works in.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (!QApplication::focusWidget())
            control<QLineEdit>("Edit1")->setFocus();
    }

    // The program's own page at start is no site's: no button says its site has loaded.
    void startPageIsNoSites() {
        QTRY_VERIFY_WITH_TIMEOUT(
            page(0)->url().scheme() == QLatin1String("qrc") && !page(0)->isLoading(), 20000);
        QVERIFY(testsupport::answersScript(pane(0)));
        QCOMPARE(look(QStringLiteral("buttons")), QStringLiteral("- - - -"));
    }

    void whatTheUserSees_data() {
        QTest::addColumn<QStringList>("steps");
        const auto row = [](const char* name, const QStringList& steps) {
            QTest::newRow(name) << steps;
        };

        // The page and its links in the user's own browser: that address as the one argument.
        row("Ctrl+Shift+O: the shown page to the browser",
            {"search lamp", "loaded", "key Ctrl+Shift+O", "expect browser xdg-open [{search 1}]"});
        row("View > Open This Page, with Yahoo shown",
            {"search lamp", "loaded", "show 2", "menu OpenInBrowser1",
             "expect browser xdg-open [{search 2}]"});
        row("pane menu: Open this page in your web browser",
            {"search lamp", "loaded", "paneitem heading openPageInBrowser",
             "expect browser xdg-open [{search 1}]"});
        row("pane menu on a link: Open link in your web browser",
            {"search lamp", "loaded", "paneitem item openLinkInBrowser",
             "expect browser xdg-open [https://search.ebay.com/item/1]"});
        row("pane menu on a mailto link: no browser for it, the page's address for the page",
            {"serve ebay", "search brass", "loaded Brass things",
             "expect panemenu:mail openPageInBrowser", "paneitem mail openPageInBrowser",
             "expect browser xdg-open [{search 1}]"});

        // Find in the shown page.
        row("Ctrl+F, Enter, F3, Shift+Enter, Shift+F3", {"serve ebay",
                                                         "search brass",
                                                         "loaded Brass things",
                                                         "focus heading",
                                                         "key Ctrl+F",
                                                         "expect focus FindField",
                                                         "type brass",
                                                         "expect find brass: 1 of 3",
                                                         "expect scrolled yes",
                                                         "shot find-field.png",
                                                         "key Return",
                                                         "expect find brass: 2 of 3",
                                                         "key F3",
                                                         "expect find brass: 3 of 3",
                                                         "key F3",
                                                         "expect find brass: 1 of 3",
                                                         "key Shift+Return",
                                                         "expect find brass: 3 of 3",
                                                         "key Shift+F3",
                                                         "expect find brass: 2 of 3"});
        row("a word the page does not have",
            {"serve ebay", "search brass", "loaded Brass things", "key Ctrl+F", "type zebra",
             "expect find zebra: not found", "shot find-not-found.png"});
        row("Esc closes find, the keyboard goes back, the query stays",
            {"serve ebay", "search brass", "loaded Brass things", "focus query", "key Ctrl+F",
             "type brass", "expect find brass: 1 of 3", "expect highlighted yes", "key Esc",
             "expect find closed", "expect highlighted no", "expect scrolled yes",
             "shot find-closed.png", "expect focus Edit1", "expect query brass",
             "expect titles Brass things | Yahoo results | BidWay results | Amazon results"});
        row("View > Find in Page, then another pane",
            {"serve ebay", "search brass", "loaded Brass things", "menu Find1", "type brass",
             "expect find brass: 1 of 3", "show 2", "expect find closed"});
        row("find, then Search",
            {"search lamp", "loaded", "key Ctrl+F", "type lamp", "expect find lamp: not found",
             "search bell", "expect find closed"});

        // Zoom: all four panes alike, in a browser's steps.
        row("Ctrl+Plus",
            {"search lamp", "loaded", "key Ctrl++", "expect zoom 110 110 110 110 page 110"});
        row("Ctrl+= twice, in the page", {"search lamp", "loaded", "focus heading", "key Ctrl+=",
                                          "key Ctrl+=", "expect zoom 125 125 125 125 page 125"});
        row("Ctrl+Minus",
            {"search lamp", "loaded", "key Ctrl+-", "expect zoom 90 90 90 90 page 90"});
        row("Ctrl+0 after Ctrl+Plus", {"search lamp", "loaded", "key Ctrl++", "key Ctrl++",
                                       "key Ctrl+0", "expect zoom 100 100 100 100 page 100"});
        row("View > Zoom In, Zoom Out, Zoom In, on BidWay",
            {"search lamp", "loaded", "show 3", "menu ZoomIn1", "menu ZoomOut1", "menu ZoomIn1",
             "expect zoom 110 110 110 110 page 110"});
        row("Ctrl+wheel up, over the page",
            {"search lamp", "loaded", "wheel 1", "expect zoom 110 110 110 110 page 110"});
        row("Ctrl+wheel down twice, on Amazon",
            {"search lamp", "loaded", "show 4", "wheel -2", "expect zoom 80 80 80 80 page 80"});
        row("no further than 200 %",
            {"search lamp", "loaded", "key Ctrl++", "key Ctrl++", "key Ctrl++", "key Ctrl++",
             "key Ctrl++", "key Ctrl++", "key Ctrl++", "wheel 3",
             "expect zoom 200 200 200 200 page 200"});
        row("no smaller than 67 %",
            {"search lamp", "loaded", "wheel -3", "key Ctrl+-", "key Ctrl+-", "key Ctrl+-",
             "expect zoom 67 67 67 67 page 67"});
        row("the zoom holds for a new Search and Back",
            {"search lamp", "loaded", "key Ctrl++", "key Ctrl++", "search bell", "loaded",
             "expect zoom 125 125 125 125 page 125", "expect colour #fff0c8",
             "shot zoomed-panes.png", "show 2", "expect zoom 125 125 125 125 page 125",
             "follow item", "expect zoom 125 125 125 125 page 125", "key Alt+Left",
             "expect titles eBay results | Yahoo results | BidWay results | Amazon results",
             "expect zoom 125 125 125 125 page 125"});

        // Which sites are done, on their buttons.
        row("loading while a site holds back, loaded after, failed when dropped",
            {"hold yahoo", "drop bidway", "search lamp",
             "expect buttons loaded loading failed_to_load loaded", "shot buttons-loading.png",
             "release yahoo", "expect buttons loaded loaded failed_to_load loaded",
             "shot buttons-loaded.png"});
        row("a page whose web process ended",
            {"search lamp", "loaded", "kill 2",
             "expect buttons loaded failed_to_load loaded loaded", "show 2",
             "expect colour #f4f6f9", "shot buttons-stopped-page.png", "key F5",
             "expect buttons loaded loaded loaded loaded"});

        // The browser's keys, on the shown pane only.
        row("Alt+Left: Back in the shown pane only",
            {"search lamp", "loaded", "show 2", "follow item",
             "expect titles eBay results | Yahoo item 1 | BidWay results | Amazon results",
             "key Alt+Left",
             "expect titles eBay results | Yahoo results | BidWay results | Amazon results"});
        row("F5: the shown pane loads again, no other",
            {"search lamp", "loaded", "show 3", "focus heading", "clear", "key F5",
             "expect requests www.bidway.com", "loaded"});
        row("View > Reload on Amazon", {"search lamp", "loaded", "show 4", "clear", "menu Reload1",
                                        "expect requests www.amazon.com"});
        // The site keys, from the query box and from inside a page that takes every key.
        row("Ctrl+1 to Ctrl+4 from the query box",
            {"search lamp", "loaded", "focus query", "key Ctrl+2", "expect shown 2", "key Ctrl+4",
             "expect shown 4", "key Ctrl+3", "expect shown 3", "key Ctrl+1", "expect shown 1",
             "expect focus Edit1", "expect query lamp"});
        row("Ctrl+Tab and Ctrl+PgDown, round to the first",
            {"search lamp", "loaded", "focus query", "key Ctrl+Tab", "expect shown 2",
             "key Ctrl+PgDown", "expect shown 3", "key Ctrl+Tab", "expect shown 4",
             "key Ctrl+PgDown", "expect shown 1", "expect focus Edit1"});
        row("Ctrl+Shift+Tab and Ctrl+PgUp, round to the last",
            {"search lamp", "loaded", "focus query", "key Ctrl+Shift+Tab", "expect shown 4",
             "key Ctrl+PgUp", "expect shown 3", "key Ctrl+Shift+Backtab", "expect shown 2",
             "key Ctrl+PgUp", "expect shown 1", "expect focus Edit1"});
        row("from inside a page that takes every key",
            {"serve ebay eater",
             "search lamp",
             "loaded Key eater",
             "focus heading",
             "key Ctrl+Tab",
             "expect shown 2",
             "expect focus CppWebBrowser2",
             "key Ctrl+Shift+Backtab",
             "expect shown 1",
             "expect focus CppWebBrowser1",
             "key Ctrl+4",
             "expect shown 4",
             "key Ctrl+PgDown",
             "expect shown 1",
             "key Ctrl+PgUp",
             "expect shown 4",
             "key Ctrl+1",
             "expect shown 1",
             "expect titles Key eater | Yahoo results | BidWay results | Amazon results",
             "focus field",
             "key Ctrl+3",
             "expect shown 3",
             "key Ctrl+Shift+Tab",
             "expect shown 2",
             "key Ctrl+1",
             "expect shown 1",
             "expect titles Key eater | Yahoo results | BidWay results | Amazon results",
             "key Ctrl+Q",
             "expect titles ate q | Yahoo results | BidWay results | Amazon results"});
        row("Esc: the shown pane stops loading, no other",
            {"hold bidway", "hold amazon", "search lamp", "show 4",
             "expect buttons loaded loaded loading loading", "key Esc",
             "expect buttons loaded loaded loading stopped", "release bidway",
             "expect buttons loaded loaded loaded stopped"});
    }

    void whatTheUserSees() {
        QFETCH(QStringList, steps);
        for (const QString& s : steps) {
            step(s);
            if (QTest::currentTestFailed()) {
                qWarning("at step: %s", qPrintable(s));
                return;
            }
        }
    }
};

TOLVANE_TEST_MAIN(BrowsingTest)
#include "tst_browsing.moc"
