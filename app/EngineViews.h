#pragma once

#include "main/Ttolvane.h"

// The window's panes as the program shows them: each the engine's view, on the profile all
// panes share.
class EngineViews {
public:
    static Ttolvane::WebViewFactory Factory();
};
