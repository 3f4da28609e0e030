#include "PageCosmetics.h"

#include "HidingScript.h"

#include "engine/ContentBlocker.h"
#include "net/WebAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <utility>

PageCosmetics::PageCosmetics(QWebEnginePage* page, ContentBlocker* blocker)
    : QObject(page)
    , page_(page)
    , blocker_(blocker) {
    foldTimer_.setSingleShot(true);
    foldTimer_.setInterval(kFoldEveryMs);
    connect(&foldTimer_, &QTimer::timeout, this, &PageCosmetics::FoldNow);
    if (blocker_)
        connect(blocker_, &ContentBlocker::ElementBlocked, this, &PageCosmetics::FoldAway);
}

void PageCosmetics::HideAdsOn(const QUrl& address) {
    // Each document of the page gets the lists' style sheet for its site from its first moment,
    // before the page's own content, so that ad slots leave no holes.
    // Only a site's pages: the program's own open at start, before the lists are in.
    const bool site = WebAddress::IsWebScheme(address.scheme());
    const QString css = blocker_ && site ? blocker_->HidingStyleSheet(address) : QString();
    if (css == hidingCss_)
        return;
    hidingCss_ = css;
    HidingScript::Apply(page_->scripts(), css);
}

void PageCosmetics::FoldAway(const QUrl& page, const QUrl& url) {
    // Only this pane's page; what comes past a full batch keeps its box.
    if (page != page_->url() || folding_.size() >= kFoldBatch)
        return;
    folding_ << url.toString(QUrl::FullyEncoded);
    if (!foldTimer_.isActive())
        foldTimer_.start();
}

void PageCosmetics::FoldNow() {
    // In the program's own script world, with the addresses as JSON: the page can neither see
    // the script nor change what it does. One pass over the page's pictures and frames.
    const QByteArray urls = QJsonDocument(QJsonArray::fromStringList(std::exchange(folding_, {})))
                                .toJson(QJsonDocument::Compact);
    page_->runJavaScript(
        QStringLiteral(
            "(() => { const refused = new Set(%1); "
            "for (const e of document.querySelectorAll('img, iframe, frame, embed, object, "
            "video, audio')) "
            "if ([e.currentSrc, e.src, e.data].some(u => u && refused.has(u))) "
            "e.style.setProperty('display', 'none', 'important'); })();")
            .arg(QString::fromUtf8(urls)),
        QWebEngineScript::ApplicationWorld);
}
