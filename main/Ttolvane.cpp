#include "Ttolvane.h"

#include "about/TAboutBox.h"
#include "app/TApplication.h"
#include "search/SiteTable.h"
#include "ui_tolvane.h"
#include "webview/EngineWebView.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
// The client area below the menu, as the window was laid out (pixels at 96 dpi).
constexpr QPoint kLaidOutPosition{47, 123};
constexpr QSize kLaidOutClientSize{753, 378};
} // namespace

Ttolvane* tolvane = nullptr;

const char* const Ttolvane::kStartPage = "qrc:/tolvane/start.html";

Ttolvane::Ttolvane(const WebViewFactory& makeWebView, QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::Ttolvane>()) {
    ui->setupUi(this);

    // Each pane's web view sits over its panel's caption, inside the panel's one-pixel bevel.
    const WebViewFactory make =
        makeWebView ? makeWebView : [](QWidget* p) -> WebView* { return new EngineWebView(p); };
    WebView** views[] = {&CppWebBrowser1, &CppWebBrowser2, &CppWebBrowser3, &CppWebBrowser4};
    QFrame* panels[] = {ui->ebaypanel, ui->yahoopanel, ui->bidwaypanel, ui->amazonpanel};
    const char* pageNames[] = {"eBay web page", "Yahoo auctions web page", "BidWay web page",
                               "Amazon auctions web page"};
    QWidget* previous = ui->Button6;
    for (int i = 0; i < 4; ++i) {
        WebView* view = make(panels[i]);
        view->setObjectName(QStringLiteral("CppWebBrowser%1").arg(i + 1));
        view->setAccessibleName(QString::fromLatin1(pageNames[i]));
        static_cast<QGridLayout*>(panels[i]->layout())->addWidget(view, 0, 0);
        // The caption lies under the view; a screen reader should not read it out either.
        if (auto* caption = panels[i]->findChild<QLabel*>())
            caption->hide();
        setTabOrder(previous, view);
        previous = view;
        *views[i] = view;
    }

    // The four panels share one cell of the layout; only eBay's shows at start.
    for (const SitePane& pane : Sites())
        pane.panel->setVisible(pane.panel == ui->ebaypanel);

    // Bindings of the form: every handler runs under the application's exception guard.
    const auto bind = [this](auto* sender, auto signal, void (Ttolvane::*handler)(QObject*)) {
        connect(sender, signal, this, [this, sender, handler] {
            TApplication::Guard([&] { (this->*handler)(sender); });
        });
    };
    bind(ui->Button1, &QPushButton::clicked, &Ttolvane::Button1Click);
    bind(ui->Button2, &QPushButton::clicked, &Ttolvane::Button2Click);
    bind(ui->Button3, &QPushButton::clicked, &Ttolvane::Button3Click);
    bind(ui->Button4, &QPushButton::clicked, &Ttolvane::Button4Click);
    bind(ui->Button5, &QPushButton::clicked, &Ttolvane::Button5Click);
    bind(ui->Button6, &QPushButton::clicked, &Ttolvane::Button6Click);
    bind(ui->Exit1, &QAction::triggered, &Ttolvane::Exit1Click);
    bind(ui->About1, &QAction::triggered, &Ttolvane::About1Click);
    bind(ui->Contents1, &QAction::triggered, &Ttolvane::Contents1Click);

    // Opens where it was laid out, with the client area at its laid-out size.
    move(kLaidOutPosition);
    resize(kLaidOutClientSize.width(),
           kLaidOutClientSize.height() + ui->MainMenu1->sizeHint().height());

    FormCreate(this);
}

Ttolvane::~Ttolvane() = default;

std::array<Ttolvane::SitePane, 4> Ttolvane::Sites() const {
    return {{{ui->ebaypanel, CppWebBrowser1},
             {ui->yahoopanel, CppWebBrowser2},
             {ui->bidwaypanel, CppWebBrowser3},
             {ui->amazonpanel, CppWebBrowser4}}};
}

void Ttolvane::FormCreate(QObject*) {
    CppWebBrowser1->Navigate(QString::fromLatin1(kStartPage));
}

void Ttolvane::Button1Click(QObject*) {
    const auto sites = Sites();
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string query = ui->Edit1->text().toStdString();
        const std::string address = search::SearchAddress(search::kSiteTable[i].site, query);
        sites[i].view->Navigate(QString::fromStdString(address));
    }
}

void Ttolvane::ShowSite(std::size_t index) {
    const auto sites = Sites();
    for (std::size_t i = 0; i < sites.size(); ++i)
        sites[i].panel->setVisible(i == index);
}

void Ttolvane::Button2Click(QObject*) {
    ShowSite(0);
}
void Ttolvane::Button3Click(QObject*) {
    ShowSite(1);
}
void Ttolvane::Button4Click(QObject*) {
    ShowSite(2);
}
void Ttolvane::Button5Click(QObject*) {
    ShowSite(3);
}

void Ttolvane::Button6Click(QObject*) {
    // The panels' own visible flags say which pane is shown.
    for (const SitePane& pane : Sites())
        if (!pane.panel->isHidden())
            pane.view->GoBack();
}

void Ttolvane::Exit1Click(QObject*) {
    close();
}

void Ttolvane::About1Click(QObject*) {
    AboutBox->show();
    AboutBox->raise();
    AboutBox->activateWindow();
}

void Ttolvane::Contents1Click(QObject*) {
    qobject_cast<TApplication*>(QCoreApplication::instance())->HelpCommand(HELP_CONTENTS, 0);
}
