// The panes' plain rules, without an engine: which addresses go as https, and the notices'
// escaping of what a site or an address brings.
#include "engine/HttpsOnly.h"
#include "webview/NoticePage.h"

#include <QSslCertificate>
#include <QTest>

#include <QWebEngineCertificateError>
#include <array>

class RulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void upgrade_data() {
        QTest::addColumn<QString>("plainHost");
        QTest::addColumn<QUrl>("asked");
        QTest::addColumn<QUrl>("goes");
        const QUrl none;
        const auto row = [](const char* name, const char* plainHost, const char* asked,
                            const char* goes) {
            QTest::newRow(name) << QString::fromLatin1(plainHost)
                                << QUrl(QString::fromLatin1(asked))
                                << (goes ? QUrl(QString::fromLatin1(goes)) : QUrl());
        };
        row("a site", "", "http://search.ebay.com/s?q=a%20b", "https://search.ebay.com/s?q=a%20b");
        row("a two-label host", "", "http://ebay.com/", "https://ebay.com/");
        row("port 80 goes to 443", "", "http://ebay.com:80/x", "https://ebay.com/x");
        row("another port kept", "", "http://ebay.com:8080/x", "https://ebay.com:8080/x");
        row("already https", "", "https://ebay.com/", nullptr);
        row("this machine", "", "http://localhost:8000/", nullptr);
        row("a name under localhost", "", "http://app.localhost/", nullptr);
        row("a local network's name", "", "http://printer.local/", nullptr);
        row("a single label", "", "http://intranet/", nullptr);
        row("an address", "", "http://192.0.2.7/", nullptr);
        row("an IPv6 address", "", "http://[2001:db8::1]/", nullptr);
        row("the host let in unencrypted", "plain.ebay.com", "http://plain.ebay.com/x", nullptr);
        row("that host, in capitals", "plain.ebay.com", "http://PLAIN.ebay.com/x", nullptr);
        row("a sibling of that host", "plain.ebay.com", "http://search.ebay.com/x",
            "https://search.ebay.com/x");
        row("its parent domain", "plain.ebay.com", "http://ebay.com/", "https://ebay.com/");
        row("a host under it", "plain.ebay.com", "http://a.plain.ebay.com/",
            "https://a.plain.ebay.com/");
    }

    void upgrade() {
        QFETCH(QString, plainHost);
        QFETCH(QUrl, asked);
        QFETCH(QUrl, goes);
        HttpsOnly https(nullptr);
        if (!plainHost.isEmpty())
            https.AllowPlain(QUrl(QStringLiteral("http://") + plainHost + QStringLiteral("/")));
        QCOMPARE(https.Upgrade(asked), goes);
    }

    // Whatever a site or an address brings reaches the notice as text, never as markup, and
    // never as one of the page's placeholders.
    void noticesEscape_data() {
        QTest::addColumn<int>("which");
        for (int i = 0; i < 5; ++i)
            QTest::newRow(std::array{"blocked", "stopped", "file", "not private", "certificate"}[i])
                << i;
    }

    void noticesEscape() {
        QFETCH(int, which);
        const QString hostile = QStringLiteral("<img src=x onerror=alert(1)>\"'&{title}");
        QUrl address(QStringLiteral("https://shop.example/"));
        address.setPath(QStringLiteral("/") + hostile);
        address.setQuery(QStringLiteral("q=") + hostile);
        QUrl plain = address;
        plain.setScheme(QStringLiteral("http"));
        NoticePage::Notice notice;
        switch (which) {
        case 0:
            notice = NoticePage::Blocked(address, hostile);
            break;
        case 1:
            notice = NoticePage::Stopped(address);
            break;
        case 2:
            notice = NoticePage::FileSent(address, hostile);
            break;
        case 3:
            notice = NoticePage::NoPrivateConnection(address, plain, hostile);
            break;
        default:
            notice = NoticePage::CertificateRefused(
                address, QWebEngineCertificateError::CertificateAuthorityInvalid,
                QSslCertificate());
        }
        const QString page = NoticePage::Document(notice);
        QVERIFY(!page.isEmpty());
        QVERIFY2(!page.contains(QLatin1String("<img src=x")), qPrintable(page));
        QVERIFY2(!page.contains(QLatin1String("onerror=alert(1)>")), qPrintable(page));
        // The text a site gave shows as it was; an address shows as its own characters allow.
        // One pass: a placeholder a site brought stays as it came.
        if (which == 0 || which == 2 || which == 3) {
            QVERIFY(page.contains(QLatin1String("&lt;img src=x onerror=alert(1)&gt;")));
            QVERIFY(page.contains(QLatin1String("{title}")));
        }
        QVERIFY(page.contains(notice.title.toHtmlEscaped()));
    }
};

QTEST_GUILESS_MAIN(RulesTest)
#include "tst_rules.moc"
