#pragma once

class QUrl;

// Hands addresses to the desktop's opener (xdg-open), which starts the user's own program for
// them. That program gets the environment the user started Tolvane with: what Tolvane sets
// for its engine is not the browser's.
class DesktopOpener {
public:
    // Starts the opener with the address as its one argument, never through a shell.
    static bool Open(const QUrl& address);
    // The same for a web address (http or https, with a host), the user's browser's; false for
    // any other, which would start whatever program claims it.
    static bool OpenInBrowser(const QUrl& address);
};
