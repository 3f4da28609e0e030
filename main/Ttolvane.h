#pragma once

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QFrame;
class WebView;

namespace Ui {
class Ttolvane;
}

// The main window: the query box, Search, the four site buttons, Back, and the four site panes.
class Ttolvane : public QMainWindow {
    Q_OBJECT

public:
    // Makes the web view that fills a site pane; tests pass a recording stand-in.
    using WebViewFactory = std::function<WebView*(QWidget* parent)>;

    explicit Ttolvane(const WebViewFactory& makeWebView = {}, QWidget* parent = nullptr);
    ~Ttolvane() override;

    // The fixed address of the program's own home page, opened at start.
    static const char* const kStartPage;

    void FormCreate(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void About1Click(QObject* Sender);
    void Contents1Click(QObject* Sender);

    WebView* CppWebBrowser1 = nullptr;
    WebView* CppWebBrowser2 = nullptr;
    WebView* CppWebBrowser3 = nullptr;
    WebView* CppWebBrowser4 = nullptr;

private:
    // A site-table row as the window sees it: the site's panel and web view.
    struct SitePane {
        QFrame* panel;
        WebView* view;
    };
    std::array<SitePane, 4> Sites() const;
    void ShowSite(std::size_t index);

    std::unique_ptr<Ui::Ttolvane> ui;
};

// The main window of the run, set when the application creates it.
extern Ttolvane* tolvane;
