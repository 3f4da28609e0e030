#include "FrameLimiter.h"

#include "engine/ContentBlocker.h"
#include "engine/RequestGuard.h"

FrameLimiter::FrameLimiter(ContentBlocker* blocker, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , blocker_(blocker) {}

void FrameLimiter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame &&
        !RequestGuard::Refuses(blocker_, info) && ++frames_ > kFramesPerPage)
        info.block(true);
}
