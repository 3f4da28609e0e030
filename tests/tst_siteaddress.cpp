// The search address of every site for a table of queries, compared whole.
#include "search/SiteTable.h"

#include <QTest>

#include <string>

using search::Site;

namespace {
const std::string kEbay =
    "https://search.ebay.com/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com"
    "%2Fws%2F&krd=1&from=R8&MfcISAPICommand=GetResult&ht=1"
    "&SortProperty=MetaEndSort&query=";
const std::string kYahoo = "https://search.auctions.yahoo.com/search/auc?alocale=0us&p=";
const std::string kBidway =
    "https://www.bidway.com/index.php?page=search_words&user_id=0&search_text=";
const std::string kBidwayTail =
    "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10";
const std::string kAmazon =
    "https://www.amazon.com/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01";
} // namespace

class SiteAddressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << QByteArray("lamp") << QByteArray("lamp");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("spaces kept at both ends")
            << QByteArray("  brass lamp ") << QByteArray("%20%20brass%20lamp%20");
        QTest::newRow("delimiters")
            << QByteArray("AT&T C# C++ 50% a?b=c/d")
            << QByteArray("AT%26T%20C%23%20C%2B%2B%2050%25%20a%3Fb%3Dc%2Fd");
        QTest::newRow("unreserved stay") << QByteArray("Az09-._~") << QByteArray("Az09-._~");
        QTest::newRow("non-ASCII as UTF-8")
            << QByteArray("Küche 東京") << QByteArray("K%C3%BCche%20%E6%9D%B1%E4%BA%AC");
        QTest::newRow("control and high bytes")
            << QByteArray("a\tb\x01\x7f\xff", 6) << QByteArray("a%09b%01%7F%FF");
        QTest::newRow("long") << QByteArray(5000, 'x') + ' ' << QByteArray(5000, 'x') + "%20";
    }

    void addresses() {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, encoded);
        const auto address = [&](Site site) {
            return QByteArray::fromStdString(search::SearchAddress(site, query.toStdString()));
        };
        const auto expected = [&](const std::string& before, const std::string& after) {
            return QByteArray::fromStdString(before) + encoded + QByteArray::fromStdString(after);
        };
        QCOMPARE(address(Site::eBay), expected(kEbay, ""));
        QCOMPARE(address(Site::Yahoo), expected(kYahoo, "&auccat="));
        QCOMPARE(address(Site::BidWay), expected(kBidway, kBidwayTail));
        QCOMPARE(address(Site::Amazon), expected(kAmazon, ""));
    }
};

QTEST_APPLESS_MAIN(SiteAddressTest)
#include "tst_siteaddress.moc"
