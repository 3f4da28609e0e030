#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>

class QUrl;

namespace filters {
class FilterEngine;
} // namespace filters

// Ads, trackers and malware hosts kept away from every pane, by the filter lists installed with
// the program or the newer copies fetched since. The lists are read on a thread of their own;
// until they are in, a question waits for them rather than let a request through unchecked.
// Read again (Reload), they replace the ones in force whole, between two questions.
class ContentBlocker : public QObject {
    Q_OBJECT

public:
    explicit ContentBlocker(QObject* parent = nullptr);
    ~ContentBlocker() override;

    // Where the lists are looked for: beside the program, then the installed data folder.
    static QStringList ListFolders();
    // Starts reading the first folder that has lists; Ready follows, on this object's thread.
    void Start(const QStringList& folders = ListFolders());
    // Whether Ready has been sent: until then, who waits for the lists waits for Ready.
    bool ReadySent() const { return announced_; }
    // Reads the lists again, newer copies and all, on a thread; ListsReplaced follows. Until
    // then the lists in force answer.
    void Reload();
    bool IsRereading() const { return rereading_.valid(); }

    // type is a filters::ResourceType; source the document asking, page the pane's page.
    // standIn: the file a list answers the blocked request with instead, if one does.
    bool ShouldBlock(const QUrl& url, const QUrl& source, const QUrl& page, std::uint32_t type,
                     QString* list = nullptr, QString* standIn = nullptr);
    // Whether the lists may refuse a request to a host, whatever its path: one to its root
    // from an unrelated page, of any kind. To ask from any thread, for as long as the caller
    // likes; true until the lists are in, false once this blocker is gone.
    std::function<bool(const QString& host)> HostCheck() const;
    // The style sheet that hides the lists' ad slots on a page; empty if none.
    QString HidingStyleSheet(const QUrl& page);

    // The user's choice for a site, for this run only: false shows it as it comes.
    bool BlocksOn(const QUrl& page);
    void SetBlockingOn(const QUrl& page, bool block);
    // "shop.example.co.uk" -> "example.co.uk".
    QString SiteOf(const QUrl& page);

    // A page the user opened that a list blocks, and which list, until its pane has said so.
    void NoteBlockedPage(const QUrl& url, const QString& list);
    bool TakeBlockedPage(const QUrl& url, QString* list);
    // A picture or frame of page's that a list refused: its pane folds the empty box away.
    void NoteBlockedElement(const QUrl& page, const QUrl& url) { Q_EMIT ElementBlocked(page, url); }

    // What is blocked, with which lists and how many rules, as a paragraph of HTML.
    QString SummaryHtml();

Q_SIGNALS:
    void Ready();
    void ElementBlocked(const QUrl& page, const QUrl& url);
    // From the reading thread: the lists are read, to be taken on this object's thread.
    void ListsRead();
    void ListsReread();
    // The lists read again are in force.
    void ListsReplaced();

private:
    struct Loaded;
    static std::shared_ptr<Loaded> Load(const QStringList& folders);
    // Blocks the calling thread until the reading thread is done, if it is not yet.
    void WaitForLists();
    void TakeLoaded();
    void TakeReread();
    // The lists in force, for other threads to ask.
    void Publish();

    bool ready_ = false;
    bool announced_ = false;
    std::future<std::shared_ptr<Loaded>> loading_;
    std::future<std::shared_ptr<Loaded>> rereading_;
    bool rereadAgain_ = false;
    std::shared_ptr<Loaded> loaded_;
    struct Published;
    std::shared_ptr<Published> published_;
    // Where Start looked, for the help to name.
    QStringList folders_;
    QSet<QString> unblocked_;
    QHash<QString, QString> blockedPages_;
};
