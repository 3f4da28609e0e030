// What the window asks of a pane's web view, and nothing more: the window handles none of its
// events and reads none of its properties.
#pragma once

#include <QWidget>

class QString;

class WebView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Starts loading URL in this view, as the newest entry of its own history; returns at once.
    virtual void Navigate(const QString& URL) = 0;
    // Shows the previous entry of this view's history; does nothing when there is none.
    virtual void GoBack() = 0;
};
