#pragma once

#include <functional>

class ContentBlocker;
class QMenu;
class QObject;
class QUrl;
class QWebEngineView;

// A pane's own menu, for what the engine was last right-clicked on: only what works inside a
// pane, the user's own browser for what to bid on or buy, and the blocking on the site shown.
class PaneMenu {
public:
    // shown is the page's address, the program's notices included; site the address the
    // blocking applies to. The items act for as long as context lives. Null if empty.
    static QMenu* Make(QWebEngineView* view, ContentBlocker* blocker, const QUrl& shown,
                       const QUrl& site, QObject* context,
                       const std::function<void()>& toggleBlocking);
};
