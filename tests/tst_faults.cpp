// Faults, bad input and load, on the real engine through the real window: each failure stays in
// its pane and the program goes on.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "main/Ttolvane.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <csignal>

using testsupport::roundTrip;
using testsupport::titleOf;
using testsupport::urlOf;

namespace {

const char* const kSiteButtons[] = {"Button2", "Button3", "Button4", "Button5"};

QByteArray percentDecode(const QByteArray& in, bool* wellFormed) {
    *wellFormed = true;
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            const QByteArray hex = in.mid(i + 1, 2);
            bool ok = false;
            const int v = hex.toInt(&ok, 16);
            if (!ok || hex.size() != 2 || hex != hex.toUpper())
                *wellFormed = false;
            out += char(v);
            i += 2;
        } else if (QByteArray("-._~").contains(c) || (c >= 'A' && c <= 'Z') ||
                   (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else {
            *wellFormed = false;
            out += c;
        }
    }
    return out;
}

// Proportional set size of this process and every process it started, in kB.
qint64 treePss(qint64 pid = QCoreApplication::applicationPid()) {
    qint64 total = 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly))
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                total += treePss(child.trimmed().toLongLong());
    return total;
}

} // namespace

class FaultsTest : public RealWindowTest {
    Q_OBJECT

    QLineEdit* edit() const { return window->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
    bool allShowResults() {
        for (int i = 0; i < 4; ++i)
            if (titleOf(pane(i)) !=
                QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"))
                return false;
        return true;
    }
    QVariantMap probeOf(int i, int expectedKeys) {
        QVariantMap result;
        const bool complete = QTest::qWaitFor(
            [&] {
                bool done = false;
                page(i)->runJavaScript(QStringLiteral("window.probe"), [&](const QVariant& v) {
                    result = v.toMap();
                    done = true;
                });
                return QTest::qWaitFor([&] { return done; }, 15000) &&
                       result.size() >= expectedKeys;
            },
            60000);
        if (!complete)
            qWarning() << "the probe noted only" << result;
        return result;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(openWindow()); }

    void cleanupTestCase() { window.reset(); }
    void init() { sites.reset(); }

    // First, so that the memory it reports is its own.
    void thousandSearchesAndSwitches() {
        search(QStringLiteral("settle"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults(), 60000);
        const qint64 pssBefore = treePss();
        for (int i = 0; i < 1000; ++i) {
            edit()->setText(QStringLiteral("storm%1").arg(i));
            window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 1000; ++i) {
            window->findChild<QPushButton*>(QString::fromLatin1(kSiteButtons[i % 4]))->click();
            QCoreApplication::processEvents();
        }
        // The last of everything wins, and the window still answers.
        QVERIFY(window->findChild<QFrame*>(QStringLiteral("amazonpanel"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults(), 60000);
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(urlOf(pane(i)).contains(QStringLiteral("storm999")),
                                      qPrintable(urlOf(pane(i))), 60000);
        search(QStringLiteral("after"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(3)).contains(QStringLiteral("after")), 60000);
        const qint64 pssAfter = treePss();
        qInfo("process tree Pss: %lld kB before, %lld kB after 1000 searches and 1000 switches",
              pssBefore, pssAfter);
        QFile report(testsupport::artifactPath(QStringLiteral("load-pss.txt")));
        if (report.open(QIODevice::WriteOnly))
            report.write(QByteArray::number(pssBefore) + " kB before, " +
                         QByteArray::number(pssAfter) + " kB after\n");
    }

    void webProcessDeathStaysInItsPane() {
        search(QStringLiteral("lamp"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults(), 60000);
        const QString yahooAddress = urlOf(pane(1));
        const qint64 victim = page(1)->renderProcessPid();
        QVERIFY(victim > 0);
        for (int i : {0, 2, 3})
            QVERIFY2(page(i)->renderProcessPid() != victim, "panes share a web process");

        click("Button3");
        ::kill(pid_t(victim), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("This page stopped"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::colourOnScreen(pane(1), QPoint(10, 10)) ==
                                     QColor(0xf4, 0xf6, 0xf9),
                                 10000);
        bool shown = false;
        page(1)->toPlainText([&](const QString& text) {
            shown = text.contains(QUrl(yahooAddress).toDisplayString());
        });
        QTRY_VERIFY(shown);
        testsupport::saveScreenshot(window.get(), QStringLiteral("stopped-pane.png"));

        // The other three keep their pages and still answer.
        for (int i : {0, 2, 3}) {
            QVERIFY(roundTrip(pane(i)));
            QCOMPARE(titleOf(pane(i)),
                     QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"));
        }
        // The next search loads normally in the pane that died.
        search(QStringLiteral("clock"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(1)).endsWith(QStringLiteral("clock&auccat=")), 60000);
        testsupport::colourOnScreen(pane(1), QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::colourOnScreen(pane(1), QPoint(10, 10)),
                                  FakeSites::backgroundOf(kHosts[1]), 10000);
    }

    void backAfterWebProcessDeathLoadsNormally() {
        click("Button5");
        ::kill(pid_t(page(3)->renderProcessPid()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(3)), QStringLiteral("This page stopped"), 60000);
        click("Button6");
        // The title of a history entry can show before its page is back; wait for the page.
        QTRY_VERIFY_WITH_TIMEOUT(
            urlOf(pane(3)).startsWith(QStringLiteral("http://www.amazon.com/")), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(3)), QStringLiteral("Amazon results"), 60000);
        click("Button2");
    }

    void siteFailureStaysInItsPane_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("delay");
        // What the failing pane ends with: the engine's error page for the address, a page
        // with this title, or (for an answer that is not HTTP at all) the page it had before.
        QTest::addColumn<QString>("shows");
        QTest::newRow("connection dropped") << int(FakeSites::Answer::Drop) << 0 << "error page";
        QTest::newRow("500") << int(FakeSites::Answer::ServerError) << 0 << "BidWay error";
        QTest::newRow("very slow") << int(FakeSites::Answer::Normal) << 4000 << "BidWay results";
        QTest::newRow("huge page") << int(FakeSites::Answer::Huge) << 0 << "BidWay results";
        QTest::newRow("malformed page")
            << int(FakeSites::Answer::Malformed) << 0 << "BidWay results";
        QTest::newRow("not HTTP") << int(FakeSites::Answer::NotHttp) << 0 << "page before";
    }

    void siteFailureStaysInItsPane() {
        QFETCH(int, answer);
        QFETCH(int, delay);
        QFETCH(QString, shows);
        search(QStringLiteral("before"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(2)).contains(QStringLiteral("before")), 60000);
        const QString pageBefore = urlOf(pane(2));
        sites.setAnswer(kHosts[2], FakeSites::Answer(answer));
        sites.setDelay(kHosts[2], delay);
        QSignalSpy finished(page(2), &QWebEnginePage::loadFinished);
        const QString query = QStringLiteral("fault%1").arg(answer * 10 + delay);
        search(query, Entry::Pasted);
        for (int i : {0, 1, 3})
            QTRY_VERIFY_WITH_TIMEOUT(urlOf(pane(i)).contains(query), 60000);
        for (int i : {0, 1, 3})
            QTRY_COMPARE_WITH_TIMEOUT(
                titleOf(pane(i)), QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"),
                20000);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        if (shows == QLatin1String("page before")) {
            QCOMPARE(urlOf(pane(2)), pageBefore);
            QCOMPARE(titleOf(pane(2)), QStringLiteral("BidWay results"));
        } else {
            QVERIFY2(urlOf(pane(2)).contains(query), qPrintable(urlOf(pane(2))));
            if (shows == QLatin1String("error page"))
                QCOMPARE(finished.last().at(0).toBool(), false);
            else
                QTRY_COMPARE(titleOf(pane(2)), shows);
        }
        for (int i : {0, 1, 3})
            QVERIFY(urlOf(pane(i)).contains(query));
    }

    void badInputReachesEachSiteIntact_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("100,000 characters") << QString(100000, QLatin1Char('x'));
        QTest::newRow("100,000 non-ASCII") << QString(100000, QChar(0x20AC));
        QString controls;
        for (char16_t c = 1; c < 0x20; ++c)
            controls += QChar(c);
        controls += QChar(0x7F);
        QTest::newRow("control characters") << controls;
        QTest::newRow("lone surrogate")
            << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
        QTest::newRow("right to left") << QString::fromUtf8("שלום עולם مرحبا");
        QTest::newRow("emoji") << QString::fromUtf8("🔨 lamp 👍🏽 👨‍👩‍👧");
        QTest::newRow("ASCII punctuation") << QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    }

    void badInputReachesEachSiteIntact() {
        QFETCH(QString, query);
        sites.clear();
        edit()->setText(query);
        QCOMPARE(edit()->text().size(), query.size());
        QCOMPARE(edit()->text(), query); // the box keeps all of it
        click("Button1");
        QTRY_COMPARE_WITH_TIMEOUT(sites.requests().size(), 4, 60000);
        // A lone surrogate cannot be written as UTF-8; the box's text goes as Qt writes it.
        const QByteArray typed = edit()->text().toUtf8();
        const QByteArray before[] = {
            "/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com%2Fws%2F&krd=1&from=R8"
            "&MfcISAPICommand=GetResult&ht=1&SortProperty=MetaEndSort&query=",
            "/search/auc?alocale=0us&p=", "/index.php?page=search_words&user_id=0&search_text=",
            "/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01"};
        const QByteArray after[] = {
            "", "&auccat=",
            "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10", ""};
        for (int i = 0; i < 4; ++i) {
            const auto got = sites.requestsTo(kHosts[i]);
            QCOMPARE(got.size(), 1);
            const QByteArray& target = got[0].target;
            QVERIFY(target.startsWith(before[i]));
            QVERIFY(target.endsWith(after[i]));
            bool wellFormed = false;
            const QByteArray middle =
                target.mid(before[i].size(), target.size() - before[i].size() - after[i].size());
            QCOMPARE(percentDecode(middle, &wellFormed), typed);
            QVERIFY(wellFormed);
        }
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults(), 60000);
    }

    void pagesAreGrantedNothing() {
        click("Button2"); // a hidden page's requests wait until it shows
        const QUrl probeAddress(QStringLiteral("http://localhost:%1/probe").arg(sites.port()));
        page(0)->load(probeAddress);
        const QVariantMap probe = probeOf(0, 7);
        QCOMPARE(probe.value("secure").toString(), QStringLiteral("true"));
        QCOMPARE(probe.value("bridge").toString(), QStringLiteral("undefined/undefined"));
        QVERIFY2(probe.value("geolocation").toString().startsWith(QStringLiteral("denied")),
                 qPrintable(probe.value("geolocation").toString()));
        QCOMPARE(probe.value("notifications").toString(), QStringLiteral("denied"));
        QVERIFY2(probe.value("media").toString().startsWith(QStringLiteral("denied")),
                 qPrintable(probe.value("media").toString()));
        QVERIFY2(probe.value("clipboard").toString().startsWith(QStringLiteral("denied")),
                 qPrintable(probe.value("clipboard").toString()));
        QVERIFY2(probe.value("file").toString().startsWith(QStringLiteral("denied")),
                 qPrintable(probe.value("file").toString()));

        // A link to a local file goes nowhere.
        QVERIFY(testsupport::clickElement(pane(0), QStringLiteral("file")));
        QVERIFY(roundTrip(pane(0)));
        QVERIFY(roundTrip(pane(0)));
        QCOMPARE(urlOf(pane(0)), probeAddress.toString());
    }

    void certificateErrorsAreRefused() {
        QVERIFY(sites.serveUntrustedTls());
        sites.clear();
        QSignalSpy finished(page(3), &QWebEnginePage::loadFinished);
        page(3)->load(QUrl(QStringLiteral("https://www.amazon.com/secure")));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(finished.last().at(0).toBool(), false);
        // The tunnel was asked for, but no request ever came through it.
        const auto got = sites.requestsTo("www.amazon.com");
        QVERIFY(!got.isEmpty());
        for (const auto& r : got)
            QCOMPARE(r.method, QByteArray("CONNECT"));
    }

    void downloadsDoNotStart() {
        QWebEngineProfile* profile = page(2)->profile();
        const QDir downloads(profile->downloadPath());
        const QStringList before = downloads.entryList(QDir::Files);
        QWebEngineDownloadRequest* seen = nullptr;
        connect(profile, &QWebEngineProfile::downloadRequested, this,
                [&](QWebEngineDownloadRequest* d) { seen = d; });
        page(2)->load(QUrl(QStringLiteral("http://www.bidway.com/download")));
        QTRY_VERIFY_WITH_TIMEOUT(seen, 60000);
        QTRY_COMPARE(seen->state(), QWebEngineDownloadRequest::DownloadCancelled);
        QCOMPARE(downloads.entryList(QDir::Files), before);
        disconnect(profile, &QWebEngineProfile::downloadRequested, this, nullptr);
    }
};

TOLVANE_TEST_MAIN(FaultsTest)
#include "tst_faults.moc"
