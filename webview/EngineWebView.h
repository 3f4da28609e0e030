#pragma once

#include "WebView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class EnginePage;
class PaneProfile;
class QPoint;
class QWebEngineLoadingInfo;
class QWebEngineView;

// A pane's web view on Qt WebEngine: one engine view filling this widget.
class EngineWebView : public WebView {
    Q_OBJECT

public:
    // Every pane of the program shares its profile.
    explicit EngineWebView(PaneProfile* profile, QWidget* parent = nullptr);

    void Navigate(const QString& URL) override;
    void GoBack() override;
    void Reload() override;
    void Stop() override;
    void SetZoom(double factor) override;
    void Find(const QString& text, bool backward) override;
    void OpenPageInBrowser() override;
    std::optional<bool> BlocksOnSite() const override;
    void SetBlockingOnSite(bool block) override;
    void SetCovered(bool covered) override;

    QWebEngineView* engineView() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowContextMenu(const QPoint& at);
    void OpenWaiting();
    void OpenInTurn();
    void ToggleBlocking(const QUrl& site);
    // The site's address of what the pane shows, the program's own notices included.
    QUrl PageAddress() const;
    void OnLoading(const QWebEngineLoadingInfo& info);
    void SetState(State state);
    void KeepZoom();
    // Ends the page's web process if it is still held in a search after the search was ended.
    void EndHeldSearch();

    PaneProfile* profile_;
    QWebEngineView* view_;
    EnginePage* page_;
    // A search's page for this pane, while the shown pane's goes first.
    std::optional<QUrl> waiting_;
    QTimer openTimer_;
    static constexpr qint64 kOpenSpacingMs = 100;
    QElapsedTimer lastOpen_;
    // Where the keyboard focus was last outside this pane.
    QPointer<QWidget> focusOutside_;
    QPointer<QWidget> refocusTo_;
    QTimer refocusTimer_;
    State state_ = State::Empty;
    // The program's own notice is shown instead of a page.
    bool notice_ = false;
    // The last web page the pane was at, for the notice that it stopped.
    QUrl lastWebAddress_;
    double zoom_ = 1.0;
    bool covered_ = false;
    // Wheel turns with Ctrl, in eighths of a degree, until they make a whole step.
    int zoomWheel_ = 0;
    // The last find asked for, by number: an answer to an older one, come late or made up by
    // the engine for one replaced, is of a text no longer asked for. Shared with the answers,
    // which may come after this view is gone.
    std::shared_ptr<quint64> lastFind_ = std::make_shared<quint64>(0);
    // The last find asked has had no answer yet.
    bool searching_ = false;
    // The page's process was ended for a search it held on to; the page is loaded again.
    bool endedForFind_ = false;
    // After a search was ended, whether the page's process has answered since.
    QTimer heldSearchTimer_;
    qint64 heldSearchPid_ = 0;
    std::shared_ptr<bool> heldSearchAnswered_ = std::make_shared<bool>(false);
    QTimer reloadTimer_;
};
