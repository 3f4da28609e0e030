#include "EnginePage.h"

#include "ContentBlocker.h"
#include "DesktopOpener.h"
#include "FrameLimiter.h"
#include "RequestGuard.h"
#include "filters/ResourceType.h"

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

#include <csignal>
#include <memory>
#include <utility>

namespace {

// What a page may navigate to inside its pane; anything else would leave the program.
bool staysInPane(const QString& scheme) {
    static const QStringList local = {QStringLiteral("about"), QStringLiteral("data"),
                                      QStringLiteral("blob"), QStringLiteral("javascript")};
    return RequestGuard::IsWebScheme(scheme) || local.contains(scheme);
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

EnginePage::EnginePage(QWebEngineProfile* profile, ContentBlocker* blocker, QObject* parent)
    : QWebEnginePage(profile, parent)
    , blocker_(blocker)
    , frameLimiter_(new FrameLimiter(blocker, this)) {
    setUrlRequestInterceptor(frameLimiter_);
    connect(this, &QWebEnginePage::loadingChanged, this, &EnginePage::OnLoading);
    // A load's page is in when the pane's address becomes its own.
    connect(this, &QWebEnginePage::urlChanged, this, [this] {
        if (std::exchange(pageComing_, false))
            frameLimiter_->NewPage();
    });
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &EnginePage::CheckAnswering);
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
    // A certificate that does not check out is never waved through.
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) {
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });

    connect(this, &QWebEnginePage::newWindowRequested, this, &EnginePage::OpenNewWindow);
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator) {
                Authenticate(url, authenticator, {});
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &EnginePage::Authenticate);

    // The load that ends with a process the watchdog ended is still to be made again.
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        if (!recovering_)
            redo_ = nullptr;
        if (!isLoading()) {
            ownLoad_ = false;
            consoleUntilLoaded_ = false;
            consoleSecond_.invalidate();
            consoleMessages_ = 0;
            consoleFloodSeconds_ = 0;
        }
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
        if (!isVisible() && !isLoading() && !redo_ && !asking_ && !askingOutside_ &&
            lifecycleState() == LifecycleState::Active)
            setLifecycleState(LifecycleState::Frozen);
    });
    connect(this, &QWebEnginePage::recommendedStateChanged, this, &EnginePage::FreezeWhenIdle);
    connect(this, &QWebEnginePage::visibleChanged, this, &EnginePage::FreezeWhenIdle);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int) {
                if (recovering_ && redo_) {
                    recovering_ = false;
                    // Made again once the engine has let go of the process that ended.
                    Later([this, redo = std::move(redo_)] { redo(); });
                    redo_ = nullptr;
                } else if (status != NormalTerminationStatus) {
                    ShowStoppedPage(url());
                }
            });
}

void EnginePage::Open(const QUrl& address) {
    Wake();
    StartFresh();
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
        ShowNotice(QStringLiteral("file"), QStringLiteral("A file, not a page"),
                   QStringLiteral("<p><b>%1</b> sent a file, <b>%2</b>, where a page was asked "
                                  "for. Tolvane does not save files, so it was not saved:</p>"
                                  "<p><code>%3</code></p><p>To get it, open it in your web "
                                  "browser: <b>View &gt; Open This Page in Your Web Browser</b> "
                                  "(Ctrl+Shift+O). Search again, or press Back, to load a page "
                                  "here.</p>")
                       .arg(address.host().toHtmlEscaped(),
                            (name.isEmpty() ? address.fileName() : name).toHtmlEscaped(),
                            address.toDisplayString().toHtmlEscaped()));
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
        RequestGuard::IsWebScheme(info.url().scheme())) {
        blockedAddress_.clear();
        fileAddress_.clear();
    }
    QString list;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && blocker_ &&
        blocker_->TakeBlockedPage(info.url(), &list))
        // After the engine's own error page is in.
        Later([this, address = info.url(), list] { ShowBlockedPage(address, list); });
}

void EnginePage::HideAdsOn(const QUrl& address) {
    // Each document of the page gets the lists' style sheet for its site from its first moment,
    // before the page's own content, so that ad slots leave no holes.
    // Only a site's pages: the program's own open at start, before the lists are in.
    const bool site = RequestGuard::IsWebScheme(address.scheme());
    const QString css = blocker_ && site ? blocker_->HidingStyleSheet(address) : QString();
    if (css == hidingCss_)
        return;
    hidingCss_ = css;
    static const QString name = QStringLiteral("tolvane-element-hiding");
    for (const QWebEngineScript& old : scripts().find(name))
        scripts().remove(old);
    if (css.isEmpty())
        return;
    const QByteArray quoted = QJsonDocument(QJsonArray{css}).toJson(QJsonDocument::Compact);
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // The document has no element yet when the script runs: the sheet goes in with the first.
    script.setSourceCode(
        QStringLiteral(
            "(() => { const css = %1[0]; const add = () => { const s = "
            "document.createElement('style'); s.textContent = css; "
            "(document.head || document.documentElement).appendChild(s); }; "
            "if (document.documentElement) { add(); return; } "
            "new MutationObserver((_, o) => { if (document.documentElement) { o.disconnect(); "
            "add(); } }).observe(document, {childList: true}); })();")
            .arg(QString::fromUtf8(quoted)));
    scripts().insert(script);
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
    dialogsAsked_ = 0;
    dialogsSilenced_ = false;
    loginRefused_ = false;
}

void EnginePage::Later(std::function<void()> work) {
    later_.push_back(std::move(work));
    laterTimer_.start(0);
}

void EnginePage::Watch(std::function<void()> redo) {
    ownLoad_ = true;
    leaving_ = true;
    pageNavigations_ = 0;
    redo_ = std::move(redo);
    redone_ = false;
    recovering_ = false;
    pinged_.reset();
    watchdog_.start(kAnswerWithinMs);
    // What the page being left still writes to the console arrives until the next page has
    // loaded; it is not the next page's to answer for.
    consoleUntilLoaded_ = true;
}

void EnginePage::EndProcess() {
    const qint64 pid = renderProcessPid();
    if (pid <= 0)
        return;
    // A navigation of the program's own, still under way, is made again.
    recovering_ = bool(redo_);
    ::kill(pid_t(pid), SIGKILL);
}

void EnginePage::CheckAnswering() {
    const qint64 pid = renderProcessPid();
    if (!redo_ || pid <= 0)
        return;
    if (!pinged_) {
        // A web process busy in a script that never yields answers nothing, not even this.
        pinged_ = std::make_shared<bool>(false);
        pingedPid_ = pid;
        runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                      [answered = pinged_](const QVariant&) { *answered = true; });
        watchdog_.start(kAnswerWithinMs);
        return;
    }
    if (*pinged_ || pid != pingedPid_)
        return;
    EndProcess();
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                          const QString&) {
    // A page that floods the console is ended as a page that never yields is.
    if (consoleUntilLoaded_)
        return;
    if (!consoleSecond_.isValid() || consoleSecond_.elapsed() >= 1000) {
        const bool flooded = consoleMessages_ >= kConsoleFloodPerSecond &&
                             consoleSecond_.isValid() && consoleSecond_.elapsed() < 2000;
        consoleFloodSeconds_ = flooded ? consoleFloodSeconds_ + 1 : 0;
        consoleSecond_.start();
        consoleMessages_ = 0;
    }
    if (++consoleMessages_ == kConsoleFloodPerSecond &&
        consoleFloodSeconds_ + 1 >= kConsoleFloodSeconds) {
        consoleFloodSeconds_ = 0;
        EndProcess();
    }
}

void EnginePage::OpenNewWindow(QWebEngineNewWindowRequest& request) {
    // A pane has no other window to offer: a page asked for in a new one becomes the pane's next
    // page, as if it were an ordinary link. Windows a script opens to write into stay unopened.
    const QUrl url = request.requestedUrl();
    if (!request.isUserInitiated())
        return;
    if (RequestGuard::IsWebScheme(url.scheme())) {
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
    if (isMainFrame && type == NavigationTypeLinkClicked && redo_ && !redone_) {
        redone_ = true;
        Later([this] {
            if (redo_)
                redo_();
        });
    }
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
    AskFromPage(PaneDialog::Kind::Message, securityOrigin, msg);
}

bool EnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    // Leaving a page is never held up by the page: the program's own Search and Back go
    // through at once, hidden panes included. The same words at any other time are the page's
    // own question.
    if (leaving_ && msg == leavePageQuestion())
        return true;
    return AskFromPage(PaneDialog::Kind::Question, securityOrigin, msg);
}

bool EnginePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    QString value = defaultValue;
    if (!AskFromPage(PaneDialog::Kind::Text, securityOrigin, msg, &value))
        return false;
    *result = value;
    return true;
}

void EnginePage::Authenticate(const QUrl& url, QAuthenticator* authenticator,
                              const QString& proxyHost) {
    // A null authenticator cancels the request: the pane shows an error page, nothing is sent
    // again. Hidden panes, and a page whose login the user already refused, fail at once.
    QWidget* view = viewOf(this);
    if (!isVisible() || !view || loginRefused_) {
        *authenticator = QAuthenticator();
        return;
    }
    const QString who = proxyHost.isEmpty() ? url.host() : proxyHost;
    const QString realm = authenticator->realm();
    QString text = proxyHost.isEmpty()
                       ? QStringLiteral("%1 asks you to log in.").arg(who)
                       : QStringLiteral("The proxy %1 asks you to log in.").arg(who);
    if (!realm.isEmpty())
        text += QStringLiteral("\nIt says: %1").arg(realm);
    const QPointer<PaneDialog> dialog = new PaneDialog(PaneDialog::Kind::Login, who, text, view);
    const bool accepted = Ask(dialog) && dialog;
    if (!accepted) {
        loginRefused_ = true;
        *authenticator = QAuthenticator();
    } else {
        authenticator->setUser(dialog->User());
        authenticator->setPassword(dialog->Password());
    }
    if (dialog)
        dialog->deleteLater();
}

void EnginePage::ShowNotice(const QString& id, const QString& title, const QString& text) {
    QFile file(QStringLiteral(":/tolvane/notice.html"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    Wake();
    ownLoad_ = true;
    leaving_ = true;
    setHtml(QString::fromUtf8(file.readAll())
                .replace(QStringLiteral("{id}"), id)
                .replace(QStringLiteral("{title}"), title)
                .replace(QStringLiteral("{text}"), text));
    Q_EMIT NoticeShown();
}

void EnginePage::ShowBlockedPage(const QUrl& address, const QString& list) {
    ShowNotice(QStringLiteral("blocked"), QStringLiteral("Tolvane blocked this page"),
               QStringLiteral("<p>This address is on a list of ads, trackers or malware hosts "
                              "(<b>%1</b>), so Tolvane did not open it:</p><p><code>%2</code></p>"
                              "<p>If you trust it, right-click here and choose <b>Show This Site "
                              "without Blocking</b>: the site is then shown as it comes until "
                              "Tolvane ends. Search again, or press Back, to leave it.</p>")
                   .arg(list.toHtmlEscaped(), address.toDisplayString().toHtmlEscaped()));
    blockedAddress_ = address;
}

void EnginePage::ShowStoppedPage(const QUrl& address) {
    ShowNotice(QStringLiteral("stopped"), QStringLiteral("This page stopped"),
               QStringLiteral("<p>The page that was shown here stopped working, and Tolvane "
                              "closed it:</p><p><code>%1</code></p><p>The other panes are not "
                              "affected. Search again, or press Back, to load a page here.</p>")
                   .arg(address.toDisplayString().toHtmlEscaped()));
}
