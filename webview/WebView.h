// What the window asks of a pane's web view, and nothing more: its page's state, to show on the
// site's button, and the few things a user does to the page that is shown.
#pragma once

#include <QWidget>

#include <optional>

class QString;

class WebView : public QWidget {
    Q_OBJECT

public:
    // Where the pane's page is: nothing asked yet, on its way, in, refused or broken (an error
    // page or the program's own notice), or stopped by the user before it was in; or in, but
    // unencrypted, as the user let its site be.
    enum class State { Empty, Loading, Loaded, Failed, Stopped, NotPrivate };
    Q_ENUM(State)

    using QWidget::QWidget;

    // Starts loading URL in this view, as the newest entry of its own history; returns at once.
    virtual void Navigate(const QString& URL) = 0;
    // Shows the previous entry of this view's history; does nothing when there is none.
    virtual void GoBack() = 0;
    // Loads the page again; stops its load.
    virtual void Reload() = 0;
    virtual void Stop() = 0;
    // The page at this size (1.0 is the page's own), kept across its navigations.
    virtual void SetZoom(double factor) = 0;
    // Marks text in the page and moves to its next (or previous) match; empty text unmarks and
    // ends any search still under way. The answer to the last one asked comes as Found; one
    // asked before it never does.
    virtual void Find(const QString& text, bool backward) = 0;
    // Hands the page's address to the desktop's web browser, if it is a web address.
    virtual void OpenPageInBrowser() = 0;
    // Whether the filter lists block on the pane's site; none when the pane has no site's page.
    virtual std::optional<bool> BlocksOnSite() const = 0;
    // The user's choice for the pane's site, for this run; its page loads again.
    virtual void SetBlockingOnSite(bool block) = 0;
    // The window lies wholly under other windows: a shown page rests as a hidden one does,
    // until even a strip of the window shows again.
    virtual void SetCovered(bool covered) { Q_UNUSED(covered) }

Q_SIGNALS:
    void StateChanged(WebView::State state);
    // Match active (from 1) of count; count 0 when the text is not in the page.
    void Found(int active, int count);
    // The user turned the wheel with Ctrl held over the page: steps up (> 0) or down.
    void ZoomStepped(int steps);
    // The pane's site, or the blocking on it, may have changed.
    void SiteChanged();
};
