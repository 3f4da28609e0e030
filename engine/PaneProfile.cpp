#include "PaneProfile.h"

#include "ContentBlocker.h"
#include "EngineSetup.h"
#include "HttpsOnly.h"
#include "RequestGuard.h"
#include "StandIns.h"

#include "gate/ProxyGate.h"

#include <QCoreApplication>
#include <QUrl>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEngineClientHints>
#endif
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

QWebEngineProfile* NewProfile(QObject* parent) {
    // The gate listens before the engine starts, which is as the first profile is made.
    if (ProxyGate* gate = ProxyGate::Instance())
        gate->Start();
    return new QWebEngineProfile(parent);
}

} // namespace

PaneProfile::PaneProfile(QObject* parent)
    : QObject(parent)
    // A profile with no storage name is off the record: no cookies, cache or history on disk.
    , profile_(NewProfile(this))
    , blocker_(new ContentBlocker(profile_)) {
    QWebEngineProfile* p = profile_;
    // As Chromium itself tells sites, in the request header and to scripts alike.
    p->setHttpUserAgent(EngineSetup::ReducedUserAgent(p->httpUserAgent()));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The client hints' brands name the engine's own, where its version puts it there.
    QVariantMap brands = p->clientHints()->fullVersionList();
    if (brands.remove(QStringLiteral("QtWebEngine")) > 0)
        p->clientHints()->setFullVersionList(brands);
#endif
    // Each search brings new pictures; kept in memory, they would pile up search by search.
    // TOLVANE_HTTP_CACHE_MB sets another for a measurement.
    const int cacheMb = qEnvironmentVariableIntValue("TOLVANE_HTTP_CACHE_MB");
    p->setHttpCacheMaximumSize((cacheMb > 0 ? cacheMb : 10) * 1024 * 1024);
    // Pop-ups only where the user clicked, as in any browser; they open in the pane.
    p->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // What result pages never need is not there to be attacked: the PDF viewer (a large
    // parser of files from anywhere; a PDF is then a file, refused as downloads are),
    // WebGL (the GPU stack, or its software stand-in, driven by the page), and WebRTC's
    // view of the machine's own network addresses.
    p->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    p->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    p->settings()->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    p->settings()->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // The program's own pages are for the program to open, not for sites to load.
    // Nor are ads, trackers and malware hosts, whatever page asks for them. The lists are
    // read while the window comes up.
    blocker_->Start();
    https_ = new HttpsOnly(p);
    auto* guard = new RequestGuard(blocker_, https_, p);
    // What a list answers a blocked request with, from beside the lists.
    auto* standIns = new StandIns(ContentBlocker::ListFolders(), p);
    p->installUrlSchemeHandler(StandIns::kScheme, standIns);
    guard->SetStandIns(standIns);
    p->setUrlRequestInterceptor(guard);
    // The gate hears each of the guard's verdicts, and asks the lists of a host it has not.
    if (ProxyGate* gate = ProxyGate::Instance()) {
        guard->SetVerdicts(gate);
        gate->SetListed(blocker_->HostCheck());
    }
    // Nothing is saved on the user's behalf: a download the user did not ask for here
    // would land on disk unseen. The pane it came to says so itself.
    QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    // A site's own cookies work for the run; others' would let one tracker follow the user
    // from pane to pane, linking what was searched on each site.
    p->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest& request) { return !request.thirdParty; });
}

PaneProfile* PaneProfile::Shared() {
    static auto* shared = new PaneProfile(QCoreApplication::instance());
    return shared;
}
