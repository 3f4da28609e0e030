#include "Ttolvane.h"

#include "CoverWatch.h"
#include "FindBar.h"
#include "PaneSizes.h"
#include "ui_tolvane.h"

#include "about/TAboutBox.h"
#include "app/TApplication.h"
#include "search/SiteTable.h"
#include "updates/ListUpdater.h"
#include "webview/WebView.h"

#include <QAction>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace {
// The client area below the menu, as the window was laid out (pixels at 96 dpi).
constexpr QPoint kLaidOutPosition{47, 123};
constexpr QSize kLaidOutClientSize{753, 378};
// The state mark on a site button, beside its caption.
constexpr int kMarkSize = 12;

// A mark that reads at a glance in any style, light or dark: a ring with its quarter filled in
// while loading, a check when loaded, a cross when it failed, a bar when stopped, and an
// exclamation mark when the page came unencrypted.
QIcon stateMark(WebView::State state) {
    constexpr int scale = 4;
    QPixmap pixmap(kMarkSize * scale, kMarkSize * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // Drawn on a grid of 10, whatever the mark's size.
    p.scale(kMarkSize / 10.0, kMarkSize / 10.0);
    const QRectF box(1, 1, 8, 8);
    const auto pen = [&](const QColor& colour) {
        p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    switch (state) {
    case WebView::State::Empty:
        break;
    case WebView::State::Loading: {
        const QColor blue(0x1e, 0x6f, 0xd9);
        p.setPen(QPen(blue, 1.5));
        p.drawEllipse(box);
        QPainterPath quarter(box.center());
        quarter.arcTo(box, 90, -90);
        quarter.closeSubpath();
        p.fillPath(quarter, blue);
        break;
    }
    case WebView::State::Loaded:
        pen(QColor(0x1a, 0x9b, 0x3c));
        p.drawPolyline(QPolygonF{{1.5, 5.5}, {4.0, 8.0}, {8.5, 2.0}});
        break;
    case WebView::State::Failed:
        pen(QColor(0xd3, 0x2f, 0x2f));
        p.drawLine(QPointF(2, 2), QPointF(8, 8));
        p.drawLine(QPointF(8, 2), QPointF(2, 8));
        break;
    case WebView::State::Stopped:
        pen(QColor(0x80, 0x80, 0x80));
        p.drawLine(QPointF(2, 5), QPointF(8, 5));
        break;
    case WebView::State::NotPrivate:
        pen(QColor(0xc7, 0x6a, 0x00));
        p.drawLine(QPointF(5, 1.5), QPointF(5, 5.5));
        p.drawPoint(QPointF(5, 8.3));
        break;
    }
    p.end();
    return QIcon(pixmap);
}

QString stateWords(WebView::State state) {
    switch (state) {
    case WebView::State::Empty:
        break;
    case WebView::State::Loading:
        return QStringLiteral("loading");
    case WebView::State::Loaded:
        return QStringLiteral("loaded");
    case WebView::State::Failed:
        return QStringLiteral("failed to load");
    case WebView::State::Stopped:
        return QStringLiteral("stopped");
    case WebView::State::NotPrivate:
        return QStringLiteral("loaded, not private");
    }
    return {};
}

void showState(QPushButton* button, const QString& description, const QString& site,
               WebView::State state) {
    // The marks are drawn once: a page that loads again and again costs the window nothing.
    static const QIcon marks[] = {
        stateMark(WebView::State::Empty),   stateMark(WebView::State::Loading),
        stateMark(WebView::State::Loaded),  stateMark(WebView::State::Failed),
        stateMark(WebView::State::Stopped), stateMark(WebView::State::NotPrivate)};
    button->setIcon(marks[static_cast<int>(state)]);
    const QString words = stateWords(state);
    button->setAccessibleDescription(words.isEmpty() ? description
                                                     : description + QStringLiteral(" (") + words +
                                                           QLatin1Char(')'));
    button->setToolTip(words.isEmpty() ? QString() : site + QStringLiteral(": ") + words);
}

} // namespace

Ttolvane* tolvane = nullptr;

const char* const Ttolvane::kStartPage = "qrc:/tolvane/start.html";

Ttolvane::Ttolvane(const WebViewFactory& makeWebView, QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::Ttolvane>()) {
    ui->setupUi(this);

    // Each pane's web view sits over its panel's caption, inside the panel's one-pixel bevel.
    const WebViewFactory& make = makeWebView;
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
    // Hidden panes load at the size they will show at. TOLVANE_PANE_SIZES=off leaves them at
    // Qt's, so that the bench can weigh the two on one build.
    if (qgetenv("TOLVANE_PANE_SIZES") != "off")
        (new PaneSizes({ui->ebaypanel, ui->yahoopanel, ui->bidwaypanel, ui->amazonpanel}, this))
            ->Follow();

    // Each site's button tells how its pane's page is doing, shown or hidden; the caption stays.
    const auto sites = Sites();
    for (std::size_t i = 0; i < sites.size(); ++i) {
        QPushButton* button = sites[i].button;
        buttonDescriptions_[i] = button->accessibleDescription();
        button->setIconSize(QSize(kMarkSize, kMarkSize));
        showState(button, buttonDescriptions_[i], button->text(), WebView::State::Empty);
        connect(sites[i].view, &WebView::StateChanged, this, [this, i](WebView::State state) {
            QPushButton* b = Sites()[i].button;
            showState(b, buttonDescriptions_[i], b->text(), state);
        });
        // Ctrl and the wheel over any page zoom all four.
        connect(sites[i].view, &WebView::ZoomStepped, this,
                [this](int steps) { ZoomTo(zoomStep_ + steps); });
        connect(sites[i].view, &WebView::SiteChanged, this, [this, view = sites[i].view] {
            if (view == ShownView())
                ShowBlockingOfShown();
        });
        connect(sites[i].view, &WebView::Found, this, [this, view = sites[i].view](int a, int n) {
            if (view == findIn_ && findBar_->isVisible() && !findBar_->Text().isEmpty())
                findBar_->ShowResult(a, n);
        });
    }

    // The find field is a row below the panes, hidden until asked for.
    findBar_ = new FindBar(ui->ClientArea);
    findBar_->hide();
    ui->ClientLayout->addWidget(findBar_, 3, 0);
    connect(findBar_, &FindBar::TextEdited, this, [this] { FindInShown(false); });
    connect(findBar_, &FindBar::NextWanted, this, [this] { FindInShown(false); });
    connect(findBar_, &FindBar::PreviousWanted, this, [this] { FindInShown(true); });
    connect(findBar_, &FindBar::CloseWanted, this, &Ttolvane::CloseFind);

    cover_ = new CoverWatch(this);
    connect(cover_, &CoverWatch::CoveredChanged, this, [this](bool covered) {
        for (const SitePane& pane : Sites())
            pane.view->SetCovered(covered);
    });

    // Browsers' other keys for the same items: Ctrl+= is Ctrl+Plus without Shift.
    ui->ZoomIn1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ui->Reload1->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    // Alt+Left is Back, as in a browser: the Back button's own handler.
    auto* back = new QAction(this);
    back->setObjectName(QStringLiteral("BackKey"));
    back->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)});
    addAction(back);
    // The site keys' other forms, as browsers take them: Shift+Tab comes as Backtab.
    ui->NextSite1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    ui->PreviousSite1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)});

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
    bind(back, &QAction::triggered, &Ttolvane::Button6Click);
    bind(ui->Exit1, &QAction::triggered, &Ttolvane::Exit1Click);
    bind(ui->About1, &QAction::triggered, &Ttolvane::About1Click);
    bind(ui->Contents1, &QAction::triggered, &Ttolvane::Contents1Click);
    bind(ui->UpdateLists1, &QAction::triggered, &Ttolvane::UpdateLists1Click);
    // Only while the lists are kept current, and not while they are being checked.
    auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    ListUpdater* updates = app ? app->ListUpdates() : nullptr;
    ui->UpdateLists1->setEnabled(updates && !updates->IsChecking());
    if (updates)
        connect(updates, &ListUpdater::CheckingChanged, ui->UpdateLists1,
                [this](bool checking) { ui->UpdateLists1->setEnabled(!checking); });
    bind(ui->ZoomIn1, &QAction::triggered, &Ttolvane::ZoomIn1Click);
    bind(ui->ZoomOut1, &QAction::triggered, &Ttolvane::ZoomOut1Click);
    bind(ui->ActualSize1, &QAction::triggered, &Ttolvane::ActualSize1Click);
    bind(ui->Find1, &QAction::triggered, &Ttolvane::Find1Click);
    bind(ui->FindNext1, &QAction::triggered, &Ttolvane::FindNext1Click);
    bind(ui->FindPrevious1, &QAction::triggered, &Ttolvane::FindPrevious1Click);
    bind(ui->OpenInBrowser1, &QAction::triggered, &Ttolvane::OpenInBrowser1Click);
    bind(ui->ShowWithoutBlocking1, &QAction::triggered, &Ttolvane::ShowWithoutBlocking1Click);
    // A page that takes the pane's own menu away cannot take this one.
    connect(ui->View1, &QMenu::aboutToShow, this, &Ttolvane::ShowBlockingOfShown);
    bind(ui->Reload1, &QAction::triggered, &Ttolvane::Reload1Click);
    bind(ui->Stop1, &QAction::triggered, &Ttolvane::Stop1Click);
    bind(ui->ShowEbay1, &QAction::triggered, &Ttolvane::ShowEbay1Click);
    bind(ui->ShowYahoo1, &QAction::triggered, &Ttolvane::ShowYahoo1Click);
    bind(ui->ShowBidWay1, &QAction::triggered, &Ttolvane::ShowBidWay1Click);
    bind(ui->ShowAmazon1, &QAction::triggered, &Ttolvane::ShowAmazon1Click);
    bind(ui->NextSite1, &QAction::triggered, &Ttolvane::NextSite1Click);
    bind(ui->PreviousSite1, &QAction::triggered, &Ttolvane::PreviousSite1Click);

    // Opens where it was laid out, with the client area at its laid-out size.
    move(kLaidOutPosition);
    resize(kLaidOutClientSize.width(),
           kLaidOutClientSize.height() + ui->MainMenu1->sizeHint().height());

    FormCreate(this);
}

Ttolvane::~Ttolvane() {
    // The window unmaps as it goes, which the watch would tell a window that is no more.
    disconnect(cover_, nullptr, this, nullptr);
}

std::array<Ttolvane::SitePane, 4> Ttolvane::Sites() const {
    return {{{ui->ebaypanel, CppWebBrowser1, ui->Button2},
             {ui->yahoopanel, CppWebBrowser2, ui->Button3},
             {ui->bidwaypanel, CppWebBrowser3, ui->Button4},
             {ui->amazonpanel, CppWebBrowser4, ui->Button5}}};
}

std::optional<Ttolvane::SitePane> Ttolvane::ShownPane() const {
    for (const SitePane& pane : Sites())
        if (!pane.panel->isHidden())
            return pane;
    return std::nullopt;
}

WebView* Ttolvane::ShownView() const {
    const std::optional<SitePane> shown = ShownPane();
    return shown ? shown->view : nullptr;
}

void Ttolvane::FormCreate(QObject*) {
    CppWebBrowser1->Navigate(QString::fromLatin1(kStartPage));
}

void Ttolvane::Button1Click(QObject*) {
    // New results: the old ones' matches are gone.
    CloseFind();
    const auto sites = Sites();
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string query = ui->Edit1->text().toStdString();
        const std::string address = search::SearchAddress(search::kSiteTable[i].site, query);
        sites[i].view->Navigate(QString::fromStdString(address));
    }
}

void Ttolvane::ShowSite(std::size_t index) {
    const auto sites = Sites();
    // The find field is about the page it searched.
    if (findIn_ && findIn_ != sites[index].view)
        CloseFind();
    for (std::size_t i = 0; i < sites.size(); ++i)
        sites[i].panel->setVisible(i == index);
    ShowBlockingOfShown();
}

void Ttolvane::ShowSiteByKey(std::size_t index) {
    // Window shortcuts, so the shortcut map has them before the page: a page cannot take them.
    // The keyboard follows to the new page, as it does to a browser's new tab.
    WebView* shown = ShownView();
    QWidget* focus = focusWidget();
    const bool inPage = shown && focus && (focus == shown || shown->isAncestorOf(focus));
    ShowSite(index);
    if (inPage)
        Sites()[index].view->setFocus(Qt::OtherFocusReason);
}

void Ttolvane::ShowEbay1Click(QObject*) {
    ShowSiteByKey(0);
}
void Ttolvane::ShowYahoo1Click(QObject*) {
    ShowSiteByKey(1);
}
void Ttolvane::ShowBidWay1Click(QObject*) {
    ShowSiteByKey(2);
}
void Ttolvane::ShowAmazon1Click(QObject*) {
    ShowSiteByKey(3);
}

std::optional<std::size_t> Ttolvane::ShownIndex() const {
    const auto sites = Sites();
    const auto* const at =
        std::find_if(sites.begin(), sites.end(),
                     [shown = ShownView()](const SitePane& p) { return p.view == shown; });
    if (at == sites.end())
        return std::nullopt;
    return std::size_t(at - sites.begin());
}

void Ttolvane::NextSite1Click(QObject*) {
    const std::size_t count = Sites().size();
    const auto at = ShownIndex();
    ShowSiteByKey(at ? (*at + 1) % count : 0);
}

void Ttolvane::PreviousSite1Click(QObject*) {
    const std::size_t count = Sites().size();
    const auto at = ShownIndex();
    ShowSiteByKey(at ? (*at + count - 1) % count : 0);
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
    if (WebView* shown = ShownView())
        shown->GoBack();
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

void Ttolvane::UpdateLists1Click(QObject*) {
    auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    if (ListUpdater* updates = app ? app->ListUpdates() : nullptr)
        updates->UpdateNow();
}

void Ttolvane::ZoomIn1Click(QObject*) {
    ZoomTo(zoomStep_ + 1);
}

void Ttolvane::ZoomOut1Click(QObject*) {
    ZoomTo(zoomStep_ - 1);
}

void Ttolvane::ActualSize1Click(QObject*) {
    ZoomTo(kActualSizeStep);
}

void Ttolvane::ZoomTo(int step) {
    // The four pages side by side compare best at one size; the size is for this run only.
    zoomStep_ = std::clamp(step, 0, int(std::size(kZoomSteps)) - 1);
    const int percent = kZoomSteps[zoomStep_];
    for (const SitePane& pane : Sites())
        pane.view->SetZoom(percent / 100.0);
    ui->ZoomIn1->setEnabled(zoomStep_ + 1 < int(std::size(kZoomSteps)));
    ui->ZoomOut1->setEnabled(zoomStep_ > 0);
    ui->ActualSize1->setText(percent == 100
                                 ? QStringLiteral("&Actual Size")
                                 : QStringLiteral("&Actual Size (now %1 %)").arg(percent));
}

void Ttolvane::Find1Click(QObject*) {
    WebView* shown = ShownView();
    if (!findBar_->isVisible()) {
        focusBeforeFind_ = focusWidget();
        findIn_ = shown;
        findBar_->show();
    }
    findBar_->Field()->setFocus(Qt::ShortcutFocusReason);
    findBar_->Field()->selectAll();
    if (!findBar_->Text().isEmpty())
        FindInShown(false);
}

void Ttolvane::FindNext1Click(QObject*) {
    if (!findBar_->isVisible())
        Find1Click(this);
    else
        FindInShown(false);
}

void Ttolvane::FindPrevious1Click(QObject*) {
    if (!findBar_->isVisible())
        Find1Click(this);
    else
        FindInShown(true);
}

void Ttolvane::FindInShown(bool backward) {
    if (!findIn_)
        return;
    const QString text = findBar_->Text();
    // Until the page answers, the count shown would be another text's.
    if (text != countFor_)
        findBar_->ClearResult();
    countFor_ = text;
    findIn_->Find(text, backward);
}

void Ttolvane::CloseFind() {
    if (!findBar_->isVisible())
        return;
    // The keyboard goes back where it was, or to the page if that is gone from view, before
    // the field hides: Qt would otherwise pass it on along the tab order, and a page that gets
    // it that way jumps to its first link.
    if (findBar_->isAncestorOf(focusWidget())) {
        if (focusBeforeFind_ && focusBeforeFind_->isVisible())
            focusBeforeFind_->setFocus(Qt::OtherFocusReason);
        else if (WebView* shown = ShownView())
            shown->setFocus(Qt::OtherFocusReason);
    }
    if (findIn_)
        findIn_->Find(QString(), false);
    findIn_ = nullptr;
    findBar_->hide();
    findBar_->ClearResult();
    countFor_.clear();
}

void Ttolvane::OpenInBrowser1Click(QObject*) {
    if (WebView* shown = ShownView())
        shown->OpenPageInBrowser();
}

void Ttolvane::ShowWithoutBlocking1Click(QObject*) {
    if (WebView* shown = ShownView())
        shown->SetBlockingOnSite(!ui->ShowWithoutBlocking1->isChecked());
    ShowBlockingOfShown();
}

void Ttolvane::ShowBlockingOfShown() {
    WebView* shown = ShownView();
    const std::optional<bool> blocking = shown ? shown->BlocksOnSite() : std::nullopt;
    ui->ShowWithoutBlocking1->setEnabled(blocking.has_value());
    ui->ShowWithoutBlocking1->setChecked(blocking.has_value() && !*blocking);
}

void Ttolvane::Reload1Click(QObject*) {
    if (WebView* shown = ShownView())
        shown->Reload();
}

void Ttolvane::Stop1Click(QObject*) {
    // Esc closes the find field first, as in a browser.
    if (findBar_->isVisible()) {
        CloseFind();
        return;
    }
    if (WebView* shown = ShownView())
        shown->Stop();
}
