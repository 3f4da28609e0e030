#pragma once

#include "WebView.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>

class ContentBlocker;
class EnginePage;
class QPoint;
class QWebEngineProfile;
class QWebEngineView;

// A pane's web view on Qt WebEngine: one engine view filling this widget.
class EngineWebView : public WebView {
    Q_OBJECT

public:
    explicit EngineWebView(QWidget* parent = nullptr);

    void Navigate(const QString& URL) override;
    void GoBack() override;

    QWebEngineView* engineView() const { return view_; }

    // Call before the application object exists: the engine reads its switches at start.
    static void PrepareProcess();
    // Whether the script engine runs without its JIT compilers, and so without WebAssembly.
    static bool ScriptsWithoutJit();
    // Whether pages run outside the engine's sandbox, as they must when run as root.
    static bool SandboxOff();
    // The engine the panes run, for the help: its version, Chromium's and the security patches'.
    static QString EngineVersionsHtml();

    // Shared by all panes: one session, kept in memory only, gone when the program ends.
    static QWebEngineProfile* Profile();
    // The profile's blocker of ads, trackers and malware hosts.
    static ContentBlocker* Blocker();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowContextMenu(const QPoint& at);
    void OpenWaiting();
    void OpenInTurn();
    void ToggleBlocking();

    QWebEngineView* view_;
    EnginePage* page_;
    // A search's page for this pane, while the shown pane's goes first.
    std::optional<QUrl> waiting_;
    QTimer openTimer_;
    // Where the keyboard focus was last outside this pane.
    QPointer<QWidget> focusOutside_;
    QPointer<QWidget> refocusTo_;
    QTimer refocusTimer_;
};
