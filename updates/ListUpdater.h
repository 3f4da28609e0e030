#pragma once

#include "ListFetcher.h"
#include "ListStore.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>

class QNetworkAccessManager;

// Keeps the filter lists current from their publishers, as the lists' own headers ask: a list is
// fetched again once its copy is older than its "! Expires:" (5 days where it says none), a
// little later at random so that not every copy of the program asks at once, and never more
// often; after a failure, later and later. A fetched copy replaces the one in force only if it
// is a filter list with between half and three times the shipped copy's rules (a bound no
// answer can move): it is then kept in the cache folder, and
// ListsChanged asks for the lists to be read again. Knows nothing of the engine or the windows.
class ListUpdater : public QObject {
    Q_OBJECT

public:
    struct Timing {
        // The first check after the lists on disk are in, and a random delay added to it.
        std::chrono::milliseconds firstCheck{std::chrono::seconds(10)};
        std::chrono::milliseconds firstCheckSpread{std::chrono::seconds(60)};
        // Added to a list's lifetime at random, once a run: up to this share of it, at most the
        // cap.
        double spread = 0.125;
        std::chrono::seconds spreadCap{std::chrono::hours(3)};
        // After a failure: the first wait, doubled for each further one up to the cap.
        std::chrono::seconds retry{std::chrono::minutes(10)};
        std::chrono::seconds retryCap{std::chrono::hours(6)};
        // Between checks: at least the first, at most the second (the clock is read again then).
        std::chrono::seconds gap{std::chrono::minutes(1)};
        std::chrono::seconds recheck{std::chrono::hours(1)};
    };

    explicit ListUpdater(const QStringList& shippedFolders, QObject* parent = nullptr);
    ~ListUpdater() override;

    // Once the lists on disk are in: the first check comes a little later.
    void Start();
    // The user's "Update Filter Lists Now": every list, due or not; unchanged ones cost a 304.
    void UpdateNow();
    bool IsChecking() const { return checking_; }
    // Checks finished in this run.
    int Rounds() const { return rounds_; }
    // For the help: each list's last fetch and next check, and what is off.
    QString StatusHtml() const;

    static void SetTimingForTests(const Timing& timing);

Q_SIGNALS:
    // New copies are in the cache folder: the lists are to be read again.
    void ListsChanged();
    void CheckingChanged(bool checking);
    // From the judging thread.
    void Judged();

private:
    struct Candidate {
        QString file;
        ListFetcher::Result result;
    };
    struct Verdict {
        QString file;
        bool kept = false;
        QString why;
        qint64 size = 0;
        QByteArray sha256;
        QDateTime dated;
        qsizetype rules = 0;
        qsizetype before = 0;
    };
    static QList<Verdict> Judge(const ListStore& store, const QList<Candidate>& candidates);

    void Check(bool all);
    void FetchNext();
    void Fetched(const QString& file, const ListFetcher::Result& result);
    void TakeVerdicts();
    void EndRound(bool changed);
    void Schedule();
    QDateTime DueAt(const QString& file) const;
    qint64 LifetimeOf(const QString& file) const;
    QString TitleOf(const QString& file) const;
    void NoteClock(const QDateTime& publisherTime);

    ListStore store_;
    QNetworkAccessManager* network_;
    QTimer timer_;
    bool started_ = false;
    bool checking_ = false;
    int rounds_ = 0;
    QStringList queue_;
    QString fetching_;
    std::unique_ptr<ListFetcher> fetcher_;
    QList<Candidate> candidates_;
    std::future<QList<Verdict>> judging_;
    // Each list's random addition to its lifetime, drawn once a run.
    QHash<QString, qint64> spread_;
    QDateTime runStart_;
    // How far the publishers' clocks are from this computer's, where that is far.
    qint64 clockSkew_ = 0;
    // Why what was fetched could not be noted in the cache folder.
    QString saveError_;
};
