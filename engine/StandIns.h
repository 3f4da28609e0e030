#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWebEngineUrlSchemeHandler>

class QUrl;

// The harmless files a filter list answers a blocked request with ("$redirect=noopjs": an
// empty script, a one-pixel picture, a stub of an ad library the page calls), served from the
// program's own scheme. Only the request guard sends a request there: each address it makes
// is good for one load, so a page that writes one itself, or saw one, gets nothing.
class StandIns : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static const QByteArray kScheme;

    // Before the application object: the engine learns its schemes as it starts.
    static void RegisterScheme();
    // Looks for the files in each folder's "stand-ins", the lists' folders.
    StandIns(QStringList folders, QObject* parent);

    // A one-load address for the file, or an empty one if there is no such stand-in.
    QUrl AddressFor(const QString& file);
    // Whether the address is one AddressFor made that has not been loaded yet.
    bool IsPending(const QUrl& address) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString PathOf(const QString& file) const;

    QStringList folders_;
    // The engine asks for them on its own threads.
    mutable QMutex lock_;
    // Each address's token, and the file it is for.
    QHash<QString, QString> pending_;
};
