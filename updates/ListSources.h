#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The lists kept current and where their publishers keep them, as the build wrote it beside the
// shipped lists ("sources", from uBlock Origin's Debian package): one line a list, its file, the
// shipped copy's date and its addresses, tab-separated.
class ListSources {
public:
    struct Source {
        QString file;
        // The shipped copy's date, for a list whose header gives none.
        QDateTime shipped;
        // The list's own address first, then its mirrors; https only.
        QList<QUrl> addresses;
    };

    // The table of the first of the folders that has one; empty if none has.
    static QList<Source> Read(const QStringList& folders);
    static QList<Source> Parse(const QByteArray& table);
};
