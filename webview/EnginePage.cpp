#include "EnginePage.h"

#include "DesktopOpener.h"
#include "FrameLimiter.h"
#include "LoadNotice.h"
#include "NoticePage.h"
#include "PageCosmetics.h"
#include "PageQuestions.h"
#include "PageWatchdog.h"
#include "SiteLogin.h"

#include "engine/ContentBlocker.h"
#include "engine/HttpsOnly.h"
#include "engine/MemoryBound.h"
#include "filters/ResourceType.h"
#include "gate/ProxyGate.h"
#include "net/WebAddress.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

#include <memory>
#include <utility>

namespace {

// What a page may navigate to inside its pane; anything else would leave the program.
bool staysInPane(const QString& scheme) {
    static const QStringList local = {QStringLiteral("about"), QStringLiteral("data"),
                                      QStringLiteral("blob"), QStringLiteral("javascript")};
    return WebAddress::IsWebScheme(scheme) || local.contains(scheme);
}

// The engine asks "leave this page?" through the page's confirm, with this text.
QString leavePageQuestion() {
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

QWidget* viewOf(const QWebEnginePage* page) {
    return QWebEngineView::forPage(page);
}

} // namespace

EnginePage::EnginePage(QWebEngineProfile* profile, ContentBlocker* blocker, HttpsOnly* https,
                       QObject* parent)
    : QWebEnginePage(profile, parent)
    , blocker_(blocker)
    , https_(https)
    , frameLimiter_(new FrameLimiter(blocker, this))
    , watchdog_(new PageWatchdog(this))
    , login_(new SiteLogin(this))
    , questions_(new PageQuestions(this))
    , cosmetics_(new PageCosmetics(this, blocker)) {
    setUrlRequestInterceptor(frameLimiter_);
    connect(questions_, &PageQuestions::Said, watchdog_, &PageWatchdog::PageMessage);
    MemoryBound::Watch(this);
    // The profile refuses every download; a pane sent a file instead of its page says so.
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (download->page() == this)
                    RefuseFile(download->url(), download->suggestedFileName());
            });
    connect(this, &QWebEnginePage::loadingChanged, this, &EnginePage::OnLoading);
    // A load's page is in when the pane's address becomes its own.
    connect(this, &QWebEnginePage::urlChanged, this, [this] {
        if (std::exchange(pageComing_, false))
            frameLimiter_->NewPage();
    });
    laterTimer_.setSingleShot(true);
    connect(&laterTimer_, &QTimer::timeout, this, [this] {
        const std::vector<std::function<void()>> work = std::move(later_);
        later_.clear();
        for (const auto& w : work)
            w();
    });
    // The program has no one to ask for a grant, so every request is refused.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this,
            [](QWebEnginePermission permission) { permission.deny(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
#endif
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    // A certificate that does not check out is never waved through, nor is the site then
    // loaded unencrypted: the pane says what was wrong with it.
    connect(this, &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError& error) {
                certificateAddress_ = error.url();
                certificateChain_ = error.certificateChain();
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });

    connect(this, &QWebEnginePage::newWindowRequested, this, &EnginePage::OpenNewWindow);
    connect(this, &QWebEnginePage::authenticationRequired, login_,
            [this](const QUrl& url, QAuthenticator* authenticator) {
                login_->Answer(url, authenticator, {});
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, login_, &SiteLogin::Answer);
    // The page asked for again, now that the site's question can be answered with the user's
    // login: its own address, as its load may not have put it in the pane yet.
    connect(login_, &SiteLogin::Given, this,
            [this] { load(requested_.isValid() ? requested_ : url()); });

    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        watchdog_->Finished(isLoading());
        if (!isLoading())
            ownLoad_ = false;
        FreezeWhenIdle();
        if (ok && url().scheme() == QLatin1String("qrc"))
            WarmGate();
    });

    // Hidden panes rest: a result page's countdowns and polls cost the user's processor and
    // nothing shows them. The engine's own advice to discard a page is not taken, since
    // showing that pane again would load its page anew.
    freezeTimer_.setSingleShot(true);
    freezeTimer_.setInterval(kFreezeAfterMs);
    connect(&freezeTimer_, &QTimer::timeout, this, [this] {
        // The engine's own account of loading: a load that another replaced ends after the
        // new one has started.
        if (!isVisible() && !isLoading() && !watchdog_->Watching() && !questions_->Asking() &&
            !askingOutside_ && lifecycleState() == LifecycleState::Active)
            setLifecycleState(LifecycleState::Frozen);
    });
    connect(this, &QWebEnginePage::recommendedStateChanged, this, &EnginePage::FreezeWhenIdle);
    connect(this, &QWebEnginePage::visibleChanged, this, &EnginePage::FreezeWhenIdle);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int) {
                if (auto redo = watchdog_->TakeRecovery()) {
                    // Made again once the engine has let go of the process that ended.
                    Later(std::move(redo));
                } else if (status != NormalTerminationStatus) {
                    ShowStoppedPage(url());
                }
            });
}

void EnginePage::Open(const QUrl& address) {
    Wake();
    StartFresh();
    QUrl plain = address;
    plain.setScheme(QStringLiteral("http"));
    // A host the user let in unencrypted is searched so, without asking again.
    if (https_ && address.scheme() == QLatin1String("https") && https_->AllowsPlain(address)) {
        OpenAddress(plain);
        return;
    }
    // The program asks every site in https; one that has none says so as an upgraded page does.
    if (https_ && address.scheme() == QLatin1String("https"))
        https_->NoteUpgrade(address, plain);
    OpenAddress(address);
}

void EnginePage::OpenAddress(const QUrl& address) {
    // Before the load: the engine takes a page's scripts for a document it is about to make
    // only if they are there before its navigation starts.
    cosmetics_->HideAdsOn(address);
    Watch([this, address] { load(address); });
    load(address);
}

void EnginePage::Back() {
    if (!history()->canGoBack())
        return;
    Wake();
    StartFresh();
    ownBack_ = true;
    Watch([this] {
        ownBack_ = true;
        triggerAction(QWebEnginePage::Back);
    });
    triggerAction(QWebEnginePage::Back);
}

QUrl EnginePage::SiteAddress() const {
    if (!fileAddress_.isEmpty())
        return fileAddress_;
    if (!insecureAddress_.isEmpty())
        return insecureAddress_;
    return blockedAddress_.isEmpty() ? url() : blockedAddress_;
}

void EnginePage::ShowAgain() {
    if (!blockedAddress_.isEmpty())
        Open(blockedAddress_);
    else
        triggerAction(QWebEnginePage::Reload);
}

void EnginePage::RefuseFile(const QUrl& address, const QString& name) {
    // Only a file sent for the page itself: a frame's or a script's has no page to replace.
    if (address != requested_)
        return;
    Later([this, address, name] {
        ShowNotice(NoticePage::FileSent(address, name));
        fileAddress_ = address;
    });
}

void EnginePage::OnLoading(const QWebEngineLoadingInfo& info) {
    // The page left has been asked by now; a question after this is a page's own.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        leaving_ = false;
    // A page loaded again at the same address is in once it has loaded; a load that stopped
    // or failed leaves the page there was, or an error page that frames nothing. A load that
    // another replaced ends after the new one has started, which is still to come.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && pageComing_)
        frameLimiter_->NewPage();
    pageComing_ =
        info.status() == QWebEngineLoadingInfo::LoadStartedStatus || (pageComing_ && isLoading());
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus &&
        WebAddress::IsWebScheme(info.url().scheme())) {
        blockedAddress_.clear();
        fileAddress_.clear();
        insecureAddress_.clear();
        plainOffered_.clear();
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // Each notice after the engine's own error page is in.
    QString list;
    const bool blocked = blocker_ && blocker_->TakeBlockedPage(info.url(), &list);
    if (!blocked && !https_)
        return;
    const LoadNotice::Choice notice =
        LoadNotice::For(info.url(), info.errorDomain(), info.errorCode(),
                        blocked ? std::optional<QString>(list) : std::nullopt,
                        https_ ? https_->PlainFor(info.url()) : QUrl());
    const QUrl address = info.url();
    switch (notice.kind) {
    case LoadNotice::Kind::None:
        return;
    case LoadNotice::Kind::Blocked:
        Later([this, address, notice] { ShowBlockedPage(address, notice.list); });
        return;
    case LoadNotice::Kind::Certificate:
        Later([this, address, notice] { ShowCertificateRefused(address, notice.error); });
        return;
    case LoadNotice::Kind::NoPrivateConnection:
        Later([this, address, notice] {
            ShowNoPrivateConnection(address, notice.plain, notice.reason);
        });
        return;
    }
}

void EnginePage::WarmGate() {
    // Through the gate the engine finds its way by a proxy script, which it runs in a process
    // of its own that starts with the first request: started from the program's own page while
    // the user types, not with the first search. The gate refuses the address at once.
    static bool warmed = false;
    if (!ProxyGate::Instance() || warmed)
        return;
    // Once the lists are in: until then the request guard would hold the window's thread, and
    // the keys the user types, waiting for them. TOLVANE_WARM_EARLY=1 sends it at once, as
    // before, so that the bench can weigh the two on one build.
    if (blocker_ && !blocker_->ReadySent() && qgetenv("TOLVANE_WARM_EARLY") != "1") {
        connect(blocker_, &ContentBlocker::Ready, this, &EnginePage::WarmGate,
                Qt::UniqueConnection);
        return;
    }
    warmed = true;
    runJavaScript(QStringLiteral("fetch('https://%1/', {mode: 'no-cors'}).catch(() => {})")
                      .arg(QLatin1String(ProxyGate::kWarmUpHost)),
                  QWebEngineScript::ApplicationWorld);
}

void EnginePage::FreezeWhenIdle() {
    if (isVisible()) {
        Wake();
        return;
    }
    if (recommendedState() != LifecycleState::Active && !freezeTimer_.isActive())
        freezeTimer_.start();
}

void EnginePage::Wake() {
    freezeTimer_.stop();
    if (lifecycleState() != LifecycleState::Active)
        setLifecycleState(LifecycleState::Active);
}

void EnginePage::StartFresh() {
    // The page waits for its answer; the program's own navigation answers it as dismissed.
    questions_->StartFresh();
    login_->StartFresh();
}

void EnginePage::Later(std::function<void()> work) {
    later_.push_back(std::move(work));
    laterTimer_.start(0);
}

void EnginePage::Watch(std::function<void()> redo) {
    ownLoad_ = true;
    leaving_ = true;
    pageNavigations_ = 0;
    watchdog_->Watch(std::move(redo));
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                          const QString&) {
    watchdog_->PageMessage();
}

void EnginePage::OpenNewWindow(QWebEngineNewWindowRequest& request) {
    // A pane has no other window to offer: a page asked for in a new one becomes the pane's next
    // page, as if it were an ordinary link. Windows a script opens to write into stay unopened.
    const QUrl url = request.requestedUrl();
    if (!request.isUserInitiated())
        return;
    if (WebAddress::IsWebScheme(url.scheme())) {
        // The lists' pop-up rules: a page's pop-up ads stay unopened.
        if (blocker_ && blocker_->ShouldBlock(url, this->url(), this->url(), filters::kPopup))
            return;
        StartFresh();
        load(url);
    } else if (!staysInPane(url.scheme()) && url.scheme() != QLatin1String("qrc")) {
        AskToOpenOutside(url);
    }
}

bool EnginePage::AdmitNavigation(NavigationType type, bool isMainFrame) {
    if (!isMainFrame)
        return true;
    // The shown pane's page moves as in any browser. A hidden one moves only with the
    // program: once its page has loaded, a refresh, a script's navigation or its own trip
    // through the history would load it again and again, or put older results under the
    // new query, where nobody sees it.
    // Nor can a page make a typed navigation: those are the program's own. What the user or
    // the program starts may go on, redirects and all, if the pane is hidden meanwhile.
    if (isVisible() || type == NavigationTypeTyped) {
        ownLoad_ = true;
        pageNavigations_ = 0;
        return true;
    }
    if (type == NavigationTypeBackForward)
        return std::exchange(ownBack_, false);
    return ownLoad_ && ++pageNavigations_ <= kHiddenPageNavigations;
}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QString scheme = url.scheme();
    if (!AdmitNavigation(type, isMainFrame))
        return false;
    // A site's redirect to plain http goes on in https. The engine fails a redirect that the
    // request guard turns once more, so the pane makes it anew.
    if (isMainFrame && type == NavigationTypeRedirect && https_) {
        const QUrl secure = https_->Upgrade(url);
        if (!secure.isEmpty()) {
            https_->NoteUpgrade(secure, url);
            Later([this, secure] { load(secure); });
            return false;
        }
    }
    // A page moving itself to a listed host, by script or by its site's redirect, gets the
    // notice that names the list, and the move is refused before anything is sent.
    QString list;
    if (isMainFrame && type != NavigationTypeTyped && type != NavigationTypeBackForward &&
        type != NavigationTypeReload && blocker_ && WebAddress::IsWebScheme(scheme) &&
        blocker_->ShouldBlock(url, WebAddress::Is(this->url()) ? this->url() : url, url,
                              filters::kDocument, &list) &&
        !list.isEmpty()) {
        Later([this, url, list] { ShowBlockedPage(url, list); });
        return false;
    }
    // "Load it unencrypted", clicked on the pane's own notice: the host goes plain for the run.
    if (isMainFrame && type == NavigationTypeLinkClicked && !plainOffered_.isEmpty() &&
        url == plainOffered_ && https_)
        https_->AllowPlain(url);
    bool refused = false;
    if (scheme == QLatin1String("qrc")) {
        // Only the program opens its own pages: a site can neither link to them nor frame them.
        refused =
            !isMainFrame || (type != NavigationTypeTyped && type != NavigationTypeBackForward &&
                             type != NavigationTypeReload);
    } else if (!staysInPane(scheme)) {
        if (isMainFrame && type == NavigationTypeLinkClicked)
            Later([this, url] { AskToOpenOutside(url); });
        refused = true;
    }
    if (!refused) {
        if (isMainFrame)
            requested_ = url;
        if (isMainFrame && type == NavigationTypeLinkClicked)
            StartFresh();
        // A page's own navigation to another site: its next documents.
        if (isMainFrame)
            cosmetics_->HideAdsOn(url);
        return true;
    }
    // A click the page took just after a Search or Back cancels the program's own navigation
    // if that has not reached the page yet; as the click goes nowhere, that navigation is made
    // again, once, so that no page can keep the pane loading.
    if (isMainFrame && type == NavigationTypeLinkClicked)
        if (auto redo = watchdog_->RedoOnce())
            Later(std::move(redo));
    return false;
}

void EnginePage::AskToOpenOutside(const QUrl& url) {
    // Only what the user can see asks, one question at a time.
    QWidget* view = viewOf(this);
    if (!isVisible() || !view || askingOutside_)
        return;
    askingOutside_ = true;
    const QString site = this->url().host();
    const QString shown = PaneDialog::Bounded(url.toDisplayString());
    auto* box = new QMessageBox(
        QMessageBox::Question, site.isEmpty() ? QStringLiteral("This page") : site,
        QStringLiteral("%1 wants to open this with another program:\n\n%2\n\nOpen it?")
            .arg(site.isEmpty() ? QStringLiteral("This page") : site, shown),
        QMessageBox::NoButton, view);
    box->setTextFormat(Qt::PlainText);
    QPushButton* open = box->addButton(QStringLiteral("&Open"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, open, url] {
        askingOutside_ = false;
        if (box->clickedButton() == static_cast<QAbstractButton*>(open))
            DesktopOpener::Open(url);
    });
    box->open();
}

QStringList EnginePage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    return {};
}

void EnginePage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    questions_->Alert(securityOrigin, msg);
}

bool EnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    // The same words as "leave this page?" at any other time are the page's own question.
    return questions_->Confirm(securityOrigin, msg, leaving_ && msg == leavePageQuestion());
}

bool EnginePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    return questions_->Prompt(securityOrigin, msg, defaultValue, result);
}

void EnginePage::ShowNotice(const NoticePage::Notice& notice) {
    const QString page = NoticePage::Document(notice);
    if (page.isEmpty())
        return;
    Wake();
    ownLoad_ = true;
    leaving_ = true;
    setHtml(page);
    Q_EMIT NoticeShown();
}

void EnginePage::ShowBlockedPage(const QUrl& address, const QString& list) {
    ShowNotice(NoticePage::Blocked(address, list));
    blockedAddress_ = address;
}

void EnginePage::ShowNoPrivateConnection(const QUrl& address, const QUrl& plain,
                                         const QString& reason) {
    ShowNotice(NoticePage::NoPrivateConnection(address, plain, reason));
    insecureAddress_ = address;
    plainOffered_ = plain;
}

void EnginePage::ShowCertificateRefused(const QUrl& address, int error) {
    const QSslCertificate leaf = certificateAddress_.host() == address.host()
                                     ? certificateChain_.value(0)
                                     : QSslCertificate();
    ShowNotice(NoticePage::CertificateRefused(address, error, leaf));
    insecureAddress_ = address;
}

void EnginePage::ShowStoppedPage(const QUrl& address) {
    ShowNotice(NoticePage::Stopped(address));
}
