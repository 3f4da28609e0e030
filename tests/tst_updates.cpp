// The filter lists' updates as plain logic: the proxy they are fetched through, from the
// environment a user sets for command-line programs, read as curl and apt read it (which
// variable wins, and which hosts go direct) and beside it from the engine's switch; whether a
// fetched copy is taken; when a list is due; which copy of a list is in force, and when a list
// is checked again after failed fetches; the table of where lists are published.
#include "net/ProxySettings.h"
#include "updates/ListJudge.h"
#include "updates/ListSources.h"
#include "updates/ListStore.h"
#include "updates/ListUpdater.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const char* const kVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                  "http_proxy",  "HTTP_PROXY",  "no_proxy",  "NO_PROXY"};

// "http proxy.example:3128", "socks5h tor.example:9050 me:secret", "direct", "unusable".
QString Described(const QNetworkProxy& p) {
    QString kind;
    switch (p.type()) {
    case QNetworkProxy::NoProxy:
        return QStringLiteral("direct");
    case QNetworkProxy::HttpProxy:
        if (p.hostName() == QLatin1String("proxy.invalid"))
            return QStringLiteral("unusable");
        kind = QStringLiteral("http");
        break;
    case QNetworkProxy::Socks5Proxy:
        kind = p.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability)
                   ? QStringLiteral("socks5h")
                   : QStringLiteral("socks5");
        break;
    default:
        return QStringLiteral("other");
    }
    QString out = QStringLiteral("%1 %2:%3").arg(kind, p.hostName()).arg(p.port());
    if (!p.user().isEmpty())
        out += QStringLiteral(" %1:%2").arg(p.user(), p.password());
    return out;
}

// A folder of shipped lists: one list, published long ago, and the table of where it is kept.
const QString kListFile = QStringLiteral("privacy.min.txt");
bool ShipList(const QString& folder) {
    QFile list(QDir(folder).filePath(kListFile));
    QFile sources(QDir(folder).filePath(QStringLiteral("sources")));
    return list.open(QIODevice::WriteOnly) &&
           list.write("[Adblock Plus 2.0]\n! Title: Privacy\n||shipped.example^\n") > 0 &&
           sources.open(QIODevice::WriteOnly) &&
           sources.write("privacy.min.txt\t1000000000\thttps://lists.example/privacy.txt\n") > 0;
}

} // namespace

class UpdatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        for (const char* name : kVariables)
            qunsetenv(name);
    }

    void proxy_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("proxy");
        const QString host = QStringLiteral("ublockorigin.github.io");
        const auto row = [&](const char* name, const QStringList& env, const char* to,
                             const QString& at = {}) {
            QTest::newRow(name) << env << (at.isEmpty() ? host : at) << QString::fromLatin1(to);
        };
        row("nothing set", {}, "direct");
        row("https_proxy", {"https_proxy=http://proxy.example:3128"}, "http proxy.example:3128");
        row("no scheme, no port: curl's 1080", {"https_proxy=proxy.example"},
            "http proxy.example:1080");
        row("HTTPS_PROXY", {"HTTPS_PROXY=http://upper.example:3128"}, "http upper.example:3128");
        row("https_proxy before HTTPS_PROXY",
            {"https_proxy=http://lower.example:1", "HTTPS_PROXY=http://upper.example:2"},
            "http lower.example:1");
        row("all_proxy without https_proxy", {"ALL_PROXY=socks5h://tor.example:9050"},
            "socks5h tor.example:9050");
        row("http_proxy, as apt falls back to it", {"http_proxy=http://office.example:8080"},
            "http office.example:8080");
        row("HTTP_PROXY is not read", {"HTTP_PROXY=http://cgi.example:8080"}, "direct");
        row("a login", {"https_proxy=http://me:p%40ss@proxy.example:3128"},
            "http proxy.example:3128 me:p@ss");
        row("socks5 names are looked up here", {"https_proxy=socks5://socks.example"},
            "socks5 socks.example:1080");
        row("an https proxy Qt cannot speak", {"https_proxy=https://tls.example:443"}, "unusable");
        const QStringList proxied{"https_proxy=http://proxy.example:3128"};
        row("no_proxy: the host", proxied + QStringList{"no_proxy=ublockorigin.github.io"},
            "direct");
        row("no_proxy: a domain and its hosts", proxied + QStringList{"no_proxy=github.io"},
            "direct");
        row("no_proxy: .domain", proxied + QStringList{"no_proxy=.github.io"}, "direct");
        row("no_proxy: *.domain", proxied + QStringList{"no_proxy=*.github.io"}, "direct");
        row("no_proxy: not a longer name", proxied + QStringList{"no_proxy=origin.github.io"},
            "http proxy.example:3128");
        row("no_proxy: with a port, among others",
            proxied + QStringList{"no_proxy=localhost, github.io:443"}, "direct");
        row("no_proxy: everything", proxied + QStringList{"no_proxy=*"}, "direct");
        row("NO_PROXY", proxied + QStringList{"NO_PROXY=github.io"}, "direct");
        row("no_proxy: an address", proxied + QStringList{"no_proxy=10.1.2.3"}, "direct",
            QStringLiteral("10.1.2.3"));
        row("no_proxy: a network", proxied + QStringList{"no_proxy=10.0.0.0/8"}, "direct",
            QStringLiteral("10.9.8.7"));
        row("no_proxy: another network", proxied + QStringList{"no_proxy=10.0.0.0/8"},
            "http proxy.example:3128", QStringLiteral("192.0.2.1"));
    }
    void proxy() {
        QFETCH(QStringList, environment);
        QFETCH(QString, host);
        QFETCH(QString, proxy);
        for (const QString& entry : environment) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            qputenv(entry.left(eq).toLatin1().constData(), entry.mid(eq + 1).toLocal8Bit());
        }
        ProxySettings factory;
        const QList<QNetworkProxy> got = factory.queryProxy(
            QNetworkProxyQuery(QUrl(QStringLiteral("https://%1/filters/privacy.txt").arg(host))));
        QCOMPARE(got.size(), 1);
        QCOMPARE(Described(got.front()), proxy);
    }

    // The engine's own switch, beside the environment: a proxy given to the engine without a
    // port is on 80 (for http, as the engine reads it), not curl's 1080.
    void engineSwitch_data() {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("none") << QByteArray("--site-per-process") << false << QString()
                              << QByteArray("--site-per-process");
        QTest::newRow("host and port")
            << QByteArray("--proxy-server=proxy.example:3128 --x") << true
            << QStringLiteral("http proxy.example:3128") << QByteArray("--x");
        QTest::newRow("http, no port: 80")
            << QByteArray("--a --proxy-server http://proxy.example --b") << true
            << QStringLiteral("http proxy.example:80") << QByteArray("--a --b");
        QTest::newRow("socks5, no port: 1080")
            << QByteArray("--proxy-server=\"socks5://socks.example\"") << true
            << QStringLiteral("socks5h socks.example:1080") << QByteArray();
        QTest::newRow("a list by scheme, which the gate cannot follow")
            << QByteArray("--proxy-server=https=a.example:1;http=b.example:2") << true
            << QStringLiteral("unusable") << QByteArray();
        QTest::newRow("fallbacks") << QByteArray("--proxy-server=a.example:1,direct://") << true
                                   << QStringLiteral("unusable") << QByteArray();
        QTest::newRow("an https proxy") << QByteArray("--proxy-server=https://tls.example:443")
                                        << true << QStringLiteral("unusable") << QByteArray();
        QTest::newRow("a quoted value with a space kept whole")
            << QByteArray("--js-flags=\"--a --b\" --proxy-server=p.example:1") << true
            << QStringLiteral("http p.example:1") << QByteArray("--js-flags=\"--a --b\"");
    }

    void engineSwitch() {
        QFETCH(QByteArray, flags);
        QFETCH(bool, present);
        QFETCH(QString, proxy);
        QFETCH(QByteArray, rest);
        bool given = false;
        const QByteArray value = ProxySettings::TakeSwitch(&flags, "--proxy-server", &given);
        QCOMPARE(given, present);
        QCOMPARE(flags, rest);
        if (!given)
            return;
        bool ok = false;
        const QNetworkProxy got = ProxySettings::FromEngineSwitch(value, &ok);
        QCOMPARE(ok ? Described(got) : QStringLiteral("unusable"), proxy);
    }

    // A fetched copy against the one shipped, whatever copy is in force: no answer moves the
    // bound it is judged by.
    void judge_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qsizetype>("shippedRules");
        QTest::addColumn<int>("shippedYearsAgo");
        QTest::addColumn<QString>("refusal");
        const QByteArray head = "[Adblock Plus 2.0]\n! Title: EasyList\n";
        const auto rules = [&](int n) {
            QByteArray out = head;
            for (int i = 0; i < n; ++i)
                out += "||ads" + QByteArray::number(i) + ".example^\n";
            return out;
        };
        QTest::newRow("as many as shipped") << rules(100) << qsizetype(100) << 0 << QString();
        QTest::newRow("half: taken") << rules(50) << qsizetype(100) << 0 << QString();
        QTest::newRow("fewer than half")
            << rules(49) << qsizetype(100) << 0
            << QStringLiteral("it has 49 rules, fewer than half the 100 of the copy shipped with "
                              "Tolvane (dated %1)");
        QTest::newRow("three times: taken") << rules(300) << qsizetype(100) << 0 << QString();
        QTest::newRow("more than three times")
            << rules(301) << qsizetype(100) << 0
            << QStringLiteral("it has 301 rules, more than 3 times the 100 of the copy shipped "
                              "with Tolvane (dated %1)");
        QTest::newRow("four times, two years on: taken")
            << rules(400) << qsizetype(100) << 2 << QString();
        QTest::newRow("no shipped copy: no ceiling")
            << rules(5000) << qsizetype(0) << 0 << QString();
        QTest::newRow("a web page")
            << QByteArray("<!DOCTYPE html><title>Sign in</title>") << qsizetype(100) << 0
            << QStringLiteral("what it sent is not a filter list");
        QTest::newRow("no rule") << head << qsizetype(0) << 0
                                 << QStringLiteral("it has no rule Tolvane can use");
    }

    void judge() {
        QFETCH(QByteArray, text);
        QFETCH(qsizetype, shippedRules);
        QFETCH(int, shippedYearsAgo);
        QFETCH(QString, refusal);
        const QDateTime now(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);
        const QDateTime shippedOn = now.addDays(-qint64{365} * shippedYearsAgo - 10);
        const QString said =
            ListJudge::Refusal(text, ListJudge::RulesIn(text), shippedRules, shippedOn, now);
        QCOMPARE(said, refusal.contains(QLatin1String("%1"))
                           ? refusal.arg(QLocale::c().toString(shippedOn.date(),
                                                               QStringLiteral("d MMM yyyy")))
                           : refusal);
    }

    void due_data() {
        QTest::addColumn<qint64>("sinceHoursAgo"); // -1: never checked, no copy
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("attemptedHoursAgo");
        QTest::addColumn<qint64>("dueInMinutes");
        // A five-day list, an hour of this run's spread, retries from 10 minutes up to 6 hours.
        QTest::newRow("never checked: now") << qint64(-1) << 0 << qint64(0) << qint64(0);
        QTest::newRow("checked a day ago")
            << qint64(24) << 0 << qint64(0) << qint64((4 * 24 + 1) * 60);
        QTest::newRow("older than its lifetime: overdue")
            << qint64(6 * 24) << 0 << qint64(0) << qint64(-23 * 60);
        // After failures, later and later, but never past the cap.
        QTest::newRow("failed an hour ago once: ten minutes after it")
            << qint64(6 * 24) << 1 << qint64(1) << qint64(-50);
        QTest::newRow("failed just now five times: 160 minutes on")
            << qint64(6 * 24) << 5 << qint64(0) << qint64(160);
        QTest::newRow("failed just now twenty times: the cap")
            << qint64(6 * 24) << 20 << qint64(0) << qint64(6 * 60);
        // A date ahead of the clock is no age: this run's start (two hours ago) is.
        QTest::newRow("checked in the future")
            << qint64(-30 * 24) << 0 << qint64(0) << qint64((5 * 24 - 1) * 60);
    }

    void due() {
        QFETCH(qint64, sinceHoursAgo);
        QFETCH(int, failures);
        QFETCH(qint64, attemptedHoursAgo);
        QFETCH(qint64, dueInMinutes);
        constexpr qint64 hour = 3600;
        const QDateTime now(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);
        ListJudge::Due d;
        if (sinceHoursAgo != -1)
            d.since = now.addSecs(-sinceHoursAgo * hour);
        d.lifetime = qint64{5} * 24 * hour;
        d.spread = hour;
        d.failures = failures;
        d.attempted = now.addSecs(-attemptedHoursAgo * hour);
        d.retry = qint64{10} * 60;
        d.retryCap = 6 * hour;
        const QDateTime due = ListJudge::DueAt(d, now, now.addSecs(-2 * hour));
        QCOMPARE(now.secsTo(due), dueInMinutes * 60);
    }

    // The table the build writes beside the shipped lists.
    void sources() {
        const QList<ListSources::Source> got = ListSources::Parse(
            "easylist.txt\t1761916884\thttps://easylist.to/easylist/easylist.txt "
            "https://mirror.example/easylist.txt\n"
            "\n"
            "broken line\n"
            "plain.txt\t1761916884\thttp://cleartext.example/plain.txt\n");
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.front().file, QStringLiteral("easylist.txt"));
        QCOMPARE(got.front().addresses.size(), 2);
        QCOMPARE(got.front().addresses.front(),
                 QUrl(QStringLiteral("https://easylist.to/easylist/easylist.txt")));
        QCOMPARE(got.front().shipped.toSecsSinceEpoch(), qint64(1761916884));
        // https only: a list fetched in the clear could be changed on the way.
        for (const ListSources::Source& s : got)
            for (const QUrl& a : s.addresses)
                QCOMPARE(a.scheme(), QStringLiteral("https"));
    }

    // A fetched copy counts only as it was checked: the same bytes, not only as many.
    void cachedCopyInForceOnlyAsChecked_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("cached");
        const QByteArray fetched = "[Adblock Plus 2.0]\n! Title: Privacy\n||fetched.example^\n";
        QTest::newRow("as checked") << fetched << true;
        QTest::newRow("a byte changed, the same size")
            << QByteArray(fetched).replace("fetched", "fetches") << false;
        QTest::newRow("a line more") << fetched + "||more.example^\n" << false;
    }
    void cachedCopyInForceOnlyAsChecked() {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, cached);
        QTemporaryDir shipped;
        QTemporaryDir cache;
        QVERIFY(ShipList(shipped.path()));
        const QByteArray fetched = "[Adblock Plus 2.0]\n! Title: Privacy\n||fetched.example^\n";
        QString error;
        ListStore::Memory m;
        m.sha256 = ListStore::WriteCopy(cache.path(), kListFile, fetched, &error);
        QVERIFY2(!m.sha256.isEmpty(), qPrintable(error));
        m.from = QUrl(QStringLiteral("https://lists.example/privacy.txt"));
        m.dated = m.checked = ListStore::Now();
        m.size = fetched.size();
        {
            ListStore store({shipped.path()}, cache.path());
            store.Remember(kListFile, m);
            QVERIFY(store.Save(&error));
        }
        QFile copy(QDir(cache.path()).filePath(kListFile));
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(copy.write(onDisk), onDisk.size());
        copy.close();

        const ListStore store({shipped.path()}, cache.path());
        const auto inForce = store.InForce(kListFile);
        QVERIFY(inForce);
        QCOMPARE(inForce->cached, cached);
        QCOMPARE(QFileInfo(inForce->path).path(), cached ? cache.path() : shipped.path());
    }

    // After a failed fetch a list is checked again later, the wait doubled for each failure in
    // a row, up to the cap, though its copy is long due.
    void waitAfterFailedFetches_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << 0 << "now";
        QTest::newRow("one") << 1 << "in 10 minutes";
        QTest::newRow("two") << 2 << "in 20 minutes";
        QTest::newRow("four") << 4 << "in 80 minutes";
        QTest::newRow("six") << 6 << "in 5 hours";
        QTest::newRow("twelve: the cap") << 12 << "in 6 hours";
    }
    void waitAfterFailedFetches() {
        QFETCH(int, failures);
        QFETCH(QString, next);
        QTemporaryDir shipped;
        QTemporaryDir cache;
        QVERIFY(ShipList(shipped.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        // No check of its own while the test looks; the schedule's lengths are the program's.
        ListUpdater::Timing timing;
        timing.firstCheck = std::chrono::hours(1);
        timing.firstCheckSpread = std::chrono::milliseconds(0);
        timing.spread = 0;
        ListUpdater::SetTimingForTests(timing);
        {
            ListStore store({shipped.path()});
            QVERIFY(!store.cacheFolder().isEmpty());
            QVERIFY(QDir().mkpath(store.cacheFolder()));
            ListStore::Memory m;
            m.checked = ListStore::Now().addDays(-30);
            m.failures = failures;
            if (failures > 0)
                m.attempted = ListStore::Now();
            m.result = QStringLiteral("could not be reached");
            store.Remember(kListFile, m);
            QString error;
            QVERIFY2(store.Save(&error), qPrintable(error));
        }
        ListUpdater updater({shipped.path()});
        updater.Start();
        const QString status = updater.StatusHtml();
        qunsetenv("XDG_CACHE_HOME");
        QVERIFY2(status.contains(QStringLiteral("<td>%1</td></tr>").arg(next)), qPrintable(status));
    }
};

QTEST_GUILESS_MAIN(UpdatesTest)
#include "tst_updates.moc"
