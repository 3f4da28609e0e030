#include "WebAddress.h"

#include <QString>
#include <QUrl>

bool WebAddress::IsWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool WebAddress::Is(const QUrl& address) {
    return address.isValid() && !address.host().isEmpty() && IsWebScheme(address.scheme());
}
