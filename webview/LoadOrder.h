#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QWebEnginePage;

// Which panes start loading first after a search: the shown pane's page, which the user is
// waiting for, then the hidden ones. On a machine with few cores the hidden loads also wait a
// little longer, until the shown page has loaded or its head start is over.
class LoadOrder : public QObject {
    Q_OBJECT

public:
    static LoadOrder& Instance();

    // The shown pane has just started loading its page.
    void ShownStarted(QWebEnginePage* page);
    // A hidden pane's load, started once the shown pane's has gone first; dropped if owner is
    // gone by then.
    void AfterShown(QObject* owner, std::function<void()> start);

    static constexpr int kHeadStartMs = 300;
    // At most this many cores: hidden loads would take them from the shown page.
    static constexpr int kFewCores = 4;

private:
    explicit LoadOrder(QObject* parent);
    void Release();

    struct Waiting {
        QPointer<QObject> owner;
        std::function<void()> start;
    };
    std::vector<Waiting> waiting_;
    QTimer release_;
    QTimer headStart_;
    QMetaObject::Connection shownFinished_;
    bool fewCores_;
};
