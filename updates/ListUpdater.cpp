#include "ListUpdater.h"

#include "ListJudge.h"

#include "filters/ListHeader.h"
#include "net/ProxySettings.h"

#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Shared by all updaters and read at each use, so a test should set it before it starts one.
ListUpdater::Timing timing;

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

// Borrows the bytes without copying: the array has to outlive the use of the view.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

filters::ListHeader HeaderOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return filters::ListHeader::Parse(View(file.read(qint64{16} * 1024)));
}

// Local time, but with the C locale's English month names, to match the English text around it.
QString When(const QDateTime& t) {
    return QLocale::c().toString(t.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
}

// "in 5 days", "in 3 hours", "in 12 minutes", "now": to the nearest unit.
QString In(qint64 seconds) {
    // A time already past is negative and also reads as "now".
    if (seconds < 60)
        return QStringLiteral("now");
    // Half a unit is added before the division to round to the nearest: 90 seconds give (90 + 30)
    // / 60 = 2 minutes. Hours begin only at two, so 7199 seconds read "in 120 minutes" and 7200
    // "in 2 hours".
    if (seconds < 2 * kHour)
        return QStringLiteral("in %1 minutes").arg((seconds + 30) / 60);
    if (seconds < 2 * kDay)
        return QStringLiteral("in %1 hours").arg((seconds + kHour / 2) / kHour);
    return QStringLiteral("in %1 days").arg((seconds + kDay / 2) / kDay);
}

// From 0 up to but not including the limit. A limit of 1 or less gives 0, so a spread of zero
// means no delay; larger ones are capped to what an int holds.
int Random(qint64 below) {
    return below > 1
               ? int(QRandomGenerator::global()->bounded(int(std::min<qint64>(below, INT_MAX))))
               : 0;
}

} // namespace

void ListUpdater::SetTimingForTests(const Timing& t) {
    timing = t;
}

ListUpdater::ListUpdater(const QStringList& shippedFolders, QObject* parent)
    : QObject(parent)
    , store_(shippedFolders)
    , network_(new QNetworkAccessManager(this))
    , runStart_(ListStore::Now()) {
    network_->setProxyFactory(new ProxySettings);
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    network_->setTransferTimeout(ListFetcher::kStallMs);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Check(false); });
    connect(this, &ListUpdater::Judged, this, &ListUpdater::TakeVerdicts, Qt::QueuedConnection);
}

// The fetcher goes first, so that it cannot call back into a half-destroyed updater. The judging
// thread still uses this object to emit Judged, so its end has to be awaited before the members
// go.
ListUpdater::~ListUpdater() {
    fetcher_.reset();
    if (judging_.valid())
        judging_.wait();
}

void ListUpdater::Start() {
    if (started_)
        return;
    started_ = true;
    for (const ListSources::Source& source : store_.sources()) {
        // The spread is a share of the list's lifetime, up to a cap. With a share of 0.1, five
        // days (432000 s) would allow up to 43200 s, twelve hours. It is drawn once and kept for
        // the run, so that DueAt gives the same answer each time it is asked.
        const qint64 cap = std::min(qint64(double(LifetimeOf(source.file)) * timing.spread),
                                    qint64(timing.spreadCap.count()));
        spread_.insert(source.file, Random(cap + 1));
    }
    timer_.start(timing.firstCheck +
                 std::chrono::milliseconds(Random(timing.firstCheckSpread.count())));
}

void ListUpdater::UpdateNow() {
    Check(true);
}

// The copy in force sets the pace, so a refused download cannot change it. InForce reads and
// hashes a cached copy whole, which makes this more than a lookup.
qint64 ListUpdater::LifetimeOf(const QString& file) const {
    const auto copy = store_.InForce(file);
    return copy ? HeaderOf(copy->path).Lifetime() : filters::ListHeader::kDefaultLifetime;
}

QString ListUpdater::TitleOf(const QString& file) const {
    const auto copy = store_.InForce(file);
    const std::string title = copy ? HeaderOf(copy->path).title : std::string();
    return title.empty() ? file : QString::fromStdString(title);
}

QDateTime ListUpdater::DueAt(const QString& file) const {
    const ListStore::Memory m = store_.Remembered(file);
    const auto copy = store_.InForce(file);
    ListJudge::Due d;
    d.since = m.checked.isValid() ? m.checked : copy ? copy->dated : QDateTime();
    d.lifetime = LifetimeOf(file);
    d.spread = spread_.value(file);
    d.failures = m.failures;
    d.attempted = m.attempted;
    d.retry = qint64(timing.retry.count());
    d.retryCap = qint64(timing.retryCap.count());
    return ListJudge::DueAt(d, ListStore::Now(), runStart_);
}

void ListUpdater::Check(bool all) {
    // A call during a round is dropped, UpdateNow's included; it is not queued for later.
    if (checking_)
        return;
    timer_.stop();
    queue_.clear();
    const QDateTime now = ListStore::Now();
    for (const ListSources::Source& source : store_.sources())
        if (all || DueAt(source.file) <= now)
            queue_ << source.file;
    candidates_.clear();
    // With nothing due, checking_ is still false, so EndRound neither saves nor signals a change
    // of checking and just sets the timer again.
    if (queue_.isEmpty()) {
        EndRound(false);
        return;
    }
    checking_ = true;
    Q_EMIT CheckingChanged(true);
    FetchNext();
}

void ListUpdater::FetchNext() {
    // Each call either starts one fetch, whose end leads back here through Fetched, or finds the
    // queue empty and closes the fetching part of the round.
    if (queue_.isEmpty()) {
        if (candidates_.isEmpty()) {
            EndRound(false);
            return;
        }
        // Parsing a list takes a while: the window goes on meanwhile.
        judging_ = std::async(std::launch::async, [this, store = store_, candidates = candidates_] {
            // Works on copies, while candidates_ stays for TakeVerdicts to match against. Judged
            // goes out just before the verdicts are returned, so the get() there may wait a
            // moment.
            QList<Verdict> verdicts = Judge(store, candidates);
            Q_EMIT Judged();
            return verdicts;
        });
        return;
    }
    const QString file = queue_.takeFirst();
    QList<QUrl> addresses;
    for (const ListSources::Source& source : store_.sources())
        if (source.file == file)
            addresses = source.addresses;
    // Asked whether it changed only of the copy in force, as fetched from that address.
    ListFetcher::Known known;
    const ListStore::Memory m = store_.Remembered(file);
    const auto copy = store_.InForce(file);
    // The publisher's tags describe the list's own file, so for a list put together with others
    // "unchanged" would say nothing of the included ones. A shipped copy was not fetched and has
    // no tags to send.
    if (copy && copy->cached && !m.included)
        known = {m.from, m.etag, m.lastModified};
    fetcher_ = std::make_unique<ListFetcher>(
        network_, addresses, known,
        [this, file](const ListFetcher::Result& result) { Fetched(file, result); });
    fetcher_->Start();
}

// Releasing the fetcher empties fetcher_ before FetchNext fills it again; otherwise the assignment
// would delete the fetcher whose callback is still running, and the result with it.
void ListUpdater::Fetched(const QString& file, const ListFetcher::Result& result) {
    // Called from the fetcher's own event: it goes once that is over.
    fetcher_.release()->deleteLater();
    NoteClock(result.publisherTime);
    ListStore::Memory m = store_.Remembered(file);
    const QDateTime now = ListStore::Now();
    switch (result.outcome) {
    case ListFetcher::Result::Outcome::Fetched:
        // Nothing is noted yet: whether this counts as success or failure is up to the verdict.
        candidates_ << Candidate{file, result};
        break;
    case ListFetcher::Result::Outcome::Unchanged:
        // Only the check is renewed. Size, hash and tags stay, as they still describe the cached
        // copy.
        m.checked = now;
        m.failures = 0;
        m.attempted = {};
        m.result = QStringLiteral("%1 said it has not changed").arg(result.from.host());
        store_.Remember(file, m);
        break;
    case ListFetcher::Result::Outcome::Failed:
        // The date of the last good check is left alone, so a failure does not make the list look
        // fresh.
        m.attempted = now;
        ++m.failures;
        m.result = QStringLiteral("no new copy: %1. The copy in force stays.")
                       .arg(result.problems.join(QStringLiteral("; ")));
        store_.Remember(file, m);
        break;
    }
    FetchNext();
}

QList<ListUpdater::Verdict> ListUpdater::Judge(const ListStore& store,
                                               const QList<Candidate>& candidates) {
    QList<Verdict> verdicts;
    for (const Candidate& c : candidates) {
        Verdict v;
        v.file = c.file;
        const QByteArray& text = c.result.text;
        const filters::ListHeader header = filters::ListHeader::Parse(View(text));
        v.rules = ListJudge::RulesIn(text);
        if (const auto copy = store.InForce(c.file)) {
            QFile inForce(copy->path);
            if (inForce.open(QIODevice::ReadOnly))
                v.before = ListJudge::RulesIn(inForce.readAll());
        }
        qsizetype shipped = 0;
        QDateTime shippedOn;
        if (const auto copy = store.Shipped(c.file)) {
            QFile file(copy->path);
            if (file.open(QIODevice::ReadOnly))
                shipped = ListJudge::RulesIn(file.readAll());
            shippedOn = copy->dated;
        }
        v.why = ListJudge::Refusal(text, v.rules, shipped, shippedOn, ListStore::Now());
        if (v.why.isEmpty()) {
            QString error;
            v.sha256 = ListStore::WriteCopy(store.cacheFolder(), c.file, text, &error);
            if (v.sha256.isEmpty()) {
                v.why = QStringLiteral("it could not be kept in %1: %2")
                            .arg(store.cacheFolder(), error);
            } else {
                v.kept = true;
                v.size = text.size();
                const auto modified =
                    filters::ListHeader::ParseDate(View(c.result.lastModified.toLatin1()));
                v.dated = header.dated > 0 ? QDateTime::fromSecsSinceEpoch(header.dated)
                          : modified       ? QDateTime::fromSecsSinceEpoch(*modified)
                                           : ListStore::Now();
            }
        }
        verdicts << v;
    }
    return verdicts;
}

void ListUpdater::TakeVerdicts() {
    // get() leaves the future invalid, so a signal with no verdicts waiting does nothing.
    if (!judging_.valid())
        return;
    const QList<Verdict> verdicts = judging_.get();
    const QDateTime now = ListStore::Now();
    bool changed = false;
    for (const Verdict& v : verdicts) {
        // The verdict holds what was found in the text; address and tags are still with the
        // candidate, matched by file name.
        const auto c = std::find_if(candidates_.cbegin(), candidates_.cend(),
                                    [&](const Candidate& x) { return x.file == v.file; });
        if (c == candidates_.cend())
            continue;
        ListStore::Memory m = store_.Remembered(v.file);
        if (v.kept) {
            // The fields that describe the cached file change together, since InForce refuses a
            // file whose size or hash differs from the notes.
            m.from = c->result.from;
            m.etag = c->result.etag;
            m.lastModified = c->result.lastModified;
            m.dated = v.dated;
            m.size = v.size;
            m.sha256 = v.sha256;
            m.included = c->result.included;
            m.checked = now;
            m.failures = 0;
            m.attempted = {};
            m.result = QStringLiteral("a new copy from %1, %L2 rules (the copy before had %L3)")
                           .arg(c->result.from.host())
                           .arg(v.rules)
                           .arg(v.before);
            changed = true;
        } else {
            // A refusal counts as a failure, so DueAt spaces out the next tries. The notes on the
            // earlier copy are untouched.
            m.attempted = now;
            ++m.failures;
            m.result = QStringLiteral("refused the copy from %1: %2. The copy in force stays.")
                           .arg(c->result.from.host(), v.why);
        }
        store_.Remember(v.file, m);
    }
    candidates_.clear();
    EndRound(changed);
}

void ListUpdater::EndRound(bool changed) {
    // Cleared before any signal goes out, so a listener that asks for StatusHtml finds the round
    // over.
    const bool fetched = std::exchange(checking_, false);
    if (fetched) {
        // Saved before ListsChanged, so that a listener which builds its own ListStore from the
        // cache folder reads the new notes.
        QString error;
        saveError_ = store_.Save(&error) ? QString() : error;
    }
    if (changed)
        Q_EMIT ListsChanged();
    ++rounds_;
    if (fetched)
        Q_EMIT CheckingChanged(false);
    Schedule();
}

void ListUpdater::Schedule() {
    // An UpdateNow before Start runs its round without setting the timer.
    if (!started_)
        return;
    const QDateTime now = ListStore::Now();
    qint64 wait = timing.recheck.count();
    for (const ListSources::Source& source : store_.sources())
        wait = std::min(wait, now.secsTo(DueAt(source.file)));
    // An overdue list gives a negative wait, raised to the gap so that rounds do not follow
    // without pause. The upper limit wakes the updater even when nothing is due for long, so a
    // changed clock is noticed.
    wait = std::clamp(wait, qint64(timing.gap.count()), qint64(timing.recheck.count()));
    timer_.start(std::chrono::seconds(wait));
}

void ListUpdater::NoteClock(const QDateTime& publisherTime) {
    if (!publisherTime.isValid())
        return;
    // Positive when the publisher is ahead. Three days ahead gives 259200 and is kept; twenty
    // hours is within the day allowed and counts as 0.
    const qint64 skew = ListStore::Now().secsTo(publisherTime);
    clockSkew_ = skew > kDay || skew < -kDay ? skew : 0;
}

QString ListUpdater::StatusHtml() const {
    const QDateTime now = ListStore::Now();
    QString rows;
    QStringList first;
    QStringList mirrors;
    bool clockBehind = false;
    for (const ListSources::Source& source : store_.sources()) {
        const ListStore::Memory m = store_.Remembered(source.file);
        const QDateTime last = std::max(m.checked, m.attempted);
        const QString lastFetch =
            m.result.isEmpty() ? QStringLiteral("none yet")
                               : When(last) + QStringLiteral(": ") + m.result.toHtmlEscaped();
        const QString next = checking_   ? QStringLiteral("being checked now")
                             : !started_ ? QStringLiteral("once the lists are in")
                                         : In(now.secsTo(DueAt(source.file)));
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(TitleOf(source.file).toHtmlEscaped(), lastFetch, next);
        for (qsizetype i = 0; i < source.addresses.size(); ++i) {
            QStringList& into = i == 0 ? first : mirrors;
            if (!into.contains(source.addresses[i].host()))
                into << source.addresses[i].host();
        }
        if (const auto copy = store_.InForce(source.file); copy && copy->dated > now.addSecs(kDay))
            clockBehind = true;
    }
    for (const QString& host : first)
        mirrors.removeAll(host);
    if (store_.sources().isEmpty())
        return QStringLiteral("<p>Tolvane does not know where the lists' publishers keep them "
                              "(the table <i>sources</i> beside the lists is missing), so it "
                              "fetches none and blocks with the copies above.</p>");
    QString notes;
    if (clockBehind)
        notes += QStringLiteral("<p><b>This computer's clock is behind the lists' own dates.</b> "
                                "Tolvane counts their age from this run's start, and keeps "
                                "blocking with the copies it has.</p>");
    if (clockSkew_ != 0)
        notes += QStringLiteral("<p><b>This computer's clock is %1 days off the publishers'.</b> "
                                "Their certificates and the lists' ages are judged by it, so "
                                "fetches may fail; Tolvane keeps blocking with the copies it "
                                "has.</p>")
                     .arg(std::abs(clockSkew_) / kDay);
    if (!saveError_.isEmpty())
        notes += QStringLiteral("<p><b>What was fetched could not be noted</b> in %1 (%2): the "
                                "next start fetches again.</p>")
                     .arg(store_.cacheFolder().toHtmlEscaped(), saveError_.toHtmlEscaped());
    const QByteArray proxy = ProxySettings::ProxyVariable();
    const QString through = proxy.isEmpty() ? QString()
                                            : QStringLiteral(", through the proxy %1")
                                                  .arg(ProxySettings::Shown(proxy).toHtmlEscaped());
    return QStringLiteral(
               "<p>Tolvane asks %1 for newer copies%2; where one fails, the list's "
               "mirrors: %3. What it fetched is kept in %4.</p>"
               "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">"
               "<tr><th>List</th><th>Last fetch</th><th>Next check</th></tr>%5</table>%6")
        .arg(first.join(QStringLiteral(", ")).toHtmlEscaped(), through,
             mirrors.join(QStringLiteral(", ")).toHtmlEscaped(),
             store_.cacheFolder().toHtmlEscaped(), rows, notes);
}
