#include "PageWatchdog.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <csignal>
#include <utility>

PageWatchdog::PageWatchdog(QWebEnginePage* page)
    : QObject(page)
    , page_(page) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PageWatchdog::CheckAnswering);
}

void PageWatchdog::Watch(std::function<void()> redo) {
    redo_ = std::move(redo);
    redone_ = false;
    recovering_ = false;
    pinged_.reset();
    timer_.start(kAnswerWithinMs);
    consoleUntilLoaded_ = true;
}

std::function<void()> PageWatchdog::RedoOnce() {
    if (!redo_ || redone_)
        return {};
    redone_ = true;
    return [this] {
        if (redo_)
            redo_();
    };
}

void PageWatchdog::Finished(bool stillLoading) {
    // The load that ends with a process the watchdog ended is still to be made again.
    if (!recovering_)
        redo_ = nullptr;
    if (!stillLoading) {
        consoleUntilLoaded_ = false;
        consoleSecond_.invalidate();
        consoleMessages_ = 0;
        consoleFloodSeconds_ = 0;
    }
}

std::function<void()> PageWatchdog::TakeRecovery() {
    if (!recovering_ || !redo_)
        return {};
    recovering_ = false;
    return std::exchange(redo_, nullptr);
}

void PageWatchdog::EndProcess() {
    const qint64 pid = page_->renderProcessPid();
    if (pid <= 0)
        return;
    // A navigation of the program's own, still under way, is made again.
    recovering_ = bool(redo_);
    ::kill(pid_t(pid), SIGKILL);
}

void PageWatchdog::CheckAnswering() {
    const qint64 pid = page_->renderProcessPid();
    if (!redo_ || pid <= 0)
        return;
    if (!pinged_) {
        // A web process busy in a script that never yields answers nothing, not even this.
        pinged_ = std::make_shared<bool>(false);
        pingedPid_ = pid;
        page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                             [answered = pinged_](const QVariant&) { *answered = true; });
        timer_.start(kAnswerWithinMs);
        return;
    }
    if (*pinged_ || pid != pingedPid_)
        return;
    EndProcess();
}

void PageWatchdog::PageMessage() {
    if (consoleUntilLoaded_)
        return;
    if (!consoleSecond_.isValid() || consoleSecond_.elapsed() >= 1000) {
        const bool flooded = consoleMessages_ >= kConsoleFloodPerSecond &&
                             consoleSecond_.isValid() && consoleSecond_.elapsed() < 2000;
        consoleFloodSeconds_ = flooded ? consoleFloodSeconds_ + 1 : 0;
        consoleSecond_.start();
        consoleMessages_ = 0;
    }
    if (++consoleMessages_ == kConsoleFloodPerSecond &&
        consoleFloodSeconds_ + 1 >= kConsoleFloodSeconds) {
        consoleFloodSeconds_ = 0;
        EndProcess();
    }
}
