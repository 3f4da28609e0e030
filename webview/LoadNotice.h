#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineLoadingInfo>

#include <optional>

// Which of the program's notices stands in a pane for the engine's error page after a failed
// load: the page the lists refused, a certificate that does not check out, or a site with no
// https that the user may let in unencrypted. Plain logic over what the load said.
class LoadNotice {
public:
    enum class Kind { None, Blocked, Certificate, NoPrivateConnection };
    struct Choice {
        Kind kind = Kind::None;
        QString list;
        int error = 0;
        QUrl plain;
        QString reason;
    };

    // blockedBy: the list that refused the page, where one did; plain: the address in plain http
    // that the https rule upgraded this one from, if any.
    static Choice For(const QUrl& url, QWebEngineLoadingInfo::ErrorDomain domain, int code,
                      const std::optional<QString>& blockedBy, const QUrl& plain);
    // What an https request's failure says of the site, where it says the site has no https;
    // empty for failures that plain http would meet as well (no such host, no network, the
    // proxy down).
    static QString NoHttpsReason(QWebEngineLoadingInfo::ErrorDomain domain, int code);
};
