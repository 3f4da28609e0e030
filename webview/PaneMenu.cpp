#include "PaneMenu.h"

#include "DesktopOpener.h"

#include "engine/ContentBlocker.h"
#include "net/WebAddress.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

QMenu* PaneMenu::Make(QWebEngineView* view, ContentBlocker* blocker, const QUrl& shown,
                      const QUrl& site, QObject* context,
                      const std::function<void()>& toggleBlocking) {
    // Only what works inside a pane: no saving (downloads are refused), nothing that opens
    // another window or takes the page out of its pane's history.
    static const QWebEnginePage::WebAction kept[] = {
        QWebEnginePage::Back,
        QWebEnginePage::Forward,
        QWebEnginePage::Stop,
        QWebEnginePage::Reload,
        QWebEnginePage::Cut,
        QWebEnginePage::Copy,
        QWebEnginePage::Paste,
        QWebEnginePage::Undo,
        QWebEnginePage::Redo,
        QWebEnginePage::SelectAll,
        QWebEnginePage::PasteAndMatchStyle,
        QWebEnginePage::OpenLinkInThisWindow,
        QWebEnginePage::CopyLinkToClipboard,
        QWebEnginePage::CopyImageToClipboard,
        QWebEnginePage::CopyImageUrlToClipboard,
        QWebEnginePage::CopyMediaUrlToClipboard,
        QWebEnginePage::ToggleMediaControls,
        QWebEnginePage::ToggleMediaLoop,
        QWebEnginePage::ToggleMediaPlayPause,
        QWebEnginePage::ToggleMediaMute,
        QWebEnginePage::Unselect,
    };
    QSet<QAction*> allowed;
    for (QWebEnginePage::WebAction action : kept)
        allowed.insert(view->page()->action(action));
    QMenu* menu = view->createStandardContextMenu();
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !allowed.contains(action))
            menu->removeAction(action);
    // No two separators in a row, none at either end.
    QAction* previous = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu->removeAction(action);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        menu->removeAction(previous);
    // To bid or buy, the user goes on in a browser of their own, where they are logged in.
    // Only web addresses go there; a link of another kind keeps the question it asks when
    // clicked.
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    if (WebAddress::Is(link) || WebAddress::Is(shown)) {
        if (!menu->isEmpty())
            menu->addSeparator();
        if (WebAddress::Is(link)) {
            QAction* open = menu->addAction(QStringLiteral("Open link in your &web browser"));
            open->setObjectName(QStringLiteral("openLinkInBrowser"));
            QObject::connect(open, &QAction::triggered, context,
                             [link] { DesktopOpener::OpenInBrowser(link); });
        }
        if (WebAddress::Is(shown)) {
            QAction* open = menu->addAction(QStringLiteral("Open this page in your web &browser"));
            open->setObjectName(QStringLiteral("openPageInBrowser"));
            QObject::connect(open, &QAction::triggered, context,
                             [shown] { DesktopOpener::OpenInBrowser(shown); });
        }
    }
    // A site the lists break can be shown as it comes, for this run.
    if (blocker && WebAddress::Is(site)) {
        const bool blocking = blocker && blocker->BlocksOn(site);
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* toggle =
            menu->addAction(blocking ? QStringLiteral("Show This Site &without Blocking")
                                     : QStringLiteral("&Block Ads and Trackers on This Site"));
        toggle->setObjectName(QStringLiteral("toggleBlocking"));
        QObject::connect(toggle, &QAction::triggered, context, toggleBlocking);
    }
    if (menu->isEmpty()) {
        menu->deleteLater();
        return nullptr;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}
