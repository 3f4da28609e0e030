#include "ListStore.h"

#include "filters/ListHeader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <atomic>
#include <utility>

namespace {

// Atomic because Now is also called while candidates are judged on another thread.
std::atomic<qint64> clockOffset{0};

// What is remembered of the fetches, beside the copies.
const char* const kMemoryFile = "lists.json";

filters::ListHeader HeaderOf(const QByteArray& text) {
    return filters::ListHeader::Parse(std::string_view(text.constData(), std::size_t(text.size())));
}

// Enough for the header without reading a whole list. A file that does not open gives no bytes,
// and so a header without a date.
QByteArray Head(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(qint64{16} * 1024) : QByteArray();
}

QString Stamp(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime FromStamp(const QJsonValue& v) {
    return QDateTime::fromString(v.toString(), Qt::ISODate);
}

} // namespace

ListStore::ListStore(const QStringList& shippedFolders, QString cacheFolder)
    : cacheFolder_(std::move(cacheFolder)) {
    // The table of sources is then read from this same folder, so that its dates belong to the
    // lists beside it.
    for (const QString& folder : shippedFolders)
        if (!QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty()) {
            shippedFolder_ = folder;
            break;
        }
    if (!shippedFolder_.isEmpty())
        sources_ = ListSources::Read({shippedFolder_});
    QFile file(QDir(cacheFolder_).filePath(QLatin1String(kMemoryFile)));
    if (cacheFolder_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    // Notes that are missing, broken or cut off at 1 MB parse to an empty object: nothing is
    // remembered and the shipped copies are in force.
    const QJsonObject lists = QJsonDocument::fromJson(file.read(qint64{1024} * 1024)).object();
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Memory m;
        m.from = QUrl(o.value(QLatin1String("from")).toString());
        m.etag = o.value(QLatin1String("etag")).toString();
        m.lastModified = o.value(QLatin1String("lastModified")).toString();
        m.dated = FromStamp(o.value(QLatin1String("dated")));
        // A missing size becomes -1, which InForce reads as no cached copy.
        m.size = qint64(o.value(QLatin1String("size")).toDouble(-1));
        m.sha256 = QByteArray::fromHex(o.value(QLatin1String("sha256")).toString().toLatin1());
        m.included = o.value(QLatin1String("included")).toBool();
        m.checked = FromStamp(o.value(QLatin1String("checked")));
        m.attempted = FromStamp(o.value(QLatin1String("attempted")));
        m.failures = o.value(QLatin1String("failures")).toInt();
        m.result = o.value(QLatin1String("result")).toString();
        memory_.insert(it.key(), m);
    }
}

QString ListStore::CacheFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("tolvane/filters"));
}

std::optional<ListStore::Copy> ListStore::Shipped(const QString& file) const {
    const QString shippedPath = QDir(shippedFolder_).filePath(file);
    if (shippedFolder_.isEmpty() || !QFileInfo::exists(shippedPath))
        return std::nullopt;
    Copy copy{shippedPath, false, {}, {}};
    if (const qint64 dated = HeaderOf(Head(shippedPath)).dated; dated > 0)
        copy.dated = QDateTime::fromSecsSinceEpoch(dated);
    for (const ListSources::Source& s : sources_)
        if (!copy.dated.isValid() && s.file == file && s.shipped.toSecsSinceEpoch() > 0)
            copy.dated = s.shipped;
    if (!copy.dated.isValid())
        copy.dated = QFileInfo(shippedPath).lastModified();
    return copy;
}

std::optional<ListStore::Copy> ListStore::InForce(const QString& file) const {
    std::optional<Copy> shipped = Shipped(file);
    const Memory m = memory_.value(file);
    if (m.size < 0 || m.sha256.isEmpty() || cacheFolder_.isEmpty())
        return shipped;
    // The cached copy counts only as it was checked: the same bytes, and a list.
    QFile cached(QDir(cacheFolder_).filePath(file));
    if (!cached.open(QIODevice::ReadOnly) || cached.size() != m.size)
        return shipped;
    const QByteArray text = cached.readAll();
    if (QCryptographicHash::hash(text, QCryptographicHash::Sha256) != m.sha256 ||
        !HeaderOf(text).isList)
        return shipped;
    if (shipped && shipped->dated > m.dated)
        return shipped;
    return Copy{cached.fileName(), true, m.dated, m.from};
}

bool ListStore::Save(QString* error) const {
    QJsonObject lists;
    for (auto it = memory_.begin(); it != memory_.end(); ++it) {
        const Memory& m = it.value();
        QJsonObject o;
        o.insert(QLatin1String("from"), m.from.toString());
        o.insert(QLatin1String("etag"), m.etag);
        o.insert(QLatin1String("lastModified"), m.lastModified);
        o.insert(QLatin1String("dated"), Stamp(m.dated));
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above a
        // list's size.
        o.insert(QLatin1String("size"), double(m.size));
        o.insert(QLatin1String("sha256"), QString::fromLatin1(m.sha256.toHex()));
        o.insert(QLatin1String("included"), m.included);
        o.insert(QLatin1String("checked"), Stamp(m.checked));
        o.insert(QLatin1String("attempted"), Stamp(m.attempted));
        o.insert(QLatin1String("failures"), m.failures);
        o.insert(QLatin1String("result"), m.result);
        lists.insert(it.key(), o);
    }
    QSaveFile file(QDir(cacheFolder_).filePath(QLatin1String(kMemoryFile)));
    // The folder has to exist before the open, since QSaveFile creates its temporary file there.
    // If any step before the commit fails, the notes already on disk stay as they were.
    if (cacheFolder_.isEmpty() || !QDir().mkpath(cacheFolder_) ||
        !file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(lists).toJson()) < 0 ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QByteArray ListStore::WriteCopy(const QString& cacheFolder, const QString& file,
                                const QByteArray& text, QString* error) {
    QSaveFile copy(QDir(cacheFolder).filePath(file));
    // A short write counts as failure and is never committed, so the earlier copy stays whole.
    if (cacheFolder.isEmpty() || !QDir().mkpath(cacheFolder) || !copy.open(QIODevice::WriteOnly) ||
        copy.write(text) != text.size() || !copy.commit()) {
        if (error)
            *error = cacheFolder.isEmpty() ? QStringLiteral("no cache folder") : copy.errorString();
        return {};
    }
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

QDateTime ListStore::Now() {
    // The offset is in whole seconds and is 0 unless a test sets it.
    return QDateTime::currentDateTime().addSecs(clockOffset.load());
}

void ListStore::SetClockOffsetForTests(qint64 seconds) {
    clockOffset.store(seconds);
}
