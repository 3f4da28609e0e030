/*
 * Reads the tab-separated table of lists from the first folder where it can be opened, keeping the
 * lines that give a file name and at least one https address.
 */
#include "ListSources.h"

#include <QDir>
#include <QFile>

QList<ListSources::Source> ListSources::Read(const QStringList& folders) {
    for (const QString& folder : folders) {
        QFile table(QDir(folder).filePath(QStringLiteral("sources")));
        if (table.open(QIODevice::ReadOnly))
            return Parse(table.readAll());
    }
    return {};
}

QList<ListSources::Source> ListSources::Parse(const QByteArray& table) {
    QList<Source> sources;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        // A blank line splits into one field and is dropped here. A name with a slash is refused,
        // as it is later joined to a folder's path.
        if (fields.size() != 3 || fields[0].isEmpty() || fields[0].contains('/'))
            continue;
        Source source;
        source.file = QString::fromUtf8(fields[0]);
        // Text that is no number gives 0, which InForce takes as no date.
        source.shipped = QDateTime::fromSecsSinceEpoch(fields[1].toLongLong());
        for (const QByteArray& address : fields[2].split(' ')) {
            const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
                source.addresses << url;
        }
        if (!source.addresses.isEmpty())
            sources << source;
    }
    return sources;
}
