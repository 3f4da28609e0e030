#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class ContentBlocker;
class QUrl;
class QWebEnginePage;

// What the lists hide on a page: the style sheet that hides their ad slots, given to each of the
// page's documents from its first moment, and the boxes of pictures and frames they refused,
// folded away.
class PageCosmetics : public QObject {
    Q_OBJECT

public:
    PageCosmetics(QWebEnginePage* page, ContentBlocker* blocker);

    // The page is about to show this address.
    void HideAdsOn(const QUrl& address);

private:
    // The boxes of the page's pictures and frames that a list refused take no room.
    void FoldAway(const QUrl& page, const QUrl& url);
    void FoldNow();

    QWebEnginePage* page_;
    QPointer<ContentBlocker> blocker_;
    // The element-hiding style sheet the page's documents get.
    QString hidingCss_;
    // Refused addresses whose boxes are to fold, a batch at a time: a page that asks for
    // thousands costs a few scripts a second, never one each.
    QStringList folding_;
    QTimer foldTimer_;
    static constexpr int kFoldBatch = 256;
    static constexpr int kFoldEveryMs = 100;
};
