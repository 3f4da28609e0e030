#include "RealWindowTest.h"

#include "TestSupport.h"

#include "app/EngineViews.h"

#include <QLineEdit>
#include <QWebEngineView>

const QByteArray RealWindowTest::kHosts[4] = {"search.ebay.com", "search.auctions.yahoo.com",
                                              "www.bidway.com", "www.amazon.com"};

bool RealWindowTest::openWindow() {
    testsupport::routeEngineTo(sites.proxySwitch());
    window = std::make_unique<Ttolvane>(EngineViews::Factory());
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) &&
           QTest::qWaitFor(
               [this] { return testsupport::titleOf(pane(0)) == QLatin1String("Tolvane"); }, 60000);
}

WebView* RealWindowTest::pane(int i) const {
    WebView* views[] = {window->CppWebBrowser1, window->CppWebBrowser2, window->CppWebBrowser3,
                        window->CppWebBrowser4};
    return views[i];
}

QWebEngineView* RealWindowTest::engine(int i) const {
    return qobject_cast<EngineWebView*>(pane(i))->engineView();
}

QWebEnginePage* RealWindowTest::page(int i) const {
    return engine(i)->page();
}

void RealWindowTest::click(const char* button) {
    QTest::mouseClick(control(button), Qt::LeftButton);
}

void RealWindowTest::search(const QString& query, Entry how) {
    auto* edit = control<QLineEdit>("Edit1");
    edit->clear();
    if (how == Entry::Typed)
        testsupport::typeInto(edit, query);
    else
        edit->setText(query);
    click("Button1");
}
