#pragma once

#include <QWebEnginePage>

// A page that keeps every navigation in its own pane, grants a site nothing it asks for, and
// shows a page of its own when its web process dies.
class EnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    EnginePage(QWebEngineProfile* profile, QObject* parent);

protected:
    // Result pages are full of links that ask for a new window; a pane has nowhere else to
    // put them, so they open in the pane itself.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void ShowStoppedPage(const QUrl& address);
};
