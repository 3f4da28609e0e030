#include "EnginePage.h"

#include "DesktopOpener.h"
#include "FrameLimiter.h"
#include "HidingScript.h"
#include "NoticePage.h"
#include "PageWatchdog.h"
#include "SiteLogin.h"

#include "engine/ContentBlocker.h"
#include "engine/HttpsOnly.h"
#include "engine/MemoryBound.h"
#include "filters/ResourceType.h"
#include "net/WebAddress.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QAuthenticator>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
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

// What an https request's failure says of the site, where it says the site has no https; empty
// for failures that plain http would meet as well (no such host, no network, the proxy down).
QString NoHttpsReason(const QWebEngineLoadingInfo& info) {
    if (info.errorDomain() != QWebEngineLoadingInfo::ConnectionErrorDomain)
        return {};
    // Chromium's network error codes.
    switch (info.errorCode()) {
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
    case -324: // EMPTY_RESPONSE
        return QStringLiteral("the connection was closed before it was private");
    case -102: // CONNECTION_REFUSED
    case -104: // CONNECTION_FAILED
    case -111: // TUNNEL_CONNECTION_FAILED
        return QStringLiteral("it refused a connection on the https port");
    case -107: // SSL_PROTOCOL_ERROR
    case -113: // SSL_VERSION_OR_CIPHER_MISMATCH
    case -123: // SSL_NO_RENEGOTIATION
        return QStringLiteral("it does not speak TLS there");
    case -7:   // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return QStringLiteral("it did not answer in time on the https port");
    default:
        return {};
    }
}

} // namespace

EnginePage::EnginePage(QWebEngineProfile* profile, ContentBlocker* blocker, HttpsOnly* https,
                       QObject* parent)
    : QWebEnginePage(profile, parent)
    , blocker_(blocker)
    , https_(https)
    , frameLimiter_(new FrameLimiter(blocker, this))
    , watchdog_(new PageWatchdog(this))
    , login_(new SiteLogin(this)) {
    setUrlRequestInterceptor(frameLimiter_);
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

    foldTimer_.setSingleShot(true);
    foldTimer_.setInterval(kFoldEveryMs);
    connect(&foldTimer_, &QTimer::timeout, this, &EnginePage::FoldNow);
    if (blocker_)
        connect(blocker_, &ContentBlocker::ElementBlocked, this, &EnginePage::FoldAway);

    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        watchdog_->Finished(isLoading());
        if (!isLoading())
            ownLoad_ = false;
        FreezeWhenIdle();
    });

    // Hidden panes rest: a result page's countdowns and polls cost the user's processor and
    // nothing shows them. The engine's own advice to discard a page is not taken, since
    // showing that pane again would load its page anew.
    freezeTimer_.setSingleShot(true);
    freezeTimer_.setInterval(kFreezeAfterMs);
    connect(&freezeTimer_, &QTimer::timeout, this, [this] {
        // The engine's own account of loading: a load that another replaced ends after the
        // new one has started.
        if (!isVisible() && !isLoading() && !watchdog_->Watching() && !asking_ && !askingOutside_ &&
            lifecycleState() == LifecycleState::Active)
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
    HideAdsOn(address);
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
    if (blocker_ && blocker_->TakeBlockedPage(info.url(), &list)) {
        Later([this, address = info.url(), list] { ShowBlockedPage(address, list); });
        return;
    }
    if (info.url().scheme() != QLatin1String("https") || !https_)
        return;
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        Later([this, address = info.url(), error = info.errorCode()] {
            ShowCertificateRefused(address, error);
        });
        return;
    }
    const QString reason = NoHttpsReason(info);
    const QUrl plain = https_->PlainFor(info.url());
    if (!reason.isEmpty() && !plain.isEmpty())
        Later([this, address = info.url(), plain, reason] {
            ShowNoPrivateConnection(address, plain, reason);
        });
}

void EnginePage::HideAdsOn(const QUrl& address) {
    // Each document of the page gets the lists' style sheet for its site from its first moment,
    // before the page's own content, so that ad slots leave no holes.
    // Only a site's pages: the program's own open at start, before the lists are in.
    const bool site = WebAddress::IsWebScheme(address.scheme());
    const QString css = blocker_ && site ? blocker_->HidingStyleSheet(address) : QString();
    if (css == hidingCss_)
        return;
    hidingCss_ = css;
    HidingScript::Apply(scripts(), css);
}

void EnginePage::FoldAway(const QUrl& page, const QUrl& url) {
    // Only this pane's page; what comes past a full batch keeps its box.
    if (page != this->url() || folding_.size() >= kFoldBatch)
        return;
    folding_ << url.toString(QUrl::FullyEncoded);
    if (!foldTimer_.isActive())
        foldTimer_.start();
}

void EnginePage::FoldNow() {
    // In the program's own script world, with the addresses as JSON: the page can neither see
    // the script nor change what it does. One pass over the page's pictures and frames.
    const QByteArray urls = QJsonDocument(QJsonArray::fromStringList(std::exchange(folding_, {})))
                                .toJson(QJsonDocument::Compact);
    runJavaScript(
        QStringLiteral(
            "(() => { const refused = new Set(%1); "
            "for (const e of document.querySelectorAll('img, iframe, frame, embed, object, "
            "video, audio')) "
            "if ([e.currentSrc, e.src, e.data].some(u => u && refused.has(u))) "
            "e.style.setProperty('display', 'none', 'important'); })();")
            .arg(QString::fromUtf8(urls)),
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
    if (asking_)
        asking_->reject();
    if (telling_)
        telling_->close();
    dialogsAsked_ = 0;
    dialogsSilenced_ = false;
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
            HideAdsOn(url);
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

bool EnginePage::AskFromPage(PaneDialog::Kind kind, const QUrl& origin, const QString& text,
                             QString* value) {
    // A hidden pane's page never shows anything nor takes the focus: it is answered as if the
    // user had dismissed it. A page that keeps asking can be told to stop.
    QWidget* view = viewOf(this);
    if (!isVisible() || !view || dialogsSilenced_)
        return false;
    // The view's, on the heap: the view may go, and the dialog with it, while the user is asked.
    const QPointer<PaneDialog> dialog = new PaneDialog(kind, origin.host(), text, view);
    if (value)
        dialog->SetText(*value);
    if (++dialogsAsked_ > 1)
        dialog->OfferSilence();
    const bool accepted = Ask(dialog) && dialog;
    if (!dialog)
        return false;
    dialogsSilenced_ = dialog->Silenced();
    if (accepted && value)
        *value = dialog->Text();
    dialog->deleteLater();
    return accepted;
}

bool EnginePage::Ask(PaneDialog* dialog) {
    // The engine waits in its call for the answer. The view may go meanwhile, and the dialog
    // with it; the page then outlives that call, and goes once the call has returned.
    const QPointer<QObject> owner(parent());
    setParent(nullptr);
    asking_ = dialog;
    const bool accepted = dialog->Ask(this);
    asking_ = nullptr;
    if (!owner) {
        deleteLater();
        return false;
    }
    setParent(owner);
    return accepted;
}

QStringList EnginePage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    return {};
}

void EnginePage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    // A message only informs, so the page has its answer at once and the message stays beside
    // it: waiting for the user would hold the engine's own work, and every other pane's loads
    // with it.
    TellFromPage(securityOrigin, msg, false);
}

bool EnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    // Leaving a page is never held up by the page: the program's own Search and Back go
    // through at once, hidden panes included. The same words at any other time are the page's
    // own question.
    if (leaving_ && msg == leavePageQuestion())
        return true;
    if (waitOn_.contains(securityOrigin.host()))
        return AskFromPage(PaneDialog::Kind::Question, securityOrigin, msg);
    TellFromPage(securityOrigin, msg, true);
    return false;
}

bool EnginePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    if (!waitOn_.contains(securityOrigin.host())) {
        TellFromPage(securityOrigin, msg, true);
        return false;
    }
    QString value = defaultValue;
    if (!AskFromPage(PaneDialog::Kind::Text, securityOrigin, msg, &value))
        return false;
    *result = value;
    return true;
}

void EnginePage::TellFromPage(const QUrl& origin, const QString& text, bool question) {
    // A question waiting for the user would hold every pane's loads as a message would, so
    // unless the user chose to wait on its site it is answered Cancel at once, and shown as a
    // message is. One at a time; a page that writes or asks again and again is answered at
    // once, and its process ended as one flooding the console.
    watchdog_->PageMessage();
    QWidget* view = viewOf(this);
    if (!isVisible() || !view || dialogsSilenced_)
        return;
    const QString site = origin.host();
    const QString note =
        QStringLiteral("%1 asked this, and Tolvane answered Cancel for you, so that the other "
                       "sites keep loading. To answer it yourself, choose \"Ask me on this site "
                       "and wait\" and do again what made it ask: its questions will then wait "
                       "for your answer, and the other sites with them.")
            .arg(site.isEmpty() ? QStringLiteral("This page") : site);
    if (telling_) {
        telling_->SetMessage(text);
        telling_->OfferSilence();
        if (question) {
            telling_->SetNote(note);
            telling_->OfferWaiting();
        }
        return;
    }
    telling_ = new PaneDialog(PaneDialog::Kind::Message, site, text, view);
    if (question) {
        telling_->SetNote(note);
        telling_->OfferWaiting();
    }
    if (++dialogsAsked_ > 1)
        telling_->OfferSilence();
    connect(telling_, &QDialog::finished, this, [this, site, dialog = telling_] {
        if (dialog->Silenced())
            dialogsSilenced_ = true;
        if (dialog->Waiting())
            waitOn_.insert(site);
    });
    telling_->Tell(this);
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
