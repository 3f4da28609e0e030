#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class PaneDialog;
class QAuthenticator;
class QUrl;
class QWebEnginePage;

// The logins a page's site, or the user's proxy, asks for. The engine waits in its call for the
// answer, and every pane's loads with it, so it is answered at once: with the name and password
// the user gave for that site and realm, or else cancelled, the site then showing its own page
// for a refused login. The shown pane then asks beside the page; a hidden one asks once shown.
// What the user gives is kept in memory for the run only, and dropped once the site refuses it.
class SiteLogin : public QObject {
    Q_OBJECT

public:
    explicit SiteLogin(QWebEnginePage* page);

    // proxyHost: the proxy that asks, or empty for the site of url.
    void Answer(const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost);
    // The program's own navigation: what the page asked is over, and a login the user declined
    // may be asked for again. The logins given stay.
    void StartFresh();

Q_SIGNALS:
    // The user gave a login: the page is to be asked for again, to send it.
    void Given();

private:
    struct Login {
        QString user;
        QString password;
        bool sent = false;
    };
    struct Asked {
        QString key;
        QString who;
        QString realm;
        bool proxy = false;
        // The login last given for it was refused.
        bool refused = false;
    };

    void Show();
    void Finished(PaneDialog* notice, int result);

    QWebEnginePage* page_;
    // By scheme, host and port (or proxy) and realm.
    QHash<QString, Login> logins_;
    // The user declined to log in for this page: it asks nothing more until the program's next
    // navigation, however many sites or realms it brings.
    bool declined_ = false;
    std::optional<Asked> asked_;
    QPointer<PaneDialog> notice_;
    QTimer showLater_;
};
