#include "BuiltInPageGuard.h"

void BuiltInPageGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // The program's own loads have no initiator; a built-in page may use its own resources.
    const QUrl initiator = info.initiator();
    if (info.requestUrl().scheme() == QLatin1String("qrc") && !initiator.isEmpty() &&
        initiator.scheme() != QLatin1String("qrc"))
        info.block(true);
}
