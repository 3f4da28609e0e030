#pragma once

#include "FakeSites.h"

#include "main/Ttolvane.h"

#include <QObject>
#include <QPushButton>
#include <QString>

#include <memory>

class QWebEnginePage;
class QWebEngineView;
class WebView;

// What the tests on the real window share: the window on the real engine, its http traffic
// sent to the fake sites, and the user's ways of working it.
class RealWindowTest : public QObject {
public:
    // The four hosts in site order.
    static const QByteArray kHosts[4];

protected:
    // Routes the engine to the fake sites, opens the window and waits for its start page; call
    // from initTestCase().
    bool openWindow();

    WebView* pane(int i) const;
    QWebEngineView* engine(int i) const;
    QWebEnginePage* page(int i) const;
    template <class T = QPushButton> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* button);
    // Puts query in the box, typed key by key or pasted whole, and clicks Search.
    enum class Entry { Typed, Pasted };
    void search(const QString& query, Entry how = Entry::Typed);

    FakeSites sites;
    std::unique_ptr<Ttolvane> window;
};
