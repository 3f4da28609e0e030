#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class CoverWatch;
class FindBar;
class QFrame;
class QPushButton;
class WebView;

namespace Ui {
class Ttolvane;
}

// The main window: the query box, Search, the four site buttons, Back, and the four site panes.
class Ttolvane : public QMainWindow {
    Q_OBJECT

public:
    // Makes the web view that fills a site pane: the engine's (app/EngineViews), or in the
    // handler tests a recording stand-in.
    using WebViewFactory = std::function<WebView*(QWidget* parent)>;

    explicit Ttolvane(const WebViewFactory& makeWebView, QWidget* parent = nullptr);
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
    // Fetches every filter list from its publisher now, due or not.
    void UpdateLists1Click(QObject* Sender);
    // The View menu: zoom, find, the shown page in the user's browser, reload and stop.
    void ZoomIn1Click(QObject* Sender);
    void ZoomOut1Click(QObject* Sender);
    void ActualSize1Click(QObject* Sender);
    void Find1Click(QObject* Sender);
    void FindNext1Click(QObject* Sender);
    void FindPrevious1Click(QObject* Sender);
    void OpenInBrowser1Click(QObject* Sender);
    // The shown pane's site as it comes, or blocked again when it was so.
    void ShowWithoutBlocking1Click(QObject* Sender);
    void Reload1Click(QObject* Sender);
    void Stop1Click(QObject* Sender);
    // The View menu's site keys, as a browser's for its tabs: Ctrl+1 to Ctrl+4 show a site as
    // its button does, the next and previous ones wrap around.
    void ShowEbay1Click(QObject* Sender);
    void ShowYahoo1Click(QObject* Sender);
    void ShowBidWay1Click(QObject* Sender);
    void ShowAmazon1Click(QObject* Sender);
    void NextSite1Click(QObject* Sender);
    void PreviousSite1Click(QObject* Sender);

    // The zoom steps every pane shows, as a browser's, in percent.
    static constexpr int kZoomSteps[] = {67, 75, 80, 90, 100, 110, 125, 150, 175, 200};
    static constexpr int kActualSizeStep = 4;

    WebView* CppWebBrowser1 = nullptr;
    WebView* CppWebBrowser2 = nullptr;
    WebView* CppWebBrowser3 = nullptr;
    WebView* CppWebBrowser4 = nullptr;

private:
    // A site-table row as the window sees it: the site's panel and web view.
    struct SitePane {
        QFrame* panel;
        WebView* view;
        QPushButton* button;
    };
    std::array<SitePane, 4> Sites() const;
    void ShowSite(std::size_t index);
    // Shows a site by key: the keyboard, if it was in the shown page, goes to the new one.
    void ShowSiteByKey(std::size_t index);
    // The pane whose panel shows, by the panels' own visible flags.
    std::optional<SitePane> ShownPane() const;
    WebView* ShownView() const;
    // Which of Sites() is shown, if any is.
    std::optional<std::size_t> ShownIndex() const;
    void ZoomTo(int step);
    void FindInShown(bool backward);
    void CloseFind();
    // The View menu's blocking item, as the shown pane's site has it.
    void ShowBlockingOfShown();

    std::unique_ptr<Ui::Ttolvane> ui;
    FindBar* findBar_ = nullptr;
    // Whether other windows cover this one wholly; the shown pane then rests.
    CoverWatch* cover_ = nullptr;
    // The pane the find field searches, and where the keyboard was before it opened.
    QPointer<WebView> findIn_;
    QPointer<QWidget> focusBeforeFind_;
    // The text whose count the field shows, or is waiting for.
    QString countFor_;
    int zoomStep_ = kActualSizeStep;
    // The site buttons' descriptions as the form gives them, before any state is added.
    std::array<QString, 4> buttonDescriptions_;
};

// The main window of the run, set when the application creates it.
extern Ttolvane* tolvane;
