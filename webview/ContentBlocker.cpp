#include "ContentBlocker.h"

#include "filters/Domains.h"
#include "filters/FilterEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUrl>

#include <malloc.h>

struct ContentBlocker::Loaded {
    std::unique_ptr<filters::FilterEngine> engine;
    QString version;
    QStringList names;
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

// Remembered answers, a few pages' worth.
constexpr qsizetype kRemembered = 64;

} // namespace

ContentBlocker::ContentBlocker(QObject* parent)
    : QObject(parent) {
    connect(this, &ContentBlocker::ListsRead, this, &ContentBlocker::TakeLoaded,
            Qt::QueuedConnection);
}

ContentBlocker::~ContentBlocker() {
    // The reading thread has nobody to hand its lists to any more.
    if (loading_.valid())
        loading_.wait();
}

QStringList ContentBlocker::ListFolders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("filters")),
            QStringLiteral(TOLVANE_DATADIR "/filters")};
}

std::shared_ptr<ContentBlocker::Loaded> ContentBlocker::Load(const QStringList& folders) {
    auto loaded = std::make_shared<Loaded>();
    for (const QString& folder : folders) {
        const QDir dir(folder);
        auto engine = std::make_unique<filters::FilterEngine>();
        QStringList names;
        for (const char* file : kListFiles) {
            QFile list(dir.filePath(QString::fromLatin1(file)));
            if (!list.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = list.readAll();
            const QString name = TitleOf(text, QString::fromLatin1(file));
            engine->AddList(name.toStdString(), View(text));
            names << name;
        }
        if (names.isEmpty())
            continue;
        engine->Build();
        QFile version(dir.filePath(QStringLiteral("version")));
        if (version.open(QIODevice::ReadOnly))
            loaded->version = QString::fromUtf8(version.readAll()).trimmed();
        loaded->engine = std::move(engine);
        loaded->names = names;
        break;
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

void ContentBlocker::WaitForLists() {
    if (ready_)
        return;
    if (loading_.valid())
        loaded_ = loading_.get();
    ready_ = true;
}

void ContentBlocker::TakeLoaded() {
    WaitForLists();
    if (announced_)
        return;
    announced_ = true;
    Q_EMIT Ready();
}

bool ContentBlocker::ShouldBlock(const QUrl& url, const QUrl& source, const QUrl& page,
                                 std::uint32_t type, QString* list) {
    // Nothing goes out unchecked: a request before the lists are in waits for them.
    WaitForLists();
    if (!loaded_ || !loaded_->engine || !BlocksOn(page))
        return false;
    if (type != filters::kDocument && type != filters::kPopup && Exempt(page))
        return false;
    const QByteArray address = url.toEncoded();
    const QByteArray from = source.toEncoded();
    const filters::FilterEngine::Verdict verdict =
        loaded_->engine->Match(View(address), View(from), type);
    if (verdict.blocked && list && verdict.list >= 0)
        *list = loaded_->names.value(verdict.list);
    return verdict.blocked;
}

bool ContentBlocker::Exempt(const QUrl& page) {
    const QString key = page.toString();
    const auto it = exempt_.constFind(key);
    if (it != exempt_.constEnd())
        return *it;
    if (exempt_.size() >= kRemembered)
        exempt_.clear();
    const bool exempt = loaded_->engine->PageExempt(View(page.toEncoded()));
    exempt_.insert(key, exempt);
    return exempt;
}

QString ContentBlocker::HidingStyleSheet(const QUrl& page) {
    WaitForLists();
    if (!loaded_ || !loaded_->engine || !BlocksOn(page) || Exempt(page))
        return {};
    return QString::fromStdString(loaded_->engine->HidingStyleSheet(View(page.toEncoded())));
}

QString ContentBlocker::SiteOf(const QUrl& page) {
    return QString::fromStdString(filters::Domains::System().Registrable(
        page.host(QUrl::FullyEncoded).toLower().toStdString()));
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
    exempt_.clear();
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
    for (const filters::FilterEngine::List& l : e.lists())
        lists += QStringLiteral("<li>%1: %2 rules</li>")
                     .arg(QString::fromStdString(l.name).toHtmlEscaped(), number(l.rules));
    QString skipped;
    for (const auto& [why, count] : e.skipped())
        skipped += QStringLiteral("<li>%1: %2</li>")
                       .arg(QString::fromStdString(why).toHtmlEscaped(), number(count));
    return QStringLiteral("<p><b>Ads, trackers and malware hosts are blocked</b> in every pane, "
                          "with %1 address rules and %2 element-hiding rules from these "
                          "lists (uBlock Origin's lists as Debian ships them, version %3):</p>"
                          "<ul>%4</ul><p>Rules of kinds Tolvane does not apply are skipped "
                          "whole, never half-applied (%5 in all):</p><ul>%6</ul>")
        .arg(number(e.NetworkRules()), number(e.HidingRules()),
             loaded_->version.isEmpty() ? QStringLiteral("unknown")
                                        : loaded_->version.toHtmlEscaped(),
             lists, number(e.SkippedCount()), skipped);
}
