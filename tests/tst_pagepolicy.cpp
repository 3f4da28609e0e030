#include "webview/LoadNotice.h"
#include "webview/QuestionPolicy.h"

#include <QTest>

// What a pane does with a page's questions, and which notice follows a failed load: no engine.
class PagePolicyTest : public QObject {
    Q_OBJECT

    using Q = QuestionPolicy;

private Q_SLOTS:
    // One page's questions in turn, each row a step: what the user chose before it, and what
    // the pane then does.
    void questions_data() {
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QList<bool>>("shown");
        QTest::addColumn<QString>("waitOn");
        QTest::addColumn<bool>("silenced");
        QTest::addColumn<QList<int>>("ways");
        QTest::addColumn<QList<bool>>("offerSilence");
        const int message = int(Q::Kind::Message);
        const int question = int(Q::Kind::Question);
        const int text = int(Q::Kind::Text);
        const int nothing = int(Q::Way::Nothing);
        const int beside = int(Q::Way::Beside);
        const int waiting = int(Q::Way::Waiting);
        QTest::newRow("shown: beside the page, silence offered from the second")
            << QList<int>{message, question, text} << QList<bool>{true, true, true} << QString()
            << false << QList<int>{beside, beside, beside} << QList<bool>{false, true, true};
        QTest::newRow("hidden: nothing, and nothing counted")
            << QList<int>{question, message, question} << QList<bool>{false, false, true}
            << QString() << false << QList<int>{nothing, nothing, beside}
            << QList<bool>{false, false, false};
        QTest::newRow("a site waited on: its questions wait, its messages do not")
            << QList<int>{question, text, message} << QList<bool>{true, true, true}
            << QStringLiteral("shop.example") << false << QList<int>{waiting, waiting, beside}
            << QList<bool>{false, true, true};
        QTest::newRow("silenced: nothing shows, waited on or not")
            << QList<int>{message, question} << QList<bool>{true, true}
            << QStringLiteral("shop.example") << true << QList<int>{nothing, nothing}
            << QList<bool>{false, false};
    }

    void questions() {
        QFETCH(QList<int>, kinds);
        QFETCH(QList<bool>, shown);
        QFETCH(QString, waitOn);
        QFETCH(bool, silenced);
        QFETCH(QList<int>, ways);
        QFETCH(QList<bool>, offerSilence);
        Q policy;
        if (!waitOn.isEmpty())
            policy.WaitOn(waitOn);
        if (silenced)
            policy.Silence();
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            const Q::Decision d =
                policy.Decide(Q::Kind(kinds[i]), QStringLiteral("shop.example"), shown[i], false);
            QCOMPARE(int(d.way), ways[i]);
            QCOMPARE(d.offerSilence, offerSilence[i]);
            // The page is never told yes, but to leave it.
            QVERIFY(!d.answer);
            // Choosing to wait is offered beside a question only.
            QCOMPARE(d.offerWaiting,
                     d.way == Q::Way::Beside && Q::Kind(kinds[i]) != Q::Kind::Message);
        }
    }

    // "Leave this page?" while the program navigates: yes at once, shown or hidden, silenced
    // or not; the program's navigation then asks the page left anew.
    void leavingIsNeverHeldUp() {
        Q policy;
        policy.WaitOn(QStringLiteral("shop.example"));
        for (const bool shown : {true, false}) {
            const Q::Decision d =
                policy.Decide(Q::Kind::Question, QStringLiteral("shop.example"), shown, true);
            QVERIFY(d.answer);
            QCOMPARE(d.way, Q::Way::Nothing);
        }
        policy.Silence();
        QVERIFY(policy.Decide(Q::Kind::Question, QString(), true, true).answer);
        QCOMPARE(policy.Decide(Q::Kind::Message, QString(), true, false).way, Q::Way::Nothing);
        policy.StartFresh();
        const Q::Decision fresh = policy.Decide(Q::Kind::Message, QString(), true, false);
        QCOMPARE(fresh.way, Q::Way::Beside);
        QVERIFY(!fresh.offerSilence);
        // The sites waited on stay so for the run.
        QCOMPARE(policy.Decide(Q::Kind::Question, QStringLiteral("shop.example"), true, false).way,
                 Q::Way::Waiting);
    }

    void notice_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("blockedBy");
        QTest::addColumn<QUrl>("plain");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        using I = QWebEngineLoadingInfo;
        const QUrl secure(QStringLiteral("https://shop.example/s?q=1"));
        const QUrl plain(QStringLiteral("http://shop.example/s?q=1"));
        const int connection = int(I::ConnectionErrorDomain);
        QTest::newRow("refused by a list, whatever the failure")
            << secure << connection << -102 << QStringLiteral("EasyList") << plain
            << int(LoadNotice::Kind::Blocked) << QString();
        QTest::newRow("a certificate that does not check out")
            << secure << int(I::CertificateErrorDomain) << -202 << QString() << plain
            << int(LoadNotice::Kind::Certificate) << QString();
        QTest::newRow("refused on the https port, upgraded from plain")
            << secure << connection << -102 << QString() << plain
            << int(LoadNotice::Kind::NoPrivateConnection)
            << QStringLiteral("it refused a connection on the https port");
        QTest::newRow("no TLS there") << secure << connection << -107 << QString() << plain
                                      << int(LoadNotice::Kind::NoPrivateConnection)
                                      << QStringLiteral("it does not speak TLS there");
        QTest::newRow("closed before it was private")
            << secure << connection << -324 << QString() << plain
            << int(LoadNotice::Kind::NoPrivateConnection)
            << QStringLiteral("the connection was closed before it was private");
        QTest::newRow("timed out") << secure << connection << -118 << QString() << plain
                                   << int(LoadNotice::Kind::NoPrivateConnection)
                                   << QStringLiteral("it did not answer in time on the https port");
        // Plain http would meet these as well: no offer to go without privacy.
        QTest::newRow("no such host") << secure << connection << -105 << QString() << plain
                                      << int(LoadNotice::Kind::None) << QString();
        QTest::newRow("asked in https by the site itself, not upgraded")
            << secure << connection << -102 << QString() << QUrl() << int(LoadNotice::Kind::None)
            << QString();
        QTest::newRow("an http error page") << secure << int(I::HttpErrorDomain) << 500 << QString()
                                            << plain << int(LoadNotice::Kind::None) << QString();
        QTest::newRow("plain http that failed")
            << plain << connection << -102 << QString() << QUrl() << int(LoadNotice::Kind::None)
            << QString();
    }

    void notice() {
        QFETCH(QUrl, url);
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(QString, blockedBy);
        QFETCH(QUrl, plain);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const LoadNotice::Choice choice = LoadNotice::For(
            url, QWebEngineLoadingInfo::ErrorDomain(domain), code,
            blockedBy.isEmpty() ? std::nullopt : std::optional<QString>(blockedBy), plain);
        QCOMPARE(int(choice.kind), kind);
        QCOMPARE(choice.reason, reason);
        if (choice.kind == LoadNotice::Kind::Blocked)
            QCOMPARE(choice.list, blockedBy);
        if (choice.kind == LoadNotice::Kind::NoPrivateConnection)
            QCOMPARE(choice.plain, plain);
        if (choice.kind == LoadNotice::Kind::Certificate)
            QCOMPARE(choice.error, code);
    }
};

QTEST_GUILESS_MAIN(PagePolicyTest)
#include "tst_pagepolicy.moc"
