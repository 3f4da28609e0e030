#include "RequestGuard.h"

#include "ContentBlocker.h"
#include "HttpsOnly.h"
#include "StandIns.h"

#include <QElapsedTimer>

#include "filters/ResourceType.h"
#include "net/LoopProbe.h"
#include "net/RequestVerdicts.h"
#include "net/WebAddress.h"

namespace {

std::uint32_t TypeOf(QWebEngineUrlRequestInfo::ResourceType type) {
    using Info = QWebEngineUrlRequestInfo;
    switch (type) {
    case Info::ResourceTypeMainFrame:
    case Info::ResourceTypeNavigationPreloadMainFrame:
        return filters::kDocument;
    case Info::ResourceTypeSubFrame:
    case Info::ResourceTypeNavigationPreloadSubFrame:
        return filters::kSubdocument;
    case Info::ResourceTypeStylesheet:
        return filters::kStylesheet;
    case Info::ResourceTypeScript:
    case Info::ResourceTypeWorker:
    case Info::ResourceTypeSharedWorker:
    case Info::ResourceTypeServiceWorker:
        return filters::kScript;
    case Info::ResourceTypeImage:
    case Info::ResourceTypeFavicon:
        return filters::kImage;
    case Info::ResourceTypeFontResource:
        return filters::kFont;
    case Info::ResourceTypeMedia:
        return filters::kMedia;
    case Info::ResourceTypeObject:
    case Info::ResourceTypePluginResource:
        return filters::kObject;
    case Info::ResourceTypeXhr:
        return filters::kXmlHttpRequest;
    case Info::ResourceTypePing:
    case Info::ResourceTypeCspReport:
        return filters::kPing;
    case Info::ResourceTypeWebSocket:
        return filters::kWebSocket;
    default:
        return filters::kOther;
    }
}

bool IsNetwork(const QString& scheme) {
    return WebAddress::IsWebScheme(scheme) || scheme == QLatin1String("ws") ||
           scheme == QLatin1String("wss");
}

} // namespace

RequestGuard::RequestGuard(ContentBlocker* blocker, HttpsOnly* https, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , blocker_(blocker)
    , https_(https) {}

bool RequestGuard::Refuses(ContentBlocker* blocker, const QWebEngineUrlRequestInfo& info,
                           QString* list, QString* standIn) {
    const QUrl url = info.requestUrl();
    // The program's own loads have no initiator; a built-in page may use its own resources.
    const QUrl initiator = info.initiator();
    if (url.scheme() == QLatin1String("qrc"))
        return !initiator.isEmpty() && initiator.scheme() != QLatin1String("qrc");
    if (!blocker || !IsNetwork(url.scheme()))
        return false;
    const QUrl page = info.firstPartyUrl();
    // The frame that asks, where the engine says; else the pane's page.
    const QUrl source =
        initiator.isEmpty() || initiator.scheme() == QLatin1String("null") ? page : initiator;
    return blocker->ShouldBlock(url, source, page, TypeOf(info.resourceType()), list, standIn);
}

void RequestGuard::SetStandIns(StandIns* standIns) {
    standIns_ = standIns;
}

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (LoopProbe* probe = LoopProbe::Instance()) {
        QElapsedTimer took;
        took.start();
        const qint64 cpu = LoopProbe::ThreadNs();
        Answer(info);
        probe->Guarded(took.nsecsElapsed(), LoopProbe::ThreadNs() - cpu, info.requestUrl());
        return;
    }
    Answer(info);
}

void RequestGuard::Answer(QWebEngineUrlRequestInfo& info) {
    // Stand-ins go only where this guard sent a blocked request, never where a page asks.
    if (info.requestUrl().scheme() == QLatin1String(StandIns::kScheme)) {
        if (!standIns_ || !standIns_->IsPending(info.requestUrl()))
            info.block(true);
        return;
    }
    QString list;
    QString standIn;
    const bool refused = Refuses(blocker_, info, &list, &standIn);
    if (verdicts_ && IsNetwork(info.requestUrl().scheme()))
        verdicts_->Heard(info.requestUrl().host(), !refused);
    if (!refused) {
        // The engine asks again for the https address, from the start: nothing has been sent.
        const QUrl secure = https_ ? https_->Upgrade(info.requestUrl()) : QUrl();
        if (secure.isEmpty())
            return;
        if (TypeOf(info.resourceType()) == filters::kDocument)
            https_->NoteUpgrade(secure, info.requestUrl());
        info.redirect(secure);
        return;
    }
    // What the engine takes from the scheme: scripts, pictures, style sheets and media. A
    // frame is not redirected there, and a fetch would fail as a block does: those are blocked.
    const bool takes =
        (TypeOf(info.resourceType()) &
         (filters::kScript | filters::kImage | filters::kStylesheet | filters::kMedia)) != 0;
    const QUrl instead =
        standIn.isEmpty() || !standIns_ || !takes ? QUrl() : standIns_->AddressFor(standIn);
    if (!instead.isEmpty()) {
        info.redirect(instead);
        return;
    }
    info.block(true);
    const std::uint32_t type = TypeOf(info.resourceType());
    if (!list.isEmpty() && type == filters::kDocument)
        blocker_->NoteBlockedPage(info.requestUrl(), list);
    else if (blocker_ && (type == filters::kImage || type == filters::kSubdocument ||
                          type == filters::kObject || type == filters::kMedia))
        blocker_->NoteBlockedElement(info.firstPartyUrl(), info.requestUrl());
}
