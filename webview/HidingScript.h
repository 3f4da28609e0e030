#pragma once

class QString;
class QWebEngineScriptCollection;

// The filter lists' element-hiding style sheet for a site, put into each of a page's documents
// from its first moment, before the page's own content, so that ad slots leave no holes.
class HidingScript {
public:
    // Replaces the page's sheet with css; an empty css takes it away.
    static void Apply(QWebEngineScriptCollection& scripts, const QString& css);
};
