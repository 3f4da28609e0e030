#pragma once

#include <QNetworkProxyFactory>

// The proxy a user gives command-line and desktop programs, from the environment as curl and
// apt read it: https_proxy (or HTTPS_PROXY), else all_proxy (or ALL_PROXY), else http_proxy,
// as apt falls back to it; no_proxy (or NO_PROXY) names hosts, domains, addresses and networks
// reached directly, "*" all of them. Qt's own system configuration on Linux is libproxy where
// Debian builds it (Qt 6.4 and 6.8), which reads the lower-case names only (0.4) and may look
// further (desktop settings, WPAD), and Qt's fallback ignores the upper-case ones and NO_PROXY
// networks; this reads the same variables the same way on both. Set on one
// QNetworkAccessManager: the application's proxy, which the web engine follows, stays as it is.
class EnvironmentProxy : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The proxy for an https address under these values of the variables; NoProxy if none.
    // A proxy of a kind Qt cannot speak (https://, socks4://) comes back as DefaultProxy.
    static QNetworkProxy For(const QString& host, const QByteArray& proxy,
                             const QByteArray& noProxy);
    // The variables' values for https, as the environment has them now.
    static QByteArray ProxyVariable();
    static QByteArray NoProxyVariable();
    // A proxy setting as it may be shown: without its login.
    static QString Shown(const QByteArray& proxy);
};
