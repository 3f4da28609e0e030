#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// One list fetched from its addresses in turn, the list's own first, until one gives a filter
// list: over https only, through the user's proxy, with no cookie and nothing of the user's but
// a User-Agent naming Tolvane, at most 20 MB and two minutes an answer. The files a list
// includes ("!#include more.txt", beside it) are fetched and put in their places.
class ListFetcher : public QObject {
    Q_OBJECT

public:
    // What the copy in force was fetched as, to ask the publisher whether it has changed.
    struct Known {
        QUrl from;
        QString etag;
        QString lastModified;
    };
    struct Result {
        enum class Outcome { Fetched, Unchanged, Failed };
        Outcome outcome = Outcome::Failed;
        QByteArray text;
        QUrl from;
        QString etag;
        QString lastModified;
        bool included = false;
        // The publisher's clock (its Date header), to tell a clock far off.
        QDateTime publisherTime;
        // For each address that did not give the list: "host: why".
        QStringList problems;
    };
    using Done = std::function<void(const Result&)>;

    ListFetcher(QNetworkAccessManager* network, QList<QUrl> addresses, Known known, Done done,
                QObject* parent = nullptr);
    ~ListFetcher() override;

    void Start();

    static constexpr qint64 kMaxBytes = qint64{20} * 1024 * 1024;
    static constexpr int kStallMs = 30 * 1000;
    static constexpr int kDeadlineMs = 120 * 1000;
    static constexpr int kMaxIncludes = 32;
    static QByteArray UserAgent();

private:
    void NextAddress();
    void Get(const QUrl& url, bool conditional);
    void OnMetaData(QNetworkReply* reply);
    void OnData(QNetworkReply* reply);
    void OnFinished(QNetworkReply* reply);
    void TakeMain(QNetworkReply* reply);
    void NextInclude();
    void Failed(const QString& why);
    void Finish(const Result& result);
    void Abort(QNetworkReply* reply, const QString& why);
    QString Describe(QNetworkReply* reply) const;

    QNetworkAccessManager* network_;
    QList<QUrl> addresses_;
    Known known_;
    Done done_;
    qsizetype nextAddress_ = 0;
    QUrl address_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    QString aborted_;
    QStringList sslErrors_;
    QTimer deadline_;
    // The next address, and the result handed over, each from the event loop.
    QTimer next_;
    QTimer deliver_;
    Result result_;
    // The list's lines and the files it includes: each "!#include" line's index and address.
    QList<QByteArray> lines_;
    QList<QPair<qsizetype, QUrl>> includes_;
    qsizetype include_ = -1;
    qint64 received_ = 0;
    bool finished_ = false;
};
