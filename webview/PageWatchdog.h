#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWebEnginePage;

// Keeps a page from hanging its pane. While the program navigates the pane, a web process
// that does not answer within a few seconds is ended, and the navigation made again; a page
// that floods the console is ended likewise, its messages being work for the program's own
// thread.
class PageWatchdog : public QObject {
    Q_OBJECT

public:
    // How long a web process may go without answering while the program navigates its pane.
    static constexpr int kAnswerWithinMs = 2000;
    // Console lines or messages to the user a second, for seconds in a row, that no real page
    // writes.
    static constexpr int kConsoleFloodPerSecond = 1000;
    static constexpr int kConsoleFloodSeconds = 2;

    explicit PageWatchdog(QWebEnginePage* page);

    // The program's own navigation, just made, and how to make it again.
    void Watch(std::function<void()> redo);
    // Whether that navigation is still under way.
    bool Watching() const { return bool(redo_); }
    // The navigation once more, only once for each: a page's click that cancelled it leaves
    // the pane with nothing to load otherwise. Empty when there is none.
    std::function<void()> RedoOnce();
    // The page's load finished: the navigation is over, but for one the watchdog recovers.
    void Finished(bool stillLoading);
    // The page's web process ended: the navigation to make again if the watchdog ended it.
    std::function<void()> TakeRecovery();
    // A console line or a message to the user: work for the program's own thread.
    void PageMessage();

private:
    void CheckAnswering();
    void EndProcess();

    QWebEnginePage* page_;
    std::function<void()> redo_;
    bool redone_ = false;
    bool recovering_ = false;
    QTimer timer_;
    std::shared_ptr<bool> pinged_;
    qint64 pingedPid_ = 0;
    QElapsedTimer consoleSecond_;
    int consoleMessages_ = 0;
    int consoleFloodSeconds_ = 0;
    // What the page being left still writes arrives until the next page has loaded; it is not
    // the next page's to answer for.
    bool consoleUntilLoaded_ = false;
};
