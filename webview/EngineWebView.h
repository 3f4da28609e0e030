#pragma once

#include "WebView.h"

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

    // Shared by all panes: one session, kept in memory only, gone when the program ends.
    static QWebEngineProfile* Profile();

private:
    void ShowContextMenu(const QPoint& at);

    QWebEngineView* view_;
    EnginePage* page_;
};
