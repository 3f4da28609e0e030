#include "EngineWebView.h"

#include "DesktopOpener.h"
#include "EnginePage.h"
#include "PaneMenu.h"

#include "engine/ContentBlocker.h"
#include "engine/EngineSetup.h"
#include "engine/HttpsOnly.h"
#include "engine/PaneProfile.h"
#include "net/WebAddress.h"

#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWheelEvent>

#include <csignal>
#include <utility>

EngineWebView::EngineWebView(PaneProfile* profile, QWidget* parent)
    : WebView(parent)
    , profile_(profile)
    , view_(new QWebEngineView(this))
    , page_(new EnginePage(profile->profile(), profile->blocker(), profile->https(), view_)) {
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
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(0);
    connect(&reloadTimer_, &QTimer::timeout, this, &EngineWebView::Reload);
    heldSearchTimer_.setSingleShot(true);
    heldSearchTimer_.setInterval(EnginePage::kAnswerWithinMs);
    connect(&heldSearchTimer_, &QTimer::timeout, this, [this] {
        // Not if a search started since, or the page went on to another process.
        if (*heldSearchAnswered_ || searching_ || page_->renderProcessPid() != heldSearchPid_)
            return;
        endedForFind_ = true;
        ::kill(pid_t(heldSearchPid_), SIGKILL);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now)
            focusOutside_ = now == view_ || view_->isAncestorOf(now) ? nullptr : now;
    });

    // Until the filter lists are in, a search waits for them; then the shown pane goes first.
    connect(profile_->blocker(), &ContentBlocker::Ready, this, &EngineWebView::OpenInTurn);

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &EngineWebView::ShowContextMenu);

    // What the site's button shows of this pane.
    connect(page_, &QWebEnginePage::loadingChanged, this, &EngineWebView::OnLoading);
    connect(page_, &EnginePage::NoticeShown, this, [this] {
        notice_ = true;
        // The page was ended for a search it would not let go of: it comes back as it was
        // loaded, once the engine has let go of the process.
        if (std::exchange(endedForFind_, false)) {
            reloadTimer_.start();
            return;
        }
        SetState(State::Failed);
        Q_EMIT SiteChanged();
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (WebAddress::Is(url))
            lastWebAddress_ = url;
        KeepZoom();
        Q_EMIT SiteChanged();
    });
    // The engine view shows its page whenever it is shown itself, covered or not.
    connect(page_, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (visible && covered_)
            page_->setVisible(false);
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
    // Each answer is matched to its own request: the engine's findTextFinished says nothing of
    // which search it answers, and gives "none found" for every one a newer search replaced.
    const quint64 asked = ++*lastFind_;
    if (text.isEmpty()) {
        page_->findText(QString());
        if (std::exchange(searching_, false))
            EndHeldSearch();
        return;
    }
    searching_ = true;
    page_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                    [this, asked, last = std::weak_ptr<quint64>(lastFind_)](
                        const QWebEngineFindTextResult& result) {
                        const std::shared_ptr<quint64> now = last.lock();
                        if (!now || *now != asked)
                            return;
                        searching_ = false;
                        Q_EMIT Found(result.activeMatch(), result.numberOfMatches());
                    });
}

void EngineWebView::EndHeldSearch() {
    // The engine counts a block's matches in one go, and a block holding many thousands keeps
    // the web process at it for a minute: the request to stop waits behind it. A process that
    // answers nothing meanwhile is ended.
    heldSearchPid_ = page_->renderProcessPid();
    if (heldSearchPid_ <= 0)
        return;
    heldSearchAnswered_ = std::make_shared<bool>(false);
    page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                         [answered = heldSearchAnswered_](const QVariant&) { *answered = true; });
    heldSearchTimer_.start();
}

QUrl EngineWebView::PageAddress() const {
    QUrl site = page_->SiteAddress();
    if (WebAddress::Is(site))
        return site;
    return notice_ ? lastWebAddress_ : QUrl();
}

void EngineWebView::OpenPageInBrowser() {
    DesktopOpener::OpenInBrowser(PageAddress());
}

void EngineWebView::SetCovered(bool covered) {
    covered_ = covered;
    // The same rest as a minimized window's: the engine hides the page, which then freezes as
    // any hidden pane's does.
    if (covered)
        page_->setVisible(false);
    else if (view_->isVisible() && !window()->isMinimized())
        page_->setVisible(true);
}

void EngineWebView::OnLoading(const QWebEngineLoadingInfo& info) {
    // The page's own load of the notice that replaced it says nothing new.
    if (notice_ && info.url().scheme() == QLatin1String("data"))
        return;
    // The program's own page at start is no site's: the button says nothing of it. It tells
    // what the script engine really runs with.
    if (info.url().scheme() == QLatin1String("qrc")) {
        SetState(State::Empty);
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            page_->runJavaScript(QStringLiteral("typeof WebAssembly"),
                                 QWebEngineScript::ApplicationWorld, [](const QVariant& type) {
                                     EngineSetup::NoteWebAssembly(type.toString() !=
                                                                  QLatin1String("undefined"));
                                 });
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
        SetState(HttpsOnly::InTheClear(info.url()) ? State::NotPrivate : State::Loaded);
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
    if (!waiting_ ||
        (waiting_->scheme() != QLatin1String("qrc") && !profile_->blocker()->ReadySent()))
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
    // The site the menu was opened on, whatever the page has moved to by the time an item is
    // chosen.
    const QUrl site = page_->SiteAddress();
    QMenu* menu = PaneMenu::Make(view_, profile_->blocker(), PageAddress(), site, this,
                                 [this, site] { ToggleBlocking(site); });
    if (menu)
        menu->popup(view_->mapToGlobal(at));
}

void EngineWebView::ToggleBlocking(const QUrl& site) {
    ContentBlocker* blocker = profile_->blocker();
    blocker->SetBlockingOn(site, !blocker->BlocksOn(site));
    // The page is loaded again only if it is still on that site.
    if (blocker->SiteOf(page_->SiteAddress()) == blocker->SiteOf(site))
        page_->ShowAgain();
    Q_EMIT SiteChanged();
}

std::optional<bool> EngineWebView::BlocksOnSite() const {
    const QUrl site = page_->SiteAddress();
    if (!WebAddress::Is(site))
        return std::nullopt;
    return profile_->blocker()->BlocksOn(site);
}

void EngineWebView::SetBlockingOnSite(bool block) {
    if (BlocksOnSite().value_or(block) != block)
        ToggleBlocking(page_->SiteAddress());
}
