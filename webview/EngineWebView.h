#pragma once

#include "WebView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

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
    // Wheel turns with Ctrl, in eighths of a degree, until they make a whole step.
    int zoomWheel_ = 0;
};
