#include "HttpsOnly.h"

#include <QHostAddress>

namespace {
// Enough for every pane's recent page loads; older ones are long decided.
constexpr int kUpgradesKept = 64;
} // namespace

HttpsOnly::HttpsOnly(QObject* parent)
    : QObject(parent) {}

bool HttpsOnly::Exempt(const QString& host) {
    if (host.isEmpty() || !QHostAddress(host).isNull())
        return true;
    const QString name = host.toLower();
    return !name.contains(QLatin1Char('.')) || name == QLatin1String("localhost") ||
           name.endsWith(QLatin1String(".localhost")) || name.endsWith(QLatin1String(".local"));
}

bool HttpsOnly::InTheClear(const QUrl& page) {
    if (page.scheme() != QLatin1String("http"))
        return false;
    const QString host = page.host().toLower();
    const QHostAddress address(host);
    return !(host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
             (!address.isNull() && address.isLoopback()));
}

QUrl HttpsOnly::Upgrade(const QUrl& url) const {
    if (url.scheme() != QLatin1String("http") || Exempt(url.host()) || AllowsPlain(url))
        return {};
    QUrl secure = url;
    secure.setScheme(QStringLiteral("https"));
    if (secure.port() == 80)
        secure.setPort(-1);
    return secure;
}

void HttpsOnly::AllowPlain(const QUrl& url) {
    plainHosts_.insert(url.host().toLower());
}

bool HttpsOnly::AllowsPlain(const QUrl& url) const {
    return !plainHosts_.isEmpty() && plainHosts_.contains(url.host().toLower());
}

void HttpsOnly::NoteUpgrade(const QUrl& secure, const QUrl& plain) {
    if (!upgraded_.contains(secure)) {
        upgradedOrder_.append(secure);
        if (upgradedOrder_.size() > kUpgradesKept)
            upgraded_.remove(upgradedOrder_.takeFirst());
    }
    upgraded_.insert(secure, plain);
}

QUrl HttpsOnly::PlainFor(const QUrl& secure) const {
    return upgraded_.value(secure);
}
