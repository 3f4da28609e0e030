#include "LoadOrder.h"

#include <QCoreApplication>
#include <QWebEnginePage>

#include <sched.h>

namespace {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1000;
    return CPU_COUNT(&set);
}

} // namespace

LoadOrder& LoadOrder::Instance() {
    // Owned by the application, as the pages it orders are.
    static auto* order = new LoadOrder(QCoreApplication::instance());
    return *order;
}

LoadOrder::LoadOrder(QObject* parent)
    : QObject(parent)
    , fewCores_(usableCores() <= kFewCores) {
    release_.setSingleShot(true);
    connect(&release_, &QTimer::timeout, this, &LoadOrder::Release);
    headStart_.setSingleShot(true);
    connect(&headStart_, &QTimer::timeout, this, &LoadOrder::Release);
}

void LoadOrder::ShownStarted(QWebEnginePage* page) {
    if (!fewCores_)
        return;
    release_.stop();
    disconnect(shownFinished_);
    shownFinished_ = connect(page, &QWebEnginePage::loadFinished, this, &LoadOrder::Release);
    headStart_.start(kHeadStartMs);
}

void LoadOrder::AfterShown(QObject* owner, std::function<void()> start) {
    waiting_.push_back({owner, std::move(start)});
    // Never before the event loop turns: the shown pane is often searched after the others.
    if (!headStart_.isActive())
        release_.start(0);
}

void LoadOrder::Release() {
    headStart_.stop();
    release_.stop();
    disconnect(shownFinished_);
    const std::vector<Waiting> waiting = std::move(waiting_);
    waiting_.clear();
    for (const Waiting& w : waiting)
        if (w.owner)
            w.start();
}
