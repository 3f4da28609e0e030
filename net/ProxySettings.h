#pragma once

#include <QNetworkProxyFactory>

// The user's proxy settings, the one place they are read: the environment's, for the filter
// lists' fetches and the panes' gate, and the engine's --proxy-server switch.
//
// The proxy a user gives command-line and desktop programs, from the environment as curl and
// apt read it: https_proxy (or HTTPS_PROXY), else all_proxy (or ALL_PROXY), else http_proxy,
// as apt falls back to it; no_proxy (or NO_PROXY) names hosts, domains with their subdomains,
// addresses and networks reached directly, "*" all of them. Qt's setUseSystemConfiguration
// falls short: Qt 6.4 on Debian 12 asks libproxy 0.4, which ignores all_proxy, a proxy given
// without "http://", a bare domain or "*" in no_proxy, and puts a direct connection after the
// proxy; Qt 6.8 asks libproxy 0.5 where it is built with it (rules of its own, and the
// desktop's settings) and else reads lower-case names only, without "*", networks or a proxy
// given without "http://". Either way it would also move the web engine, which follows Qt's
// application proxy. This reads the same variables the same way on both, for one
// QNetworkAccessManager.
class ProxySettings : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The proxy for an https address under these values of the variables; NoProxy if none.
    // A proxy of a kind Qt cannot speak (https://, socks4://) comes back as DefaultProxy.
    static QNetworkProxy For(const QString& host, const QByteArray& proxy,
                             const QByteArray& noProxy);
    // The variables' values for https, as the environment has them now.
    static QByteArray ProxyVariable();
    static QByteArray NoProxyVariable();
    // The same for plain http: http_proxy, else all_proxy (or ALL_PROXY).
    static QByteArray HttpProxyVariable();
    // A proxy setting as it may be shown: without its login.
    static QString Shown(const QByteArray& proxy);

    // A switch's value in the engine's switches, from "--name=VALUE" or "--name VALUE", quotes
    // taken off; the switch itself cut out of flags, where present.
    static QByteArray TakeSwitch(QByteArray* flags, const QByteArray& name, bool* present);
    // A --proxy-server value the gate can hand ways on to, as the engine reads it:
    // "host:port", "http://host:port" (80 when no port is given), "socks5://host:port" (1080).
    // ok is false for anything else: lists by scheme, fallbacks, other kinds.
    static QNetworkProxy FromEngineSwitch(const QByteArray& value, bool* ok);
};
