#include "ContentBlocker.h"

#include "filters/Domains.h"
#include "filters/FilterEngine.h"
#include "filters/ResourceType.h"
#include "net/LoopProbe.h"
#include "updates/ListStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <array>

struct ContentBlocker::Loaded {
    std::unique_ptr<filters::FilterEngine> engine;
    QString version;
    QStringList names;
    // Which copy of each list: shipped or fetched, and its date.
    QList<ListStore::Copy> copies;
};

// The lists in force as other threads see them.
struct ContentBlocker::Published {
    QMutex mutex;
    std::shared_ptr<const Loaded> loaded;
    bool gone = false;
};

namespace {

// Lists in the order their rules were written to complement each other.
const char* const kListFiles[] = {
    "easylist.txt",    "easyprivacy.txt", "filters.min.txt",     "privacy.min.txt",
    "badware.min.txt", "unbreak.min.txt", "quick-fixes.min.txt", "urlhaus-filter-online.txt",
};

// "! Title: EasyList" in a list's first lines, else the file's name.
QString TitleOf(const QByteArray& text, const QString& file) {
    const QByteArray head = text.left(4096);
    const qsizetype at = head.indexOf("! Title:");
    if (at < 0)
        return file;
    const qsizetype end = head.indexOf('\n', at);
    return QString::fromUtf8(head.mid(at + 8, end < 0 ? -1 : end - at - 8)).trimmed();
}

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// "415 days old"; a date ahead of the clock says so.
QString Age(qint64 seconds) {
    constexpr qint64 hour = 3600;
    constexpr qint64 day = 24 * hour;
    if (seconds < -day)
        return QStringLiteral("ahead of this computer's clock");
    if (seconds < hour)
        return QStringLiteral("less than an hour old");
    if (seconds < 2 * day)
        return QStringLiteral("%1 hours old").arg(seconds / hour);
    return QStringLiteral("%L1 days old").arg(seconds / day);
}

// Remembered pages, a few panes' worth.
constexpr qsizetype kRemembered = 64;

} // namespace

ContentBlocker::ContentBlocker(QObject* parent)
    : QObject(parent)
    , published_(std::make_shared<Published>()) {
    connect(this, &ContentBlocker::ListsRead, this, &ContentBlocker::TakeLoaded,
            Qt::QueuedConnection);
    connect(this, &ContentBlocker::ListsReread, this, &ContentBlocker::TakeReread,
            Qt::QueuedConnection);
}

ContentBlocker::~ContentBlocker() {
    // The reading threads have nobody to hand their lists to any more.
    if (loading_.valid())
        loading_.wait();
    if (rereading_.valid())
        rereading_.wait();
    const QMutexLocker lock(&published_->mutex);
    published_->gone = true;
}

QStringList ContentBlocker::ListFolders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("filters")),
            QStringLiteral(TOLVANE_DATADIR "/filters")};
}

std::shared_ptr<ContentBlocker::Loaded> ContentBlocker::Load(const QStringList& folders) {
    auto loaded = std::make_shared<Loaded>();
    // Each list's newest copy that checks out: the one fetched last, or the shipped one.
    const ListStore store(folders);
    auto engine = std::make_unique<filters::FilterEngine>();
    // The stand-ins shipped with the lists, by every name a rule may give them.
    QFile standIns(QDir(store.shippedFolder()).filePath(QStringLiteral("stand-ins.tsv")));
    if (standIns.open(QIODevice::ReadOnly))
        engine->SetResources(View(standIns.readAll()));
    for (const char* file : kListFiles) {
        const auto copy = store.InForce(QString::fromLatin1(file));
        QFile list(copy ? copy->path : QString());
        if (!copy || !list.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = list.readAll();
        const QString name = TitleOf(text, QString::fromLatin1(file));
        engine->AddList(name.toStdString(), View(text));
        loaded->names << name;
        loaded->copies << *copy;
    }
    if (!loaded->names.isEmpty()) {
        engine->Build();
        QFile version(QDir(store.shippedFolder()).filePath(QStringLiteral("version")));
        if (version.open(QIODevice::ReadOnly))
            loaded->version = QString::fromUtf8(version.readAll()).trimmed();
        loaded->engine = std::move(engine);
    }
    // Reading leaves megabytes of freed text behind: give them back.
    ::malloc_trim(0);
    return loaded;
}

void ContentBlocker::Start(const QStringList& folders) {
    if (loading_.valid() || ready_)
        return;
    folders_ = folders;
    loading_ = std::async(std::launch::async, [this, folders] {
        std::shared_ptr<Loaded> loaded = Load(folders);
        // Handed over on the program's thread; dropped with this object if it is gone.
        Q_EMIT ListsRead();
        return loaded;
    });
}

void ContentBlocker::Reload() {
    if (!ready_ && !loading_.valid())
        return;
    if (rereading_.valid()) {
        rereadAgain_ = true;
        return;
    }
    rereading_ = std::async(std::launch::async, [this, folders = folders_] {
        std::shared_ptr<Loaded> loaded = Load(folders);
        Q_EMIT ListsReread();
        return loaded;
    });
}

void ContentBlocker::TakeReread() {
    if (!rereading_.valid())
        return;
    // On this thread, between two questions: no request is decided by half of the lists.
    std::shared_ptr<Loaded> loaded = rereading_.get();
    WaitForLists();
    if (loaded && loaded->engine)
        loaded_ = std::move(loaded);
    Publish();
    if (std::exchange(rereadAgain_, false))
        Reload();
    else
        Q_EMIT ListsReplaced();
}

void ContentBlocker::WaitForLists() {
    if (ready_)
        return;
    if (loading_.valid())
        loaded_ = loading_.get();
    ready_ = true;
    Publish();
}

void ContentBlocker::Publish() {
    const QMutexLocker lock(&published_->mutex);
    published_->loaded = loaded_;
}

std::function<bool(const QString& host)> ContentBlocker::HostCheck() const {
    return [published = published_](const QString& host) {
        std::shared_ptr<const Loaded> lists;
        {
            const QMutexLocker lock(&published->mutex);
            if (published->gone)
                return false;
            lists = published->loaded;
        }
        if (!lists)
            return true;
        if (!lists->engine)
            return false;
        const QByteArray address = "https://" + QUrl::toAce(host) + '/';
        // Each kind on its own: an exception for one kind must not hide a refusal of another.
        // Not pings: the lists refuse every third-party one, whatever the host.
        static constexpr std::array kKinds{
            filters::kScript,     filters::kImage, filters::kXmlHttpRequest, filters::kSubdocument,
            filters::kStylesheet, filters::kFont,  filters::kMedia,          filters::kObject,
            filters::kWebSocket,  filters::kOther};
        return std::any_of(kKinds.begin(), kKinds.end(), [&](std::uint32_t type) {
            return lists->engine->Match(View(address), "https://unrelated.invalid/", type).blocked;
        });
    };
}

void ContentBlocker::TakeLoaded() {
    WaitForLists();
    if (announced_)
        return;
    announced_ = true;
    Q_EMIT Ready();
}

bool ContentBlocker::ShouldBlock(const QUrl& url, const QUrl& source, const QUrl& page,
                                 std::uint32_t type, QString* list, QString* standIn) {
    // Nothing goes out unchecked: a request before the lists are in waits for them.
    WaitForLists();
    if (!loaded_ || !loaded_->engine || !BlocksOn(page))
        return false;
    const QByteArray address = url.toEncoded();
    const QByteArray from = source.toEncoded();
    LoopProbe* probe = LoopProbe::Instance();
    const qint64 cpu = probe ? LoopProbe::ThreadNs() : 0;
    const filters::FilterEngine::Verdict verdict =
        loaded_->engine->Match(View(address), View(from), type);
    if (probe)
        probe->Matched(LoopProbe::ThreadNs() - cpu);
    if (verdict.blocked && list && verdict.list >= 0)
        *list = loaded_->names.value(verdict.list);
    if (standIn)
        *standIn = QString::fromStdString(verdict.redirect);
    return verdict.blocked;
}

QString ContentBlocker::HidingStyleSheet(const QUrl& page) {
    WaitForLists();
    if (!loaded_ || !loaded_->engine || !BlocksOn(page))
        return {};
    return QString::fromStdString(loaded_->engine->HidingStyleSheet(View(page.toEncoded())));
}

QString ContentBlocker::SiteOf(const QUrl& page) {
    QString host = page.host(QUrl::FullyEncoded).toLower();
    // "shop.example." is the site "shop.example" is.
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return QString::fromStdString(filters::Domains::System().Registrable(host.toStdString()));
}

bool ContentBlocker::BlocksOn(const QUrl& page) {
    return unblocked_.isEmpty() || !unblocked_.contains(SiteOf(page));
}

void ContentBlocker::SetBlockingOn(const QUrl& page, bool block) {
    const QString site = SiteOf(page);
    if (site.isEmpty())
        return;
    if (block)
        unblocked_.remove(site);
    else
        unblocked_.insert(site);
}

void ContentBlocker::NoteBlockedPage(const QUrl& url, const QString& list) {
    if (blockedPages_.size() >= kRemembered)
        blockedPages_.clear();
    blockedPages_.insert(url.toString(), list);
}

bool ContentBlocker::TakeBlockedPage(const QUrl& url, QString* list) {
    const auto it = blockedPages_.find(url.toString());
    if (it == blockedPages_.end())
        return false;
    *list = *it;
    blockedPages_.erase(it);
    return true;
}

QString ContentBlocker::SummaryHtml() {
    WaitForLists();
    if (!loaded_ || !loaded_->engine) {
        QString folders;
        for (const QString& folder : folders_)
            folders += QStringLiteral("<li>%1</li>").arg(folder.toHtmlEscaped());
        return QStringLiteral(
                   "<p><b>Nothing is blocked now:</b> Tolvane could not read its filter lists. It "
                   "looked for them in:</p><ul>%1</ul><p>Reinstalling Tolvane puts them back.</p>")
            .arg(folders);
    }
    // Each text goes in by one .arg(): a "%1" in a list's title is the title's own.
    const QLocale locale;
    const auto number = [&](std::size_t n) { return locale.toString(qulonglong(n)); };
    const filters::FilterEngine& e = *loaded_->engine;
    QString lists;
    const QDateTime now = ListStore::Now();
    for (std::size_t i = 0; i < e.lists().size(); ++i) {
        const filters::FilterEngine::List& l = e.lists()[i];
        const ListStore::Copy copy = loaded_->copies.value(qsizetype(i));
        lists +=
            QStringLiteral("<li>%1: %2 rules; dated %3 (%4), %5</li>")
                .arg(QString::fromStdString(l.name).toHtmlEscaped(), number(l.rules),
                     QLocale::c().toString(copy.dated.toLocalTime().date(),
                                           QStringLiteral("d MMM yyyy")),
                     Age(copy.dated.secsTo(now)),
                     copy.cached
                         ? QStringLiteral("fetched from %1").arg(copy.from.host().toHtmlEscaped())
                         : QStringLiteral("as installed with Tolvane"));
    }
    QString skipped;
    for (const auto& [why, count] : e.skipped())
        skipped += QStringLiteral("<li>%1: %2</li>")
                       .arg(QString::fromStdString(why).toHtmlEscaped(), number(count));
    return QStringLiteral("<p><b>Ads, trackers and malware hosts are blocked</b> in every pane, "
                          "with %1 address rules and %2 element-hiding rules from these "
                          "lists (uBlock Origin's lists; the copies installed with Tolvane are "
                          "Debian's, version %3):</p>"
                          "<ul>%4</ul><p>Rules of kinds Tolvane does not apply are skipped "
                          "whole, never half-applied (%5 in all):</p><ul>%6</ul>")
        .arg(number(e.NetworkRules()), number(e.HidingRules()),
             loaded_->version.isEmpty() ? QStringLiteral("unknown")
                                        : loaded_->version.toHtmlEscaped(),
             lists, number(e.SkippedCount()), skipped);
}
