#pragma once

class QString;
class QUrl;

// What counts as an address on the web: a site's own pages, what the filter lists are about and
// what the user's browser is for.
class WebAddress {
public:
    // http or https.
    static bool IsWebScheme(const QString& scheme);
    // A web address with a host: what a pane shows, and what may go to the user's browser.
    static bool Is(const QUrl& address);
};
