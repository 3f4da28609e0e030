// Ads, trackers and malware hosts on the real engine, through the real window, with the lists
// installed with the program: what reaches the fake sites, what a pane hides and says.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "engine/ContentBlocker.h"
#include "engine/PaneProfile.h"
#include "gate/ProxyGate.h"
#include "updates/ListStore.h"
#include "webview/EnginePage.h"
#include "webview/EngineWebView.h"

#include <QAction>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMenu>
#include <QNetworkProxy>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVersionNumber>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>

#include <unistd.h>

using testsupport::evaluate;
using testsupport::titleOf;

namespace {

// Hosts the lists block, as result pages load them: an ad library and its frame, a tag
// manager, analytics beacons, a social pixel, session replay; and a malware host (URLhaus).
const QByteArray kBlocked[] = {
    "securepubads.g.doubleclick.net", "tpc.googlesyndication.com", "www.googletagmanager.com",
    "www.google-analytics.com",       "www.facebook.com",          "static.hotjar.com"};
const QByteArray kMalware = "wegrowcoaching.com";
// The site's own hosts and paths.
const QByteArray kOwn[] = {"ir.ebaystatic.com", "i.ebayimg.com"};

// Ordinary literals: moc reads raw ones badly.
const QByteArray kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
    "<title>eBay with ads</title>\n"
    "<link rel=\"stylesheet\" href=\"/css/site.css\">\n"
    "<script src=\"//securepubads.g.doubleclick.net/tag/js/gpt.js\"></script>\n"
    "<script src=\"//www.googletagmanager.com/gtm.js?id=GTM-TEST\"></script>\n"
    "<script src=\"//static.hotjar.com/c/hotjar-1.js?sv=6\"></script>\n"
    "<script src=\"//ir.ebaystatic.com/rs/v/app.js\"></script>\n"
    "</head><body style=\"background:#fff0c8\">\n"
    "<h1 id=\"heading\">Results</h1>\n"
    "<div id=\"adslot\" title=\"ADVERTISEMENT\">An advertisement</div>\n"
    "<div id=\"lot\" title=\"Lot\">A brass lamp</div>\n"
    "<img src=\"//i.ebayimg.com/images/g/thumb.jpg\"><img src=\"/img/lot1.png\">\n"
    "<img src=\"//www.facebook.com/tr?id=1&ev=PageView\" width=\"1\" height=\"1\">\n"
    "<iframe id=\"adframe\" "
    "src=\"//tpc.googlesyndication.com/safeframe/1-0-40/html/container.html\"></iframe>\n"
    "<img id=\"adpicture\" src=\"//securepubads.g.doubleclick.net/pagead/banner.png\" "
    "width=\"300\" height=\"250\">\n"
    "<p><a id=\"malware\" href=\"http://wegrowcoaching.com/\">a link a page slipped in</a></p>\n"
    "<script>\n"
    "window.addEventListener('load', function () {\n"
    "  try { navigator.sendBeacon('//www.google-analytics.com/g/collect?v=2&en=page_view'); } "
    "catch (e) {}\n"
    "  fetch('/api/done?' + Date.now()).catch(function () {});\n"
    "});\n"
    "</script>\n"
    "</body></html>\n";

// Rules of this test's own, as a list of uBlock Origin's writes them: an ad library, a tracking
// pixel, an ad's style sheet and its sound, each answered with the stand-in a page expects of it.
const QByteArray kStandInRules =
    "\n||ads.standin.example/gpt.js$script,redirect=googletagservices.com/gpt.js\n"
    "||ads.standin.example/pixel.gif$image,redirect=1x1-transparent.gif\n"
    "||ads.standin.example/ad.css$stylesheet,redirect=noop.css\n"
    "||ads.standin.example/ad.mp3$media,redirect=noop-0.1s.mp3\n";

// A page that asks for a listed host only through its own site's redirect (/to/HOST/...), 24
// times in one way, then /api/done once every one has ended.
QByteArray bouncingPage(const QByteArray& kind) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bouncing</title></head>"
           "<body><script>\n"
           "var kind = '" +
           kind +
           "', left = 24;\n"
           "function done() { if (--left === 0) fetch('/api/done?' + Date.now()); }\n"
           "for (var i = 0; i < 24; ++i) {\n"
           "  var u = '/to/static.hotjar.com/c/x?' + kind + i + '-' + "
           "Date.now();\n"
           "  if (kind === 'fetch') fetch(u).then(done, done);\n"
           "  else if (kind === 'no-cors') fetch(u, {mode: 'no-cors'}).then(done, done);\n"
           "  else if (kind === 'xhr') { var x = new XMLHttpRequest(); x.onloadend = done;\n"
           "    x.open('GET', u); x.send(); }\n"
           "  else if (kind === 'eventsource') { var e = new EventSource(u);\n"
           "    e.onerror = function () { this.close(); done(); }; }\n"
           "  else { var p = new Image(); p.onload = p.onerror = done; p.src = u; }\n"
           "}\n"
           "</script></body></html>\n";
}

} // namespace

class BlockingTest : public RealWindowTest {
    Q_OBJECT

    qsizetype requestsTo(const QByteArray& host) const { return sites.requestsTo(host).size(); }
    bool arrived(const QByteArray& host, const QByteArray& path) const {
        const QList<FakeSites::Request> asked = sites.requestsTo(host);
        return std::any_of(asked.begin(), asked.end(),
                           [&](const FakeSites::Request& r) { return r.target.startsWith(path); });
    }
    // The page, and everything of its own it asks for, once it has loaded.
    void loadAdPage(const QString& query, const QByteArray& page = kPage) {
        sites.clear();
        sites.serveOnce("search.ebay.com", page);
        search(query, Entry::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(0)), QStringLiteral("eBay with ads"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(arrived("search.ebay.com", "/api/done"), 30000);
        QVERIFY(testsupport::answersScript(pane(0)));
    }
    QString bodyText() {
        return evaluate(pane(0), QStringLiteral("document.body.innerText")).toString();
    }
    QString display(const char* id) {
        return evaluate(pane(0), QStringLiteral("getComputedStyle(document.getElementById('%1'))"
                                                ".display")
                                     .arg(QLatin1String(id)))
            .toString();
    }

    // The installed lists with kStandInRules added, in force as a fetched copy would be.
    bool standInRulesInForce = false;
    void useStandInRules() {
        if (standInRulesInForce)
            return;
        ListStore store(ContentBlocker::ListFolders());
        const QString file = QStringLiteral("quick-fixes.min.txt");
        const auto shipped = store.InForce(file);
        QVERIFY(shipped);
        QFile list(shipped->path);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QByteArray text = list.readAll() + kStandInRules;
        QString error;
        const QByteArray hash = ListStore::WriteCopy(store.cacheFolder(), file, text, &error);
        QVERIFY2(!hash.isEmpty(), qPrintable(error));
        ListStore::Memory m;
        m.from = QUrl(QStringLiteral("https://lists.example/quick-fixes.min.txt"));
        m.dated = m.checked = ListStore::Now();
        m.size = text.size();
        m.sha256 = hash;
        store.Remember(file, m);
        QVERIFY(store.Save(&error));
        ContentBlocker* blocker = PaneProfile::Shared()->blocker();
        QSignalSpy replaced(blocker, &ContentBlocker::ListsReplaced);
        blocker->Reload();
        QTRY_COMPARE_WITH_TIMEOUT(replaced.count(), 1, 60000);
        standInRulesInForce = true;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(openWindow()); }
    void cleanupTestCase() { window.reset(); }

    void adsAndTrackersNeverLeave() {
        loadAdPage(QStringLiteral("blocked"));
        for (const QByteArray& host : kOwn)
            QVERIFY2(requestsTo(host) > 0, host.constData());
        QVERIFY(arrived("search.ebay.com", "/css/site.css"));
        QVERIFY(arrived("search.ebay.com", "/img/lot1.png"));
        for (const QByteArray& host : kBlocked)
            QVERIFY2(requestsTo(host) == 0, host.constData());
        // The lists' own rule for the site hides its ad slot, and nothing else.
        QCOMPARE(display("adslot"), QStringLiteral("none"));
        QCOMPARE(display("lot"), QStringLiteral("block"));
        testsupport::saveScreenshot(window.get(), QStringLiteral("blocking-ads-hidden.png"));
    }

    // A host's trailing dot is the same host: no way round the lists, for a page's requests
    // or for the page itself, which keeps its site's hiding rules.
    void trailingDotsGoNowhere() {
        QByteArray dotted = kPage;
        for (const QByteArray& host : kBlocked)
            dotted.replace("//" + host + "/", "//" + host + "./");
        dotted.replace("//i.ebayimg.com/", "//i.ebayimg.com./");
        loadAdPage(QStringLiteral("dotted"), dotted);
        // The site's own host with a dot reaches the site: the dot went out as written.
        const QList<FakeSites::Request> own = sites.requestsTo("i.ebayimg.com");
        QVERIFY(std::any_of(own.begin(), own.end(),
                            [](const FakeSites::Request& r) { return r.trailingDot; }));
        for (const QByteArray& host : kBlocked)
            QVERIFY2(requestsTo(host) == 0, host.constData());
        QCOMPARE(display("adslot"), QStringLiteral("none"));

        // The page itself at "search.ebay.com.": its hiding rules and its ads' rules hold.
        sites.clear();
        sites.serveOnce("search.ebay.com", kPage);
        evaluate(pane(0), QStringLiteral("location.href = 'https://search.ebay.com./sch/dotted'"));
        QTRY_VERIFY_WITH_TIMEOUT(arrived("search.ebay.com", "/api/done"), 60000);
        const QList<FakeSites::Request> page = sites.requestsTo("search.ebay.com");
        QVERIFY(std::any_of(page.begin(), page.end(), [](const FakeSites::Request& r) {
            return r.trailingDot && r.target.startsWith("/sch/dotted");
        }));
        QTRY_COMPARE_WITH_TIMEOUT(display("adslot"), QStringLiteral("none"), 10000);
        QCOMPARE(display("lot"), QStringLiteral("block"));
        for (const QByteArray& host : kBlocked)
            QVERIFY2(requestsTo(host) == 0, host.constData());
    }

    // A refused frame or picture leaves no empty box where it would have been.
    void blockedBoxesTakeNoRoom_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("a frame") << QStringLiteral("adframe");
        QTest::newRow("a picture") << QStringLiteral("adpicture");
    }

    void blockedBoxesTakeNoRoom() {
        QFETCH(QString, id);
        loadAdPage(QStringLiteral("boxes ") + id);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(pane(0), QStringLiteral("document.getElementById('%1').getBoundingClientRect()"
                                             ".height")
                                  .arg(id))
                .toInt(),
            0, 10000);
        // The site's own content keeps its place.
        QVERIFY(evaluate(pane(0), QStringLiteral("document.getElementById('lot').offsetHeight"))
                    .toInt() > 0);
    }

    // A link to a malware host opens the program's own page, which names the list.
    void blockedPageSaysSo() {
        loadAdPage(QStringLiteral("malware"));
        QVERIFY(testsupport::clickElementUntil(pane(0), QStringLiteral("malware"), [&] {
            return evaluate(pane(0), QStringLiteral("document.body.innerText"))
                .toString()
                .contains(QStringLiteral("Tolvane blocked this page"));
        }));
        const QString text =
            evaluate(pane(0), QStringLiteral("document.body.innerText")).toString();
        QVERIFY2(text.contains(QStringLiteral("wegrowcoaching.com")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Online Malicious URL Blocklist")), qPrintable(text));
        QCOMPARE(requestsTo(kMalware), qsizetype(0));
        // Drawn in the page's own grey once the engine has painted it.
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::colourOnScreen(pane(0), QPoint(5, 5)),
                                  QColor(0xf4, 0xf6, 0xf9), 10000);
        testsupport::saveScreenshot(window.get(), QStringLiteral("blocking-blocked-page.png"));

        // The user can still go there, for this run.
        QMenu* menu = testsupport::paneMenuAt(pane(0), QStringLiteral("blocked"));
        QVERIFY(menu);
        QAction* show =
            testsupport::menuItem(menu, QStringLiteral("Show This Site without Blocking"));
        QVERIFY(show);
        show->trigger();
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(kMalware) > 0, 30000);
        PaneProfile::Shared()->blocker()->SetBlockingOn(QUrl(QStringLiteral("http://") + kMalware),
                                                        true);
    }

    // A page that moves itself to a listed host, as the site's script or redirect has it, is
    // not opened either: the pane says so and names the list.
    void pageMovingToListedHostSaysSo_data() {
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("a script's move") << QByteArray("https://wegrowcoaching.com/");
        QTest::newRow("the site's redirect") << QByteArray("/to/wegrowcoaching.com/");
        QTest::newRow("a script's move in plain http") << QByteArray("http://wegrowcoaching.com/");
        QTest::newRow("the site's redirect to plain http")
            << QByteArray("/away/wegrowcoaching.com/1");
        QTest::newRow("a script's move to an ad host")
            << QByteArray("https://securepubads.g.doubleclick.net/pagead/");
        QTest::newRow("the site's redirect to an ad host")
            << QByteArray("/to/securepubads.g.doubleclick.net/pagead/");
    }

    void pageMovingToListedHostSaysSo() {
        QFETCH(QByteArray, to);
        sites.clear();
        sites.serveOnce("search.ebay.com",
                        "<!DOCTYPE html><html><head><title>moving</title></head><body>"
                        "<script>addEventListener('load', function () { location.href = '" +
                            to + "'; });</script></body></html>");
        // This page's notice, not one an earlier page left.
        QSignalSpy notice(qobject_cast<EnginePage*>(page(0)), &EnginePage::NoticeShown);
        search(QStringLiteral("moving ") + QString::fromLatin1(QTest::currentDataTag()),
               Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(notice.count() > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(bodyText().contains(QStringLiteral("Tolvane blocked this page")),
                                 30000);
        const QString text = bodyText();
        const QByteArray host = to.contains("doubleclick") ? kBlocked[0] : kMalware;
        QVERIFY2(text.contains(QString::fromLatin1(host)), qPrintable(text));
        QVERIFY2(text.contains(host == kMalware ? QStringLiteral("Online Malicious URL Blocklist")
                                                : QStringLiteral("EasyList")),
                 qPrintable(text));
        QCOMPARE(requestsTo(host), qsizetype(0));
    }

    // The pane's menu acts on the site it was opened on, even when the page has moved to
    // another before an item is chosen.
    void menuActsOnTheSiteItWasOpenedOn() {
        loadAdPage(QStringLiteral("menu then move"));
        QMenu* menu = testsupport::paneMenuAt(pane(0), QStringLiteral("heading"));
        QVERIFY(menu);
        QAction* show =
            testsupport::menuItem(menu, QStringLiteral("Show This Site without Blocking"));
        QVERIFY(show);
        (void)evaluate(
            pane(0), QStringLiteral("location.href = 'https://search.auctions.yahoo.com/item/7'"));
        QTRY_COMPARE_WITH_TIMEOUT(QUrl(testsupport::urlOf(pane(0))).host(),
                                  QStringLiteral("search.auctions.yahoo.com"), 30000);
        show->trigger();
        menu->close();
        ContentBlocker* blocker = PaneProfile::Shared()->blocker();
        const QUrl ebay(QStringLiteral("https://search.ebay.com/"));
        QVERIFY(!blocker->BlocksOn(ebay));
        QVERIFY(blocker->BlocksOn(QUrl(QStringLiteral("https://search.auctions.yahoo.com/"))));
        blocker->SetBlockingOn(ebay, true);
    }

    // A page that takes the pane's menu away leaves the View menu's item, which acts on the
    // shown pane's site and says how it is.
    void viewMenuUnblocksWhenThePageTakesItsMenu() {
        QByteArray page = kPage;
        page.replace("</body>", "<script>document.addEventListener('contextmenu', function (e) "
                                "{ e.preventDefault(); });</script></body>");
        loadAdPage(QStringLiteral("no menu"), page);
        auto* item = window->findChild<QAction*>(QStringLiteral("ShowWithoutBlocking1"));
        QVERIFY(item);
        auto* view = window->findChild<QMenu*>(QStringLiteral("View1"));
        QVERIFY(view);
        Q_EMIT view->aboutToShow();
        QVERIFY(item->isEnabled());
        QVERIFY(!item->isChecked());

        sites.clear();
        sites.serveOnce("search.ebay.com", page);
        item->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(arrived("search.ebay.com", "/api/done"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("securepubads.g.doubleclick.net") > 0, 30000);
        QVERIFY(item->isChecked());

        // Another pane's site is still blocked; back on this one, blocking again.
        click("Button3");
        QVERIFY(!item->isChecked());
        click("Button2");
        QVERIFY(item->isChecked());
        item->trigger();
        QVERIFY(!item->isChecked());
        // What the page sent while it came as it is may still be on its way (a beacon, in Qt
        // 6.11's engine): the sites are heard out before the count starts again.
        qsizetype heard = -1;
        QElapsedTimer still;
        still.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (sites.requests().size() != heard) {
                    heard = sites.requests().size();
                    still.restart();
                }
                return still.elapsed() > 2000;
            }(),
            30000);
        loadAdPage(QStringLiteral("no menu, blocked again"), page);
        for (const QByteArray& host : kBlocked)
            QVERIFY2(requestsTo(host) == 0, host.constData());
    }

    // From the pane's menu, the site as it comes: after the reload, its ads and trackers arrive.
    void siteShownWithoutBlocking() {
        loadAdPage(QStringLiteral("unblocked"));
        QMenu* menu = testsupport::paneMenuAt(pane(0), QStringLiteral("heading"));
        QVERIFY(menu);
        QAction* show =
            testsupport::menuItem(menu, QStringLiteral("Show This Site without Blocking"));
        QVERIFY(show);
        sites.clear();
        sites.serveOnce("search.ebay.com", kPage);
        show->trigger();
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(arrived("search.ebay.com", "/api/done"), 60000);
        for (const QByteArray& host :
             {QByteArray("securepubads.g.doubleclick.net"), QByteArray("www.googletagmanager.com")})
            QTRY_VERIFY2_WITH_TIMEOUT(requestsTo(host) > 0, host.constData(), 30000);
        QCOMPARE(display("adslot"), QStringLiteral("block"));

        // And back: the menu offers blocking again, and the next load is blocked.
        menu = testsupport::paneMenuAt(pane(0), QStringLiteral("heading"));
        QVERIFY(menu);
        QAction* block =
            testsupport::menuItem(menu, QStringLiteral("Block Ads and Trackers on This Site"));
        QVERIFY(block);
        block->trigger();
        menu->close();
        loadAdPage(QStringLiteral("blocked again"));
        for (const QByteArray& host : kBlocked)
            QVERIFY2(requestsTo(host) == 0, host.constData());
    }

    // The other panes' sites and their own resources go through, as they come.
    void sitesThemselvesAreNotBlocked() {
        sites.clear();
        search(QStringLiteral("own sites"), Entry::Pasted);
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(i)).endsWith(QStringLiteral(" results")), 60000);
        for (const QByteArray& host : kHosts)
            QVERIFY2(requestsTo(host) > 0, host.constData());
    }

    // A site's own address that answers with a redirect to a listed host takes nothing there,
    // in whatever way the page asks, shown or hidden.
    void redirectsToListedHostsGoNowhere_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("paneIndex");
        for (const char* kind : {"fetch", "no-cors", "xhr", "eventsource", "picture"})
            for (int i : {0, 1})
                QTest::newRow(QByteArray(kind + QByteArray(i == 0 ? " shown" : " hidden")))
                    << QByteArray(kind) << i;
    }

    void redirectsToListedHostsGoNowhere() {
        QFETCH(QByteArray, kind);
        QFETCH(int, paneIndex);
        const QByteArray host = kHosts[paneIndex];
        // Earlier tests let requests go to the listed host (shown as a site, or unblocked): the
        // guard refuses it first, and the gate's ways to it close as they would by then.
        ProxyGate* gate = ProxyGate::Instance();
        if (gate) {
            const QString listed = QStringLiteral("static.hotjar.com");
            sites.clear();
            sites.serveOnce(host, "<!DOCTYPE html><title>refused</title>"
                                  "<img src=\"https://static.hotjar.com/c/pixel.gif\">"
                                  "<script>onload = function () { fetch('/api/done'); };</script>");
            search(QStringLiteral("refused first"), Entry::Pasted);
            QTRY_VERIFY_WITH_TIMEOUT(arrived(host, "/api/done"), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(gate->Judge(listed) == ProxyGate::Verdict::Refuse, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(gate->TunnelsTo(listed), 0, 10000);
        }
        sites.clear();
        sites.serveOnce(host, bouncingPage(kind));
        search(QStringLiteral("bouncing ") + QString::fromLatin1(kind), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(host, "/api/done"), 60000);
        QVERIFY(arrived(host, "/to/"));
        // The engines before Qt 6.10 follow a CORS request's redirect before the request guard
        // hears of the new address, and there the gate keeps the way shut.
        QCOMPARE(requestsTo("static.hotjar.com"), qsizetype(0));
    }

    // Where there is a gate, it opens a way to a host only where the guard let a request go,
    // and only for this user's programs.
    void gateOpensOnlyWhereARequestWasLetGo_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("asAnotherUser");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("a site the panes loaded")
            << QByteArray(kHosts[0]) << false << QByteArray("HTTP/1.1 200 ");
        QTest::newRow("a listed host")
            << QByteArray("static.hotjar.com") << false << QByteArray("HTTP/1.1 403 ");
        // The engine connects ahead of its requests: a host no list names is let in at once, a
        // host a list names only once the guard let a request go there.
        QTest::newRow("a host no request went to, named by no list")
            << QByteArray("nothing-asked.example") << false << QByteArray("HTTP/1.1 200 ");
        QTest::newRow("a host no request went to, named by a list")
            << QByteArray("track.adform.net") << false << QByteArray("HTTP/1.1 403 ");
        // The name the program asks for to start the engine's proxy script: it never resolves.
        QTest::newRow("a name under .invalid")
            << QByteArray(ProxyGate::kWarmUpHost) << false << QByteArray("HTTP/1.1 403 ");
        QTest::newRow("another user, a site the panes loaded")
            << QByteArray(kHosts[0]) << true << QByteArray();
    }

    void gateOpensOnlyWhereARequestWasLetGo() {
        QFETCH(QByteArray, host);
        QFETCH(bool, asAnotherUser);
        QFETCH(QByteArray, answer);
        ProxyGate* gate = ProxyGate::Instance();
        if (!gate)
            QSKIP("this engine asks the guard before it follows a redirect: no gate");
        // The shown page asks for the listed host, which the guard refuses.
        sites.clear();
        sites.serveOnce(kHosts[0],
                        "<!DOCTYPE html><title>gated</title>"
                        "<img src=\"https://static.hotjar.com/c/pixel.gif\">"
                        "<script>onload = function () { fetch('/api/done'); };</script>");
        search(QStringLiteral("gate"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(kHosts[0], "/api/done"), 60000);
        const QByteArray ask =
            "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\n\r\n";
        QByteArray got;
        if (asAnotherUser) {
            if (::geteuid() != 0)
                QSKIP("only root can be another user here");
            // The same ask from a shell, as this user and then as nobody.
            const auto fromShell = [&](bool nobody) {
                QStringList command{
                    QStringLiteral("bash"), QStringLiteral("-c"),
                    QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 && "
                                   "printf '%s' \"$1\" >&3 && timeout 10 head -c 12 <&3")
                        .arg(gate->Port()),
                    QStringLiteral("-"), QString::fromLatin1(ask)};
                if (nobody)
                    command = QStringList{QStringLiteral("--reuid=65534"),
                                          QStringLiteral("--regid=65534"),
                                          QStringLiteral("--clear-groups")} +
                              command;
                const QString program = nobody ? QStringLiteral("setpriv") : command.takeFirst();
                QProcess shell;
                shell.start(program, command);
                // The fake sites answer on this thread: its events go on meanwhile.
                return QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 20000)
                           ? shell.readAllStandardOutput()
                           : QByteArray("(no end)");
            };
            const QByteArray mine = fromShell(false);
            QVERIFY2(mine.startsWith("HTTP/1.1 200"), mine.constData());
            got = fromShell(true);
        } else {
            QTcpSocket socket;
            socket.setProxy(QNetworkProxy::NoProxy);
            socket.connectToHost(QHostAddress::LocalHost, gate->Port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(ask);
            QTRY_VERIFY_WITH_TIMEOUT(socket.canReadLine() ||
                                         socket.state() != QAbstractSocket::ConnectedState,
                                     ProxyGate::kWaitMs + 10000);
            got = socket.readAll();
        }
        // Another user's connection is closed unanswered.
        QVERIFY2(answer.isEmpty() ? got.isEmpty() : got.startsWith(answer), got.constData());
    }

    // A way to a host stays open while the guard lets requests go there; once it refuses
    // them, the way is closed as soon as it is idle, so that it carries no refused request.
    void refusedHostsIdleWaysClose() {
        ProxyGate* gate = ProxyGate::Instance();
        if (!gate)
            QSKIP("this engine asks the guard before it follows a redirect: no gate");
        const QByteArray listed = "static.hotjar.com";
        ContentBlocker* blocker = PaneProfile::Shared()->blocker();
        const QUrl site(QStringLiteral("https://") + QString::fromLatin1(kHosts[0]));
        // Unblocked, the site's picture from the listed host goes, and its answer never comes:
        // the way stays open, idle.
        blocker->SetBlockingOn(site, false);
        sites.clear();
        sites.hold(listed);
        sites.serveOnce(kHosts[0], "<!DOCTYPE html><title>held</title>"
                                   "<img src=\"https://static.hotjar.com/held.gif\">");
        search(QStringLiteral("held way"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(listed, "/held.gif"), 60000);
        QVERIFY(gate->TunnelsTo(QString::fromLatin1(listed)) > 0);
        // Blocked again, the same page asks there once more, and is refused.
        blocker->SetBlockingOn(site, true);
        (void)evaluate(pane(0),
                       QStringLiteral("new Image().src = 'https://static.hotjar.com/c/pixel.gif'"));
        QTRY_VERIFY_WITH_TIMEOUT(
            gate->Judge(QString::fromLatin1(listed)) == ProxyGate::Verdict::Refuse, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(gate->TunnelsTo(QString::fromLatin1(listed)), 0, 10000);
        sites.release(listed);
        QVERIFY(!arrived(listed, "/c/pixel.gif"));
    }

    // A plain http connection to the gate carries one request: a second one on it, for
    // another host, would go where the first one's way leads, unjudged.
    void gateCarriesOneRequestAConnection() {
        ProxyGate* gate = ProxyGate::Instance();
        if (!gate)
            QSKIP("this engine asks the guard before it follows a redirect: no gate");
        sites.clear();
        // The first one unanswered, as a site that keeps its connections open would leave it.
        sites.hold(kHosts[0]);
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, gate->Port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray first = "GET http://" + kHosts[0] +
                                 "/item/7 HTTP/1.1\r\nHost: " + kHosts[0] +
                                 "\r\nConnection: keep-alive\r\n\r\n";
        socket.write(first);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(kHosts[0], "/item/7"), 10000);
        socket.write(
            "GET http://track.adform.net/second HTTP/1.1\r\nHost: track.adform.net\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 10000);
        sites.release(kHosts[0]);
        QCOMPARE(requestsTo("track.adform.net"), qsizetype(0));
        for (const FakeSites::Request& r : sites.requests())
            QVERIFY2(r.target != "/second", r.host.constData());
    }

    // Help says what is blocked, with which lists and how many rules.
    void helpNamesTheLists() {
        const QString summary = PaneProfile::Shared()->blocker()->SummaryHtml();
        for (const char* list :
             {"EasyList", "EasyPrivacy", "uBlock filters", "Online Malicious URL Blocklist"})
            QVERIFY2(summary.contains(QLatin1String(list)), list);
        QVERIFY(summary.contains(QStringLiteral("rules")));
    }

    // What the help says of lists it found, or of folders without any, as the user reads it.
    void helpSaysWhatWasRead_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("saysNot");
        QTest::newRow("a title as the list writes it")
            << QByteArray("! Title: Half %1 off, %2 more, 100%\n||ads.example^\n")
            << QStringList{"Half %1 off, %2 more, 100%: 1 rules", "with 1 address rules",
                           "version unknown"}
            << QStringList{};
        // Folders with "<", "&" and a quote in their names, as any folder may have.
        QTest::newRow("no lists: the folders it looked in")
            << QByteArray() << QStringList{"Nothing is blocked now", "{folders}"}
            << QStringList{"</li>", "&lt;", "/usr/share/tolvane"};
    }

    void helpSaysWhatWasRead() {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, says);
        QFETCH(QStringList, saysNot);
        QTemporaryDir root;
        QStringList folders;
        for (const char* name : {"lists <a&b>", "more \"lists\""}) {
            folders << root.filePath(QString::fromUtf8(name));
            QVERIFY(QDir().mkpath(folders.last()));
        }
        if (!list.isEmpty()) {
            QFile file(QDir(folders.last()).filePath(QStringLiteral("easylist.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(list);
        }
        ContentBlocker blocker;
        QSignalSpy ready(&blocker, &ContentBlocker::Ready);
        blocker.Start(folders);
        QTRY_COMPARE(ready.count(), 1);
        QTextDocument shown;
        shown.setHtml(blocker.SummaryHtml());
        const QString text = shown.toPlainText();
        for (const QString& said : says) {
            if (said == QLatin1String("{folders}")) {
                for (const QString& folder : folders)
                    QVERIFY2(text.contains(folder),
                             qPrintable(folder + QStringLiteral(" in ") + text));
                continue;
            }
            QVERIFY2(text.contains(said), qPrintable(said + QStringLiteral(" in ") + text));
        }
        for (const QString& said : saysNot)
            QVERIFY2(!text.contains(said), qPrintable(said + QStringLiteral(" in ") + text));
    }

    // A blocked ad library, pixel, style sheet or sound that a list answers with a stand-in: the ad
    // host hears nothing, and the page's own script that calls the library still runs. A page
    // cannot load a stand-in itself. Last: the list it adds stays in force.
    void standIns_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("an ad library answered by its stub")
            << QByteArray("<script src=\"//ads.standin.example/gpt.js\"></script>\n<script>\n"
                          "window.googletag.cmd.push(function () {});\n"
                          "document.title = typeof googletag.pubads === 'function' ? 'stub' : "
                          "'none';\n</script>")
            << QStringLiteral("stub");
        QTest::newRow("a pixel answered by a transparent one")
            << QByteArray("<img src=\"//ads.standin.example/pixel.gif\" "
                          "onload=\"document.title = 'width ' + this.naturalWidth\" "
                          "onerror=\"document.title = 'refused'\">")
            << QStringLiteral("width 1");
        QTest::newRow("a style sheet answered by an empty one")
            << QByteArray("<link rel=\"stylesheet\" href=\"//ads.standin.example/ad.css\" "
                          "onload=\"document.title = 'styled ' + this.sheet.cssRules.length\" "
                          "onerror=\"document.title = 'refused'\">")
            << QStringLiteral("styled 0");
        QTest::newRow("a sound answered by a silent one")
            << QByteArray("<audio src=\"//ads.standin.example/ad.mp3\" preload=\"auto\" "
                          "onloadedmetadata=\"document.title = 'sound ' + (this.duration < 1)\" "
                          "onerror=\"document.title = 'refused ' + this.error.code\"></audio>")
            << QStringLiteral("sound true");
        QTest::newRow("a page asking for a stand-in itself")
            << QByteArray("<script src=\"tolvane-stand-in:noop.js\" "
                          "onload=\"document.title = 'loaded'\" "
                          "onerror=\"document.title = 'refused'\"></script>")
            << QStringLiteral("refused");
        QTest::newRow("a page fetching a stand-in")
            << QByteArray("<script>fetch('tolvane-stand-in:noop.js').then(function () {\n"
                          "document.title = 'loaded'; }, function () {\n"
                          "document.title = 'refused'; });</script>")
            << QStringLiteral("refused");
    }

    void standIns() {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        useStandInRules();
        sites.clear();
        // Each row's page is marked, so that its outcome, right or wrong, is known at once.
        static int rows = 0;
        const QByteArray mark = QByteArray::number(++rows);
        sites.serveOnce("search.ebay.com", "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                           "<title>stand-ins</title><script>var row = " +
                                               mark + ";</script></head><body>" + body +
                                               "</body></html>");
        search(QString::fromLatin1(QTest::currentDataTag()), Entry::Pasted);
        QString title;
        QTRY_VERIFY_WITH_TIMEOUT(
            (title = evaluate(pane(0), QStringLiteral("window.row === %1 ? document.title : ''")
                                           .arg(QString::fromLatin1(mark)))
                         .toString(),
             !title.isEmpty() && title != QLatin1String("stand-ins")),
            60000);
        QCOMPARE(title, outcome);
        QCOMPARE(requestsTo("ads.standin.example"), qsizetype(0));
    }
};

TOLVANE_TEST_MAIN(BlockingTest)
#include "tst_blocking.moc"
