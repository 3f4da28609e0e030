#pragma once

#include "ListSources.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Where each list's copies are, the one shipped with the program and the one last fetched, kept
// in the user's cache folder; which of them is in force (the newest that checks out); and what
// is remembered of each list's fetches between runs. A value: each thread works on its own.
class ListStore {
public:
    struct Copy {
        QString path;
        bool cached = false;
        // The copy's own date: its header's, else when it was published or shipped.
        QDateTime dated;
        // Where a cached copy was fetched from.
        QUrl from;
    };
    struct Memory {
        // The cached copy: where from, the publisher's tags for it, its date, size and hash.
        QUrl from;
        QString etag;
        QString lastModified;
        QDateTime dated;
        qint64 size = -1;
        QByteArray sha256;
        // Made of the list and the files it includes: asked for again whole, never as "changed?".
        bool included = false;
        // When a publisher last gave the list or said it had not changed.
        QDateTime checked;
        // The last fetch that failed or was refused, and how many failed in a row since.
        QDateTime attempted;
        int failures = 0;
        // The last fetch's outcome, in words.
        QString result;
    };

    explicit ListStore(const QStringList& shippedFolders, QString cacheFolder = CacheFolder());

    // $XDG_CACHE_HOME/tolvane/filters, ~/.cache/tolvane/filters by default.
    static QString CacheFolder();
    QString cacheFolder() const { return cacheFolder_; }
    const QList<ListSources::Source>& sources() const { return sources_; }
    // The shipped folder the lists are read from: the first that has any.
    QString shippedFolder() const { return shippedFolder_; }

    // The copy shipped with the program, if there is one: what a fetched copy is judged by.
    std::optional<Copy> Shipped(const QString& file) const;
    // The newest copy of the list that checks out: the cached one (unchanged since it was
    // checked, and a filter list), or the shipped one if that is newer.
    std::optional<Copy> InForce(const QString& file) const;

    Memory Remembered(const QString& file) const { return memory_.value(file); }
    void Remember(const QString& file, const Memory& memory) { memory_.insert(file, memory); }
    // Written to a temporary file and renamed into place.
    bool Save(QString* error = nullptr) const;
    // A checked copy into the cache folder, the same way; its SHA-256 hash, empty on failure.
    static QByteArray WriteCopy(const QString& cacheFolder, const QString& file,
                                const QByteArray& text, QString* error);

    // The time the lists are judged by: the system's clock (tests may set it off).
    static QDateTime Now();
    static void SetClockOffsetForTests(qint64 seconds);

private:
    QString cacheFolder_;
    QString shippedFolder_;
    QList<ListSources::Source> sources_;
    QHash<QString, Memory> memory_;
};
