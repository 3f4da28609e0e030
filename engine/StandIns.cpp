#include "StandIns.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <utility>

namespace {

// Addresses made and not yet loaded: a few pages' worth.
constexpr qsizetype kPendingAtMost = 512;

QByteArray MimeOf(const QString& file) {
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("css"), "text/css"},          {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("html"), "text/html"},        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("json"), "application/json"}, {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("mp4"), "video/mp4"},         {QStringLiteral("png"), "image/png"},
        {QStringLiteral("txt"), "text/plain"},        {QStringLiteral("xml"), "text/xml"},
    };
    return types.value(QFileInfo(file).suffix(), "text/plain");
}

} // namespace

const QByteArray StandIns::kScheme = "tolvane-stand-in";

void StandIns::RegisterScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Secure, or an https page's scripts redirected here do not run (Qt 6.4). Not CORS-enabled:
    // a page's fetch or XMLHttpRequest would see the address it was sent to.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

StandIns::StandIns(QStringList folders, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , folders_(std::move(folders)) {}

QString StandIns::PathOf(const QString& file) const {
    // A name of the build's table: no folder in it.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.')))
        return {};
    for (const QString& folder : folders_) {
        QString path = QDir(folder).filePath(QStringLiteral("stand-ins/") + file);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QUrl StandIns::AddressFor(const QString& file) {
    if (PathOf(file).isEmpty())
        return {};
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 36) +
                          QString::number(QRandomGenerator::system()->generate64(), 36);
    const QMutexLocker locker(&lock_);
    if (pending_.size() >= kPendingAtMost)
        pending_.clear();
    pending_.insert(token, file);
    return QUrl(QString::fromLatin1(kScheme) + QLatin1Char(':') + file + QLatin1Char('?') + token);
}

bool StandIns::IsPending(const QUrl& address) const {
    const QMutexLocker locker(&lock_);
    const auto it = pending_.constFind(address.query());
    return it != pending_.constEnd() && *it == address.path();
}

void StandIns::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    QString file;
    {
        const QMutexLocker locker(&lock_);
        file = pending_.take(url.query());
    }
    QFile stored(file == url.path() ? PathOf(file) : QString());
    if (file.isEmpty() || !stored.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto* body = new QBuffer(job);
    body->setData(stored.readAll());
    job->reply(MimeOf(file), body);
}
