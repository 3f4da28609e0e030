#pragma once

#include <QObject>

class ContentBlocker;
class HttpsOnly;
class QWebEngineProfile;

// The one session every pane shares, kept in memory only and gone when the program ends, with
// what it holds for every page: the blocker of ads, trackers and malware hosts, the rule that
// pages travel in TLS, the cookie policy and the refusal of downloads.
class PaneProfile : public QObject {
    Q_OBJECT

public:
    explicit PaneProfile(QObject* parent);

    QWebEngineProfile* profile() const { return profile_; }
    ContentBlocker* blocker() const { return blocker_; }
    HttpsOnly* https() const { return https_; }

    // The program's own, owned by the application so that it outlives every page.
    static PaneProfile* Shared();

private:
    QWebEngineProfile* profile_;
    ContentBlocker* blocker_;
    HttpsOnly* https_;
};
