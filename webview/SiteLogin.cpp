#include "SiteLogin.h"

#include "PaneDialog.h"

#include <QAuthenticator>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <utility>

SiteLogin::SiteLogin(QWebEnginePage* page)
    : QObject(page)
    , page_(page) {
    showLater_.setSingleShot(true);
    showLater_.setInterval(0);
    connect(&showLater_, &QTimer::timeout, this, &SiteLogin::Show);
    // A hidden pane's site asked meanwhile: it asks now.
    connect(page_, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (visible)
            Show();
    });
}

void SiteLogin::Answer(const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
    const QString realm = authenticator->realm();
    const QString key =
        (proxyHost.isEmpty() ? QStringLiteral("%1://%2:%3")
                                   .arg(url.scheme(), url.host())
                                   .arg(url.port(url.scheme() == QLatin1String("https") ? 443 : 80))
                             : QStringLiteral("proxy %1").arg(proxyHost)) +
        QLatin1Char('\n') + realm;
    bool refused = false;
    if (const auto login = logins_.find(key); login != logins_.end()) {
        // Asked again after it was sent: the site refused it, and it is never sent again.
        if (!login->sent) {
            login->sent = true;
            authenticator->setUser(login->user);
            authenticator->setPassword(login->password);
            return;
        }
        logins_.erase(login);
        refused = true;
    }
    // A null authenticator cancels: nothing more is sent, and the engine shows the site's answer.
    *authenticator = QAuthenticator();
    // One question at a time: what the user is typing goes to the site it was asked for.
    if (declined_ || (notice_ && asked_ && asked_->key != key))
        return;
    asked_ = Asked{key, proxyHost.isEmpty() ? url.host() : proxyHost, realm, !proxyHost.isEmpty(),
                   refused};
    // Once the engine has its answer.
    showLater_.start();
}

void SiteLogin::StartFresh() {
    asked_.reset();
    declined_ = false;
    if (notice_)
        std::exchange(notice_, nullptr)->close();
}

void SiteLogin::Show() {
    QWidget* view = QWebEngineView::forPage(page_);
    if (!asked_ || !page_->isVisible() || !view)
        return;
    QString text = asked_->proxy ? QStringLiteral("The proxy %1 asks you to log in.")
                                 : QStringLiteral("%1 asks you to log in.");
    if (asked_->refused)
        text = asked_->proxy ? QStringLiteral("The proxy %1 did not accept that name and password.")
                             : QStringLiteral("%1 did not accept that name and password.");
    text = text.arg(asked_->who);
    if (!asked_->realm.isEmpty())
        text += QStringLiteral("\nIt says: %1").arg(asked_->realm);
    if (notice_) {
        if (!asked_->who.isEmpty())
            notice_->setWindowTitle(asked_->who);
        notice_->SetMessage(text);
        return;
    }
    notice_ = new PaneDialog(PaneDialog::Kind::Login, asked_->who, text, view);
    notice_->SetNote(QStringLiteral("Tolvane did not wait for your answer, so that the other "
                                    "sites keep loading. Log in here and the page loads again "
                                    "with your name and password; Tolvane forgets them when it "
                                    "ends."));
    connect(notice_, &QDialog::finished, this,
            [this, notice = notice_.data()](int result) { Finished(notice, result); });
    notice_->Tell(page_);
}

void SiteLogin::Finished(PaneDialog* notice, int result) {
    if (notice != notice_ || !asked_)
        return;
    notice_ = nullptr;
    if (result == QDialog::Accepted) {
        logins_.insert(asked_->key, Login{notice->User(), notice->Password()});
        asked_.reset();
        Q_EMIT Given();
    } else if (page_->isVisible()) {
        declined_ = true;
        asked_.reset();
    }
    // Closed as its pane was hidden: it shows again with the pane.
}
