#pragma once

#include "NoticePage.h"
#include "PageWatchdog.h"
#include "PaneDialog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <vector>

class ContentBlocker;
class HttpsOnly;
class FrameLimiter;
class PageCosmetics;
class PageQuestions;
class SiteLogin;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

// A pane's page, and everything the pane allows a site. Every site is treated as hostile: it
// keeps to its own pane, is granted nothing, starts no program unasked, never asks the user
// anything while its pane is hidden, and cannot hold up or hang the program's own navigations.
class EnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    EnginePage(QWebEngineProfile* profile, ContentBlocker* blocker, HttpsOnly* https,
               QObject* parent);

    // The program's own navigations. A pane whose web process does not answer within a few
    // seconds of one is recovered: the process is ended and the navigation made again.
    void Open(const QUrl& address);
    void Back();
    // The address the pane is about: its page's, or the one the lists blocked.
    QUrl SiteAddress() const;
    // The page loaded again, as after the user's choice of blocking on its site.
    void ShowAgain();
    // A file the site sent where a page was asked for; nothing is saved, the pane says so.
    void RefuseFile(const QUrl& address, const QString& name);

    // How long a web process may go without answering while the program navigates its pane.
    static constexpr int kAnswerWithinMs = PageWatchdog::kAnswerWithinMs;
    // How long a hidden pane's loaded page keeps running before it rests until shown.
    static constexpr int kFreezeAfterMs = 2000;
    static constexpr int kConsoleFloodPerSecond = PageWatchdog::kConsoleFloodPerSecond;
    static constexpr int kConsoleFloodSeconds = PageWatchdog::kConsoleFloodSeconds;
    // Navigations a hidden page may start by itself while the program's own load is under way
    // (a site's redirects); more would keep the pane loading for ever.
    static constexpr int kHiddenPageNavigations = 20;

Q_SIGNALS:
    // The program's own notice now stands in the pane for the page it replaced.
    void NoticeShown();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    // Pages' console output is theirs alone: a page could fill the user's log with it.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override;
    // No page gets a file of the user's: a result page needs none, and the chooser would cover
    // the window.
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override;

private:
    void OpenAddress(const QUrl& address);
    void OpenNewWindow(QWebEngineNewWindowRequest& request);
    void AskToOpenOutside(const QUrl& url);
    void StartFresh();
    // Whether a navigation may go; a main frame's that goes is noted, as the program's own or
    // as one more of the page's.
    bool AdmitNavigation(NavigationType type, bool isMainFrame);
    void Later(std::function<void()> work);
    void Watch(std::function<void()> redo);
    // The program's own page in the pane, saying what happened to the one it replaces.
    void ShowNotice(const NoticePage::Notice& notice);
    void ShowStoppedPage(const QUrl& address);
    void ShowBlockedPage(const QUrl& address, const QString& list);
    // A site with no https, asked for in https; the user may let it in unencrypted.
    void ShowNoPrivateConnection(const QUrl& address, const QUrl& plain, const QString& reason);
    void ShowCertificateRefused(const QUrl& address, int error);
    void OnLoading(const QWebEngineLoadingInfo& info);
    void FreezeWhenIdle();
    void WarmGate();
    void Wake();

    QPointer<ContentBlocker> blocker_;
    QPointer<HttpsOnly> https_;
    FrameLimiter* frameLimiter_;
    PageWatchdog* watchdog_;
    SiteLogin* login_;
    // A main-frame load has started and its page is not in yet.
    bool pageComing_ = false;
    // The page the lists refused, or the file sent for a page, or the page whose https
    // failed, while the pane says so.
    QUrl blockedAddress_;
    QUrl insecureAddress_;
    // The plain address the pane's notice offers to load unencrypted.
    QUrl plainOffered_;
    // The last certificate the engine refused, to say what was wrong with it.
    QUrl certificateAddress_;
    QList<QSslCertificate> certificateChain_;
    QUrl fileAddress_;
    // The program's own load, until it ends; a hidden page moves only with it.
    bool ownLoad_ = false;
    bool ownBack_ = false;
    // The program's own navigation has yet to start: the page it leaves is asked "leave this
    // page?", and that question is the program's to answer.
    bool leaving_ = false;
    int pageNavigations_ = 0;
    // The address the main frame was last asked to load, to tell a file sent for it.
    QUrl requested_;
    // Work for once the engine's current call has returned.
    QTimer laterTimer_;
    std::vector<std::function<void()>> later_;
    PageQuestions* questions_;
    PageCosmetics* cosmetics_;
    bool askingOutside_ = false;
    // A hidden pane's page, once loaded, is frozen: its timers and scripts stop until shown.
    QTimer freezeTimer_;
};
