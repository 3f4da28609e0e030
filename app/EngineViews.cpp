#include "EngineViews.h"

#include "engine/PaneProfile.h"
#include "webview/EngineWebView.h"

Ttolvane::WebViewFactory EngineViews::Factory() {
    return [](QWidget* parent) -> WebView* {
        return new EngineWebView(PaneProfile::Shared(), parent);
    };
}
