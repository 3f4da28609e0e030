// The proxy the lists are fetched through, from the environment a user sets for command-line
// programs, read as curl and apt read it: which variable wins, and which hosts go direct.
#include "net/ProxySettings.h"

#include <QNetworkProxy>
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
};

QTEST_APPLESS_MAIN(UpdatesTest)
#include "tst_updates.moc"
