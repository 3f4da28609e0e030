#include "gate/GateRequest.h"
#include "gate/GateVerdicts.h"

#include <QTest>

// What the panes' gate answers a way to a host, by the clock: no engine, no sockets.
class GateTest : public QObject {
    Q_OBJECT

    using V = GateVerdicts::Verdict;
    static constexpr qint64 kStart = 1'000'000;

private Q_SLOTS:
    void judge_data() {
        QTest::addColumn<QList<qint64>>("allowedAt");
        QTest::addColumn<QList<qint64>>("refusedAt");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<qint64>("askedAt");
        QTest::addColumn<V>("verdict");
        const QList<qint64> none;
        const qint64 heard = GateVerdicts::kHeardMs;
        const qint64 grace = GateVerdicts::kGraceMs;
        QTest::newRow("never spoken of, named by no list")
            << none << none << false << 0LL << V::Open;
        QTest::newRow("never spoken of, named by a list") << none << none << true << 0LL << V::Wait;
        QTest::newRow("let go a moment ago") << QList<qint64>{0} << none << true << 5LL << V::Open;
        QTest::newRow("let go long ago, named by a list")
            << QList<qint64>{0} << none << true << heard << V::Wait;
        QTest::newRow("let go long ago, named by no list")
            << QList<qint64>{0} << none << false << heard << V::Open;
        QTest::newRow("refused, named by no list")
            << none << QList<qint64>{0} << false << 5LL << V::Refuse;
        QTest::newRow("refused long ago")
            << none << QList<qint64>{0} << true << 10 * heard << V::Refuse;
        // Some of a host's paths let go and others refused: a request just let go keeps its way.
        QTest::newRow("let go, then another refused, within the grace")
            << QList<qint64>{0} << QList<qint64>{200} << true << grace - 1 << V::Open;
        QTest::newRow("let go, then another refused, after the grace")
            << QList<qint64>{0} << QList<qint64>{200} << false << grace << V::Refuse;
        QTest::newRow("refused, then let go")
            << QList<qint64>{500} << QList<qint64>{0} << true << 2 * grace << V::Open;
    }

    void judge() {
        QFETCH(QList<qint64>, allowedAt);
        QFETCH(QList<qint64>, refusedAt);
        QFETCH(bool, listed);
        QFETCH(qint64, askedAt);
        QFETCH(V, verdict);
        GateVerdicts verdicts;
        const QString host = QStringLiteral("cdn.example.com");
        for (const qint64 at : allowedAt)
            verdicts.Heard(host, true, kStart + at);
        for (const qint64 at : refusedAt)
            verdicts.Heard(host, false, kStart + at);
        QCOMPARE(verdicts.Judge(host, listed, kStart + askedAt), verdict);
        // Another host is not spoken of by any of it.
        QCOMPARE(verdicts.Judge(QStringLiteral("other.example.com"), listed, kStart + askedAt),
                 listed ? V::Wait : V::Open);
    }

    // The first request on a connection: where it goes, and what goes on of it.
    void request_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("toSite");
        QTest::addColumn<QByteArray>("toProxy");
        const QByteArray connect =
            "CONNECT shop.example:8443 HTTP/1.1\r\nHost: shop.example:8443\r\n\r\n";
        QTest::newRow("a tunnel goes on as it came")
            << connect << QByteArray() << QStringLiteral("shop.example") << 8443 << connect
            << connect;
        QTest::newRow("a plain request: short to the site, no proxy's headers, closed after")
            << QByteArray("GET http://Shop.Example/a%20b?q=%26x HTTP/1.1\r\nHost: shop.example\r\n"
                          "Proxy-Connection: keep-alive\r\nProxy-Authorization: Basic eDp5\r\n"
                          "Connection: keep-alive\r\nAccept: */*\r\n\r\n")
            << QByteArray() << QStringLiteral("shop.example") << 80
            << QByteArray("GET /a%20b?q=%26x HTTP/1.1\r\nHost: shop.example\r\nAccept: */*\r\n"
                          "Connection: close\r\n\r\n")
            << QByteArray(
                   "GET http://Shop.Example/a%20b?q=%26x HTTP/1.1\r\nHost: shop.example\r\n"
                   "Proxy-Authorization: Basic eDp5\r\nAccept: */*\r\nConnection: close\r\n\r\n");
        QTest::newRow("a plain request with a body of known length")
            << QByteArray("POST http://shop.example:8080/bid HTTP/1.1\r\nContent-Length: 5\r\n\r\n")
            << QByteArray() << QStringLiteral("shop.example") << 8080
            << QByteArray("POST /bid HTTP/1.1\r\nContent-Length: 5\r\nConnection: close\r\n\r\n")
            << QByteArray("POST http://shop.example:8080/bid HTTP/1.1\r\nContent-Length: 5\r\n"
                          "Connection: close\r\n\r\n");
        // Where the body ends is not known: what follows it could be another request.
        QTest::newRow("a chunked body")
            << QByteArray("POST http://shop.example/ HTTP/1.1\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n")
            << QByteArray("501 Not Implemented") << QString() << 0 << QByteArray() << QByteArray();
        QTest::newRow("a length that is no number")
            << QByteArray("POST http://shop.example/ HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n")
            << QByteArray("501 Not Implemented") << QString() << 0 << QByteArray() << QByteArray();
        QTest::newRow("an https address in the clear")
            << QByteArray("GET https://shop.example/ HTTP/1.1\r\n\r\n")
            << QByteArray("400 Bad Request") << QString() << 0 << QByteArray() << QByteArray();
        QTest::newRow("a tunnel with no port")
            << QByteArray("CONNECT shop.example HTTP/1.1\r\n\r\n") << QByteArray("400 Bad Request")
            << QString() << 0 << QByteArray() << QByteArray();
        QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << QByteArray("400 Bad Request")
                                  << QString() << 0 << QByteArray() << QByteArray();
    }

    void request() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, refusal);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QByteArray, toSite);
        QFETCH(QByteArray, toProxy);
        const GateRequest request(head);
        QCOMPARE(request.Refusal(), refusal);
        if (!refusal.isEmpty())
            return;
        QCOMPARE(request.Host(), host);
        QCOMPARE(int(request.Port()), port);
        QCOMPARE(request.Onward(false), toSite);
        QCOMPARE(request.Onward(true), toProxy);
    }

    // Idle ways to a host close once the guard refuses its requests and let none go a moment.
    void refusedHostsWaysClose() {
        GateVerdicts verdicts;
        const QString host = QStringLiteral("ads.example");
        QVERIFY(!verdicts.Refused(host, kStart));
        verdicts.Heard(host, true, kStart);
        verdicts.Heard(host, false, kStart + 100);
        QVERIFY(!verdicts.Refused(host, kStart + GateVerdicts::kGraceMs - 1));
        QVERIFY(verdicts.Refused(host, kStart + GateVerdicts::kGraceMs));
        verdicts.Heard(host, true, kStart + 2000);
        QVERIFY(!verdicts.Refused(host, kStart + 5000));
    }

    // A page asking for ever more hosts fills the table; the oldest allowances go, and no
    // refusal goes before them.
    void fullTableKeepsRefusals() {
        GateVerdicts verdicts;
        verdicts.Heard(QStringLiteral("refused.example"), false, kStart);
        for (qsizetype i = 1; i < GateVerdicts::kMaxHosts; ++i)
            verdicts.Heard(QStringLiteral("h%1.example").arg(i), true, kStart + i);
        QCOMPARE(verdicts.size(), GateVerdicts::kMaxHosts);
        const qint64 now = kStart + GateVerdicts::kMaxHosts;
        verdicts.Heard(QStringLiteral("new.example"), true, now);
        QVERIFY(verdicts.size() <= GateVerdicts::kMaxHosts * 3 / 4 + 1);
        QCOMPARE(verdicts.Judge(QStringLiteral("refused.example"), true, now), V::Refuse);
        QCOMPARE(verdicts.Judge(QStringLiteral("new.example"), true, now), V::Open);
        QCOMPARE(verdicts.Judge(QStringLiteral("h%1.example").arg(GateVerdicts::kMaxHosts - 1),
                                true, now),
                 V::Open);
        // The oldest allowance is gone: a listed host waits for the guard's word again.
        QCOMPARE(verdicts.Judge(QStringLiteral("h1.example"), true, now), V::Wait);
    }
};

QTEST_GUILESS_MAIN(GateTest)
#include "tst_gate.moc"
