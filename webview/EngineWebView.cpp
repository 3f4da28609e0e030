#include "EngineWebView.h"

#include "ContentBlocker.h"
#include "DesktopOpener.h"
#include "EnginePage.h"
#include "RequestGuard.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QtWebEngineCore/qtwebenginecoreversion.h>

#include <unistd.h>

namespace {

bool isWebAddress(const QUrl& address) {
    return address.isValid() && !address.host().isEmpty() &&
           RequestGuard::IsWebScheme(address.scheme());
}

} // namespace

EngineWebView::EngineWebView(QWidget* parent)
    : WebView(parent)
    , view_(new QWebEngineView(this))
    , page_(new EnginePage(Profile(), Blocker(), view_)) {
    view_->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);

    // The engine gives the focus to the widget it draws a page in when it makes a new one, as
    // when a page's process is replaced; the user's focus stays where it was.
    view_->installEventFilter(this);
    for (QWidget* child : view_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    refocusTimer_.setSingleShot(true);
    refocusTimer_.setInterval(0);
    connect(&refocusTimer_, &QTimer::timeout, this, [this] {
        if (refocusTo_)
            refocusTo_->setFocus(Qt::OtherFocusReason);
    });
    openTimer_.setSingleShot(true);
    connect(&openTimer_, &QTimer::timeout, this, &EngineWebView::OpenWaiting);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now)
            focusOutside_ = now == view_ || view_->isAncestorOf(now) ? nullptr : now;
    });

    // Until the filter lists are in, a search waits for them; then the shown pane goes first.
    connect(Blocker(), &ContentBlocker::Ready, this, &EngineWebView::OpenInTurn);

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &EngineWebView::ShowContextMenu);

    // What the site's button shows of this pane.
    connect(page_, &QWebEnginePage::loadingChanged, this, &EngineWebView::OnLoading);
    connect(page_, &EnginePage::NoticeShown, this, [this] {
        notice_ = true;
        SetState(State::Failed);
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (isWebAddress(url))
            lastWebAddress_ = url;
        KeepZoom();
    });
    connect(page_, &QWebEnginePage::findTextFinished, this,
            [this](const QWebEngineFindTextResult& result) {
                Q_EMIT Found(result.activeMatch(), result.numberOfMatches());
            });
}

void EngineWebView::Navigate(const QString& URL) {
    // The page the user is looking at loads first; a hidden pane's follows as the event loop
    // turns, or as soon as its pane is shown. Never later: a load started once a page waits for
    // the user's answer to a question of its own would wait with it, in every pane.
    waiting_ = QUrl(URL, QUrl::StrictMode);
    OpenInTurn();
}

void EngineWebView::OpenInTurn() {
    if (isVisible())
        OpenWaiting();
    else
        openTimer_.start(0);
}

void EngineWebView::GoBack() {
    // Back is from the page the pane has, not from one it has yet to load.
    waiting_.reset();
    page_->Back();
}

void EngineWebView::Reload() {
    if (waiting_) {
        OpenInTurn();
        return;
    }
    if (notice_) {
        // The program's own notice stands for the site's page: that is what loads again.
        const QUrl address = PageAddress();
        if (address.isValid())
            page_->Open(address);
        return;
    }
    if (!page_->url().isEmpty())
        page_->triggerAction(QWebEnginePage::Reload);
}

void EngineWebView::Stop() {
    waiting_.reset();
    openTimer_.stop();
    page_->triggerAction(QWebEnginePage::Stop);
}

void EngineWebView::SetZoom(double factor) {
    zoom_ = factor;
    KeepZoom();
}

void EngineWebView::KeepZoom() {
    // The engine keeps a zoom per site and starts another site's page at its own.
    if (!qFuzzyCompare(page_->zoomFactor(), zoom_))
        page_->setZoomFactor(zoom_);
}

void EngineWebView::Find(const QString& text, bool backward) {
    page_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

QUrl EngineWebView::PageAddress() const {
    QUrl site = page_->SiteAddress();
    if (isWebAddress(site))
        return site;
    return notice_ ? lastWebAddress_ : QUrl();
}

void EngineWebView::OpenPageInBrowser() {
    OpenInBrowser(PageAddress());
}

bool EngineWebView::OpenInBrowser(const QUrl& address) {
    // The desktop's opener gets the address as its one argument, never through a shell; an
    // address of any other kind would start whatever program claims it.
    if (!isWebAddress(address))
        return false;
    return DesktopOpener::Open(address);
}

void EngineWebView::OnLoading(const QWebEngineLoadingInfo& info) {
    // The page's own load of the notice that replaced it says nothing new.
    if (notice_ && info.url().scheme() == QLatin1String("data"))
        return;
    // The program's own page at start is no site's: the button says nothing of it.
    if (info.url().scheme() == QLatin1String("qrc")) {
        SetState(State::Empty);
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        notice_ = false;
        SetState(State::Loading);
        KeepZoom();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
    // A load that another replaced ends after the new one has started.
    if (page_->isLoading())
        return;
    KeepZoom();
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
        SetState(State::Loaded);
    else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
        SetState(State::Failed);
    else
        SetState(State::Stopped);
}

void EngineWebView::SetState(State state) {
    if (state == state_)
        return;
    state_ = state;
    Q_EMIT StateChanged(state);
}

bool EngineWebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ && event->type() == QEvent::Wheel) {
        // Ctrl and the wheel zoom every pane alike, not the engine's one page by its own steps;
        // the page never sees them.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            zoomWheel_ += wheel->angleDelta().y();
            const int steps = zoomWheel_ / QWheelEvent::DefaultDeltasPerStep;
            zoomWheel_ %= QWheelEvent::DefaultDeltasPerStep;
            if (steps != 0)
                Q_EMIT ZoomStepped(steps);
            return true;
        }
    }
    if (watched == view_ && event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    } else if (watched != view_ && event->type() == QEvent::FocusIn &&
               static_cast<QFocusEvent*>(event)->reason() == Qt::OtherFocusReason &&
               focusOutside_ && focusOutside_->isVisible() && focusOutside_->window() == window()) {
        refocusTo_ = focusOutside_;
        refocusTimer_.start();
    }
    return WebView::eventFilter(watched, event);
}

void EngineWebView::showEvent(QShowEvent* event) {
    WebView::showEvent(event);
    OpenWaiting();
}

void EngineWebView::OpenWaiting() {
    // A site's page waits for the filter lists; the program's own pages need none.
    if (!waiting_ || (waiting_->scheme() != QLatin1String("qrc") && !Blocker()->ReadySent()))
        return;
    // Searches in a burst (a key held down) load only the last one that came: the engine
    // fails pages, or kills their processes, when loads replace loads faster than it settles.
    if (page_->isLoading() && lastOpen_.isValid() && lastOpen_.elapsed() < kOpenSpacingMs) {
        openTimer_.start(int(kOpenSpacingMs - lastOpen_.elapsed()));
        return;
    }
    const QUrl address = *waiting_;
    waiting_.reset();
    lastOpen_.start();
    page_->Open(address);
}

void EngineWebView::ShowContextMenu(const QPoint& at) {
    // Only what works inside a pane: no saving (downloads are refused), nothing that opens
    // another window or takes the page out of its pane's history.
    static const QWebEnginePage::WebAction kept[] = {
        QWebEnginePage::Back,
        QWebEnginePage::Forward,
        QWebEnginePage::Stop,
        QWebEnginePage::Reload,
        QWebEnginePage::Cut,
        QWebEnginePage::Copy,
        QWebEnginePage::Paste,
        QWebEnginePage::Undo,
        QWebEnginePage::Redo,
        QWebEnginePage::SelectAll,
        QWebEnginePage::PasteAndMatchStyle,
        QWebEnginePage::OpenLinkInThisWindow,
        QWebEnginePage::CopyLinkToClipboard,
        QWebEnginePage::CopyImageToClipboard,
        QWebEnginePage::CopyImageUrlToClipboard,
        QWebEnginePage::CopyMediaUrlToClipboard,
        QWebEnginePage::ToggleMediaControls,
        QWebEnginePage::ToggleMediaLoop,
        QWebEnginePage::ToggleMediaPlayPause,
        QWebEnginePage::ToggleMediaMute,
        QWebEnginePage::Unselect,
    };
    QSet<QAction*> allowed;
    for (QWebEnginePage::WebAction action : kept)
        allowed.insert(page_->action(action));
    QMenu* menu = view_->createStandardContextMenu();
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !allowed.contains(action))
            menu->removeAction(action);
    // No two separators in a row, none at either end.
    QAction* previous = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu->removeAction(action);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        menu->removeAction(previous);
    // To bid or buy, the user goes on in a browser of their own, where they are logged in.
    // Only web addresses go there; a link of another kind keeps the question it asks when
    // clicked.
    const QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    const QUrl shown = PageAddress();
    if (isWebAddress(link) || isWebAddress(shown)) {
        if (!menu->isEmpty())
            menu->addSeparator();
        if (isWebAddress(link)) {
            QAction* open = menu->addAction(QStringLiteral("Open link in your &web browser"));
            open->setObjectName(QStringLiteral("openLinkInBrowser"));
            connect(open, &QAction::triggered, this, [link] { OpenInBrowser(link); });
        }
        if (isWebAddress(shown)) {
            QAction* open = menu->addAction(QStringLiteral("Open this page in your web &browser"));
            open->setObjectName(QStringLiteral("openPageInBrowser"));
            connect(open, &QAction::triggered, this, [shown] { OpenInBrowser(shown); });
        }
    }
    // A site the lists break can be shown as it comes, for this run.
    const QUrl site = page_->SiteAddress();
    if (RequestGuard::IsWebScheme(site.scheme())) {
        const bool blocking = Blocker()->BlocksOn(site);
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* toggle =
            menu->addAction(blocking ? QStringLiteral("Show This Site &without Blocking")
                                     : QStringLiteral("&Block Ads and Trackers on This Site"));
        toggle->setObjectName(QStringLiteral("toggleBlocking"));
        connect(toggle, &QAction::triggered, this, &EngineWebView::ToggleBlocking);
    }
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_->mapToGlobal(at));
}

void EngineWebView::ToggleBlocking() {
    const QUrl site = page_->SiteAddress();
    Blocker()->SetBlockingOn(site, !Blocker()->BlocksOn(site));
    page_->ShowAgain();
}

namespace {
ContentBlocker* profileBlocker = nullptr;
} // namespace

ContentBlocker* EngineWebView::Blocker() {
    Profile();
    return profileBlocker;
}

QWebEngineProfile* EngineWebView::Profile() {
    // A profile with no storage name is off the record: no cookies, cache or history on disk.
    // Owned by the application so that it outlives every page.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        // Each search brings new pictures; kept in memory, they would pile up search by search.
        p->setHttpCacheMaximumSize(10 * 1024 * 1024);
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
        profileBlocker = new ContentBlocker(p);
        profileBlocker->Start();
        p->setUrlRequestInterceptor(new RequestGuard(profileBlocker, p));
        // Nothing is saved on the user's behalf: a download the user did not ask for here
        // would land on disk unseen. A pane sent a file instead of its page says so.
        QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                         [](QWebEngineDownloadRequest* download) {
                             download->cancel();
                             if (auto* page = qobject_cast<EnginePage*>(download->page()))
                                 page->RefuseFile(download->url(), download->suggestedFileName());
                         });
        // A site's own cookies work for the run; others' would let one tracker follow the user
        // from pane to pane, linking what was searched on each site.
        p->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest& request) {
            return !request.thirdParty;
        });
        return p;
    }();
    return profile;
}

namespace {

void setUnlessSet(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name))
        DesktopOpener::SetForEngine(name, value);
}

// A GPU shows itself as a DRM render node; without one, OpenGL is only a software rasteriser.
bool haveRenderNode() {
    return !QDir(QStringLiteral("/dev/dri"))
                .entryList({QStringLiteral("renderD*")}, QDir::System)
                .isEmpty();
}

} // namespace

bool EngineWebView::ScriptsWithoutJit() {
    // Measured: Qt 6.4's engine (Chromium 102) shows result pages a third later without it on
    // two cores; Qt 6.8's (Chromium 122) is as fast either way.
#if QTWEBENGINECORE_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return true;
#else
    return false;
#endif
}

bool EngineWebView::SandboxOff() {
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

QString EngineWebView::EngineVersionsHtml() {
    return QStringLiteral("<table><tr><td>Qt WebEngine</td><td>%1</td></tr>"
                          "<tr><td>Chromium</td><td>%2</td></tr>"
                          "<tr><td>Chromium security patches</td><td>%3</td></tr>"
                          "<tr><td>Scripts</td><td>%4</td></tr></table>")
        .arg(QString::fromLatin1(qWebEngineVersion()).toHtmlEscaped(),
             QString::fromLatin1(qWebEngineChromiumVersion()).toHtmlEscaped(),
             QString::fromLatin1(qWebEngineChromiumSecurityPatchVersion()).toHtmlEscaped(),
             ScriptsWithoutJit()
                 ? QStringLiteral("without the just-in-time compiler; no WebAssembly")
                 : QStringLiteral("with the just-in-time compiler"));
}

void EngineWebView::PrepareProcess() {
    // Chromium will not start its sandbox as root; every other user keeps it.
    if (::geteuid() == 0)
        DesktopOpener::SetForEngine("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // Engine switches, after any the user gave (those still win where they say the same):
    // every site in a web process of its own, so one site's crash or memory never reaches
    // another pane, and without the spare process that isolation would keep waiting (~20 MB).
    // Low-end mode keeps the script heaps small: on heavy result pages the engine of Qt 6.8
    // otherwise keeps every page a pane has left until its memory is twice a browser's.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Scripts run without the JIT where that costs little: the engine gets no security fixes,
    // and most exploited bugs of its script engine are in the optimising compilers.
    // WebAssembly goes with them, said first so that the script engine does not warn of it in
    // every web process.
    if (ScriptsWithoutJit())
        flags.prepend("--js-flags=\"--no-expose-wasm --jitless\" ");
    flags.prepend("--site-per-process --disable-features=SpareRendererForSitePerProcess "
                  "--enable-low-end-device-mode ");
    DesktopOpener::SetForEngine("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    // With no GPU, the OpenGL stack is a software rasteriser that costs ~70 MB and start-up
    // time for nothing: Qt draws the panes in software, and faster. With a GPU, GL stays.
    // The two go together: without GL, the engine's views need Qt Quick's software renderer.
    const bool gpu = haveRenderNode();
    const QByteArray quick = qgetenv("QT_QUICK_BACKEND");
    if (!gpu && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION") &&
        (quick.isEmpty() || quick == "software")) {
        DesktopOpener::SetForEngine("QT_XCB_GL_INTEGRATION", "none");
        DesktopOpener::SetForEngine("QT_QUICK_BACKEND", "software");
    }
    // Qt 6.8's engine still asks Vulkan for the GPU's vendor at start; with no GPU that is
    // Mesa's software Vulkan, which would leave its shader cache in the home folder. A user who
    // chose a cache folder or setting keeps it.
    if (!gpu && !qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"))
        setUnlessSet("MESA_SHADER_CACHE_DISABLE", "true");
    // Nor need it load Mesa's Vulkan drivers to hear that (~55 MB on Qt 6.8's engine, in the
    // browser process): with no GPU they have nothing to report. A user's own choice of
    // drivers stays.
    if (!gpu && !qEnvironmentVariableIsSet("VK_ICD_FILENAMES") &&
        !qEnvironmentVariableIsSet("VK_ADD_DRIVER_FILES"))
        setUnlessSet("VK_DRIVER_FILES", "/dev/null/none");
    // Screen readers get the pages' own content, not just an empty document.
    setUnlessSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
