// Pages travel in TLS, on the real window and engine against the fake sites: what each site
// receives, and what a pane says of a site with no https or with a certificate that does not
// check out.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>

using testsupport::evaluate;
using testsupport::titleOf;
using testsupport::urlOf;

// Searches in a real window whose panes load from fake sites, then checks both ends: the title,
// address and text in a pane, and the requests the sites received. One window serves the whole
// run, opened in initTestCase, while the sites are put back before each row. A pane therefore
// still holds the previous row's page when a row begins, and the waits look for something only the
// new search can bring. Until the last test, plainRequests has to come back empty; that test
// chooses plain http for one host, and the window keeps the choice, so it must stay last.
Q_DECLARE_METATYPE(FakeSites::Tls)

class HttpsTest : public RealWindowTest {
    Q_OBJECT

    // Requests that crossed the network in the clear: any but to this machine's own server.
    QList<FakeSites::Request> plainRequests() const {
        QList<FakeSites::Request> plain;
        for (const auto& r : sites.requests())
            if (!r.secure && r.host != "localhost")
                plain << r;
        return plain;
    }
    // Looks for target anywhere in the request's path and query. It does not look at r.secure, so
    // a match says the site was asked, not that the request was private; the tests pair it with
    // plainRequests or tunnelled for that.
    bool asked(const QByteArray& host, const QByteArray& target) const {
        const auto got = sites.requestsTo(host);
        return std::any_of(got.begin(), got.end(),
                           [&](const auto& r) { return r.target.contains(target); });
    }
    // Reads the text as rendered, without markup. A script result that is not text converts to an
    // empty string, so a wait on this simply tries again.
    QString textOf(int i) {
        return evaluate(pane(i), QStringLiteral("document.body.innerText")).toString();
    }
    // Shows the pane, or another so that it stays hidden.
    void showPane(int i, bool shown) {
        static const char* const buttons[] = {"Button2", "Button3", "Button4", "Button5"};
        // One pane shows at a time, so hiding a pane means showing the next. The remainder wraps
        // the last one round: hiding pane 3 clicks buttons[0], which is Button2.
        click(buttons[shown ? i : (i + 1) % 4]);
    }
    // The colour the pane shows at its lower left, where no text is.
    QColor drawn(int i) {
        // Four pixels in from the left edge and four up from the bottom.
        return testsupport::colourOnScreen(pane(i), QPoint(4, pane(i)->height() - 4));
    }
    // Keyboard focus may sit on a child widget of the engine's view rather than on the view, so
    // descendants count too. With no focus widget at all the answer is false.
    bool focusIn(int i) const {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == engine(i) || engine(i)->isAncestorOf(focus));
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<FakeSites::Tls>();
        // If this fails, Qt Test skips the remaining tests, so they can use the window without
        // checking it.
        QVERIFY(openWindow());
    }
    // Destroys the window while the application object still exists, which widgets need.
    void cleanupTestCase() { window.reset(); }
    // Qt Test calls this before every data row as well as every plain test, so a TLS setting or a
    // recorded request does not carry over. The window is not touched.
    void init() {
        sites.reset();
        sites.clear();
    }

    void searchGoesInTls() {
        search(QStringLiteral("brass lamp"));
        const QString titles[] = {"eBay results", "Yahoo results", "BidWay results",
                                  "Amazon results"};
        for (int i = 0; i < 4; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(i)), titles[i], 60000);
            // Waited for separately, as the title can change before the address does.
            QTRY_VERIFY(urlOf(pane(i)).startsWith(QStringLiteral("https://") + kHosts[i] + '/'));
            QVERIFY(asked(kHosts[i], "brass%20lamp"));
            QVERIFY(sites.tunnelled(kHosts[i]));
        }
        // Comes after all four panes have their results, so that a late request in the clear would
        // be counted.
        QCOMPARE(plainRequests().size(), 0);
    }

    // What a result page asks for in plain http goes in TLS all the same.
    void pagesOwnRequestsGoInTls_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("landing");
        QTest::newRow("a clicked link, and Back")
            << 0
            << QByteArray("<title>links</title><a id=go href=http://www.bidway.com/item/5>lot</a>")
            << "go" << QByteArray("www.bidway.com") << QByteArray("/item/5")
            << "https://www.bidway.com/item/5";
        // A host of two labels is a site's like any other, not this machine's.
        QTest::newRow("a clicked link to a two-label host, and Back")
            << 0 << QByteArray("<title>links</title><a id=go href=http://ebay.com/item/7>lot</a>")
            << "go" << QByteArray("ebay.com") << QByteArray("/item/7") << "https://ebay.com/item/7";
        QTest::newRow("a site's 302 to http, and Back")
            << 0 << QByteArray("<title>links</title><a id=go href=/away/www.amazon.com/6>lot</a>")
            << "go" << QByteArray("www.amazon.com") << QByteArray("/item/6")
            << "https://www.amazon.com/item/6";
        QTest::newRow("a page's own moves, shown")
            << 0
            << QByteArray("<title>links</title><script>setTimeout(() => "
                          "location.href = 'http://search.auctions.yahoo.com/item/3', 0)</script>")
            << QString() << QByteArray("search.auctions.yahoo.com") << QByteArray("/item/3")
            << "https://search.auctions.yahoo.com/item/3";
        // While it loads: once loaded, a hidden page does not move by itself.
        QTest::newRow("a page's own moves, hidden")
            << 1
            << QByteArray("<title>links</title><script>"
                          "location.href = 'http://www.bidway.com/item/3'</script>")
            << QString() << QByteArray("www.bidway.com") << QByteArray("/item/3")
            << "https://www.bidway.com/item/3";
        // The engine blocks a secure page's scripts and frames in plain http outright.
        QTest::newRow("a picture, a script and a frame, shown")
            << 0
            << QByteArray("<title>links</title><img src=http://www.amazon.com/item/pic.gif>"
                          "<script src=http://www.bidway.com/item/s.js></script>"
                          "<iframe src=http://search.auctions.yahoo.com/item/frame></iframe>")
            << QString() << QByteArray("www.amazon.com") << QByteArray("/item/pic.gif")
            << QString();
        QTest::newRow("a picture, a script and a frame, hidden")
            << 2
            << QByteArray("<title>links</title><img src=http://www.amazon.com/item/pic2.gif>"
                          "<script src=http://www.bidway.com/item/s.js></script>"
                          "<iframe src=http://search.auctions.yahoo.com/item/frame></iframe>")
            << QString() << QByteArray("www.amazon.com") << QByteArray("/item/pic2.gif")
            << QString();
    }
    void pagesOwnRequestsGoInTls() {
        QFETCH(int, at);
        QFETCH(QByteArray, page);
        QFETCH(QString, link);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, target);
        QFETCH(QString, landing);
        showPane(0, true);
        sites.serveOnce(kHosts[at], page);
        search(QStringLiteral("links"));
        if (link.isEmpty() && !landing.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(urlOf(pane(at)), landing, 60000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(at)) == QLatin1String("links"), 60000);
            if (!link.isEmpty()) {
                QVERIFY(testsupport::clickElementUntil(pane(0), link,
                                                       [&] { return asked(host, target); }));
                // What the click asked for went in TLS.
                for (const auto& r : plainRequests())
                    QFAIL(qPrintable(QStringLiteral("in the clear: http://") + r.host + r.target));
                QTRY_COMPARE_WITH_TIMEOUT(urlOf(pane(0)), landing, 60000);
                QTRY_VERIFY2(titleOf(pane(0)).endsWith(QLatin1String(" item ") + target.mid(6)),
                             qPrintable(titleOf(pane(0))));
                // Back to the results, which the site sends again.
                click("Button6");
                QTRY_VERIFY_WITH_TIMEOUT(
                    urlOf(pane(0)).startsWith(QStringLiteral("https://search.ebay.com/search/")),
                    60000);
                QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(0)), QStringLiteral("eBay results"), 60000);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(asked(host, target), 60000);
        QCOMPARE(plainRequests().size(), 0);
    }

    // What the panes tell sites they are: Chromium's reduced string for the engine's own Chrome
    // major version, with no Qt WebEngine token.
    void reducedUserAgent_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("told");
        QTest::newRow("Qt 6.4, Debian 12")
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36"
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/102.0.0.0 Safari/537.36";
        QTest::newRow("Qt 6.8")
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "QtWebEngine/6.8.2 Chrome/122.0.6261.171 Safari/537.36"
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/122.0.0.0 Safari/537.36";
        QTest::newRow("an ARM machine, as Chromium names every Linux one")
            << "Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "QtWebEngine/6.11.0 Chrome/134.0.6998.208 Safari/537.36"
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/134.0.0.0 Safari/537.36";
        const QString major =
            QString::fromLatin1(qWebEngineChromiumVersion()).section(QLatin1Char('.'), 0, 0);
        QTest::newRow("no Chrome version in it: the engine's own")
            << "Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2"
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" +
                   major + ".0.0.0 Safari/537.36";
    }
    void reducedUserAgent() {
        QFETCH(QString, engine);
        QFETCH(QString, told);
        QCOMPARE(EngineSetup::ReducedUserAgent(engine), told);
    }

    // The same string in every request's header, in the page's scripts and in the client hints
    // the engine sends with it, from this engine's real Chrome version.
    void sitesSeeTheReducedUserAgent() {
        const QString major =
            QString::fromLatin1(qWebEngineChromiumVersion()).section(QLatin1Char('.'), 0, 0);
        const QByteArray expected =
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" +
            major.toLatin1() + ".0.0.0 Safari/537.36";
        showPane(0, true);
        search(QStringLiteral("agent"));
        for (int i = 0; i < 4; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(i)),
                                      QString::fromLatin1(FakeSites::siteName(kHosts[i])) +
                                          QStringLiteral(" results"),
                                      60000);
        QCOMPARE(evaluate(pane(0), QStringLiteral("navigator.userAgent")).toString(),
                 QString::fromLatin1(expected));
        const QRegularExpression chromium(QStringLiteral("\"Chromium\";v=\"(\\d+)\""));
        for (const auto& r : sites.requests()) {
            QCOMPARE(FakeSites::headerOf(r, "User-Agent"), expected);
            const QByteArray hints = FakeSites::headerOf(r, "Sec-CH-UA");
            QVERIFY2(!r.headers.contains("QtWebEngine"), r.headers.constData());
            if (!hints.isEmpty()) {
                const auto m = chromium.match(QString::fromLatin1(hints));
                QVERIFY2(!m.hasMatch() || m.captured(1) == major, hints.constData());
            }
        }
        const QString brands =
            evaluate(pane(0), QStringLiteral("JSON.stringify(navigator.userAgentData ? "
                                             "navigator.userAgentData.brands : [])"))
                .toString();
        QVERIFY2(!brands.contains(QLatin1String("QtWebEngine")), qPrintable(brands));
    }

    // A site with no https: the pane says so, shown or hidden, and nothing goes in the clear.
    void siteWithoutHttps_data() {
        QTest::addColumn<FakeSites::Tls>("tls");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no tunnel, shown")
            << FakeSites::Tls::None << true << "it refused a connection on the https port";
        QTest::newRow("no tunnel, hidden")
            << FakeSites::Tls::None << false << "it refused a connection on the https port";
        QTest::newRow("not TLS, hidden")
            << FakeSites::Tls::NotTls << false << "it does not speak TLS there";
    }
    void siteWithoutHttps() {
        QFETCH(FakeSites::Tls, tls);
        QFETCH(bool, shown);
        QFETCH(QString, reason);
        sites.setTls(kHosts[3], tls);
        showPane(3, shown);
        search(QString::fromLatin1(QTest::currentDataTag()));
        QWidget* focus = QApplication::focusWidget();
        // The notice for this search, not the last one.
        const QByteArray query =
            QUrl::toPercentEncoding(QString::fromLatin1(QTest::currentDataTag()));
        QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(3)) ==
                                         QLatin1String("No private connection to www.amazon.com") &&
                                     evaluate(pane(3), QStringLiteral("document.body.innerHTML"))
                                         .toString()
                                         .contains(query),
                                 60000);
        const QString text = textOf(3);
        QVERIFY2(text.contains(reason) && text.contains(QStringLiteral("Load it unencrypted")) &&
                     text.contains(QStringLiteral("www.amazon.com alone until Tolvane ends")),
                 qPrintable(text));
        QTRY_VERIFY(control("Button5")->accessibleDescription().contains(QLatin1String("failed")));
        QVERIFY(sites.requestsTo(kHosts[3]).isEmpty());
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(i)).endsWith(QLatin1String(" results")), 60000);
        if (shown)
            testsupport::saveScreenshot(window.get(), QStringLiteral("no-private-connection.png"));
        if (!shown) {
            QCOMPARE(QApplication::focusWidget(), focus);
            QVERIFY(!focusIn(3));
        }
        QCOMPARE(plainRequests().size(), 0);
    }

    // A certificate that does not check out is refused, in words, and never a way to plain http.
    void certificateRefused_data() {
        QTest::addColumn<FakeSites::Tls>("tls");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("reason");
        QTest::newRow("expired, shown")
            << FakeSites::Tls::Expired << true << "expired on 1 February 2025";
        QTest::newRow("for another host, hidden")
            << FakeSites::Tls::WrongHost << false << "was issued for another host";
        QTest::newRow("an authority nobody trusts, shown")
            << FakeSites::Tls::Untrusted << true
            << "was not issued by an authority this system trusts";
        QTest::newRow("self-signed, hidden")
            << FakeSites::Tls::SelfSigned << false << "is self-signed";
    }
    void certificateRefused() {
        QFETCH(FakeSites::Tls, tls);
        QFETCH(bool, shown);
        QFETCH(QString, reason);
        sites.setTls(kHosts[1], tls);
        showPane(1, shown);
        const QString query = QString::fromLatin1(QTest::currentDataTag()).section(',', 0, 0);
        search(query);
        // The notice, or a request that came through the tunnel: a certificate waved through
        // fails at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            (titleOf(pane(1)) ==
                 QLatin1String("search.auctions.yahoo.com's certificate is not valid") &&
             textOf(1).contains(query)) ||
                !sites.requestsTo(kHosts[1]).isEmpty(),
            60000);
        for (const auto& r : sites.requestsTo(kHosts[1]))
            QFAIL(qPrintable(QStringLiteral("the certificate was taken: the site was asked for ") +
                             r.target + QStringLiteral(", the pane shows \"") + titleOf(pane(1)) +
                             QLatin1Char('"')));
        const QString text = textOf(1);
        QVERIFY2(text.contains(reason), qPrintable(text));
        if (shown) {
            QTRY_COMPARE_WITH_TIMEOUT(drawn(1), QColor(0xf4, 0xf6, 0xf9), 20000);
            testsupport::saveScreenshot(window.get(),
                                        QStringLiteral("certificate-%1.png").arg(int(tls)));
        }
        QVERIFY(!text.contains(QStringLiteral("Load it unencrypted")));
        QVERIFY(sites.tunnelled(kHosts[1]));
        QVERIFY(sites.requestsTo(kHosts[1]).isEmpty());
        QCOMPARE(plainRequests().size(), 0);
    }

    // "Load it unencrypted" is for the one host the notice names: the site's other hosts stay
    // private, in the same pane, in another one and in the next Search, and say so themselves
    // if they have no https either.
    void plainIsForOneHostOnly_data() {
        QTest::addColumn<QByteArray>("plainHost");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("landing");
        QTest::newRow("a sibling host, in the same pane")
            << QByteArray("plain1.ebay.com") << 0 << "http://www.ebay.com/item/8"
            << "eBay item 8"
            << "https://www.ebay.com/item/8";
        QTest::newRow("a sibling host with no https either")
            << QByteArray("plain2.ebay.com") << 0 << "http://nohttps.ebay.com/item/9"
            << "No private connection to nohttps.ebay.com" << QString();
        QTest::newRow("a sibling host, in another pane")
            << QByteArray("plain3.ebay.com") << 1 << "http://www.ebay.com/item/10"
            << "eBay item 10"
            << "https://www.ebay.com/item/10";
        QTest::newRow("the next Search")
            << QByteArray("plain4.ebay.com") << 0 << QString() << "eBay results" << QString();
    }
    void plainIsForOneHostOnly() {
        QFETCH(QByteArray, plainHost);
        QFETCH(int, at);
        QFETCH(QString, next);
        QFETCH(QString, title);
        QFETCH(QString, landing);
        const QString plainPage = QStringLiteral("http://%1/page").arg(QLatin1String(plainHost));
        sites.setTls(plainHost, FakeSites::Tls::None);
        sites.setTls("nohttps.ebay.com", FakeSites::Tls::None);
        sites.serveOnce(kHosts[0], "<title>links</title><a id=go href=" + plainPage.toLatin1() +
                                       ">elsewhere</a>");
        sites.serveOnce(plainHost,
                        "<title>plain</title><a id=go href=" + next.toLatin1() + ">sibling</a>");
        showPane(0, true);
        search(QStringLiteral("one host"));
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(0)), QStringLiteral("links"), 60000);
        const QString notice = QStringLiteral("No private connection to ") + plainHost;
        QVERIFY(testsupport::clickElementUntil(pane(0), QStringLiteral("go"),
                                               [&] { return titleOf(pane(0)) == notice; }));
        const QString text = textOf(0);
        QVERIFY2(text.contains(plainHost + " alone until Tolvane ends") &&
                     text.contains(QStringLiteral("other hosts stay private")),
                 qPrintable(text));
        if (QTest::currentDataTag() == QByteArray("a sibling host, in the same pane")) {
            QTRY_COMPARE_WITH_TIMEOUT(drawn(0), QColor(0xf4, 0xf6, 0xf9), 20000);
            testsupport::saveScreenshot(window.get(), QStringLiteral("no-private-one-host.png"));
        }
        QVERIFY(testsupport::clickElementUntil(pane(0), QStringLiteral("load-plain"), [&] {
            return titleOf(pane(0)) == QLatin1String("plain");
        }));
        QTRY_COMPARE(urlOf(pane(0)), plainPage);
        QVERIFY(asked(plainHost, "/page"));

        if (next.isEmpty()) {
            search(QStringLiteral("next search"));
            QTRY_VERIFY_WITH_TIMEOUT(asked(kHosts[0], "next%20search"), 60000);
            QTRY_VERIFY(urlOf(pane(0)).startsWith(QStringLiteral("https://search.ebay.com/")));
        } else if (at == 0) {
            QVERIFY(testsupport::clickElementUntil(pane(0), QStringLiteral("go"),
                                                   [&] { return titleOf(pane(0)) == title; }));
        } else {
            showPane(at, true);
            QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(at)).endsWith(QLatin1String(" results")), 60000);
            (void)evaluate(pane(at), QStringLiteral("location.href = '%1'").arg(next));
        }
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(at)), title, 60000);
        if (!landing.isEmpty())
            QTRY_COMPARE(urlOf(pane(at)), landing);
        QVERIFY(sites.requestsTo("nohttps.ebay.com").isEmpty());
        for (const auto& r : plainRequests())
            QCOMPARE(r.host, plainHost);
    }

    // Last: the choice holds for the rest of the run.
    void loadUnencryptedWhenChosen() {
        sites.setTls(kHosts[2], FakeSites::Tls::None);
        showPane(2, true);
        search(QStringLiteral("plain lamp"));
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(2)),
                                  QStringLiteral("No private connection to www.bidway.com"), 60000);
        // Checked before the click, to show that plain http starts with the user's choice and not
        // earlier.
        QVERIFY(sites.requestsTo(kHosts[2]).isEmpty());
        // Clicks the notice's own control and goes on once the results have replaced the notice.
        QVERIFY(testsupport::clickElementUntil(pane(2), QStringLiteral("load-plain"), [&] {
            return titleOf(pane(2)) == QLatin1String("BidWay results");
        }));
        // The engine may tell the title before the address.
        QTRY_VERIFY2(urlOf(pane(2)).startsWith(QStringLiteral("http://www.bidway.com/")),
                     qPrintable(urlOf(pane(2))));
        QVERIFY(asked(kHosts[2], "plain%20lamp"));
        QTRY_VERIFY(control("Button4")->accessibleDescription().endsWith(
            QLatin1String("(loaded, not private)")));

        // Waits for the site's own background to be on screen, so the picture shows the results
        // and not the notice.
        QTRY_COMPARE_WITH_TIMEOUT(drawn(2), FakeSites::backgroundOf(kHosts[2]), 20000);
        testsupport::saveScreenshot(window.get(), QStringLiteral("loaded-not-private.png"));

        // The next Search goes there unencrypted at once; the other sites stay private.
        sites.clear();
        search(QStringLiteral("again"));
        // The pane is already titled "BidWay results" from the first search, so the new query's
        // arrival at the site is what proves the second one ran.
        QTRY_VERIFY_WITH_TIMEOUT(asked(kHosts[2], "search_text=again"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(2)), QStringLiteral("BidWay results"), 60000);
        // With the choice made, the window goes straight to plain http and does not try a tunnel
        // first.
        QVERIFY(!sites.tunnelled(kHosts[2]));
        for (int i : {0, 1, 3}) {
            QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(i)).endsWith(QLatin1String(" results")), 60000);
            QVERIFY(!asked(kHosts[i], "") || sites.tunnelled(kHosts[i]));
        }
        // Plain requests are expected here, but each must be to the one host the user chose.
        for (const auto& r : plainRequests())
            QCOMPARE(r.host, kHosts[2]);
    }
};

TOLVANE_TEST_MAIN(HttpsTest)
#include "tst_https.moc"
