#include "ProxySettings.h"

#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <utility>

namespace {

QByteArray FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        QByteArray value = qgetenv(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// One entry of no_proxy without its port: "host:3128" and "[::1]:8080" as curl takes them.
QString WithoutPort(QString entry) {
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        return close < 0 ? entry : entry.mid(1, close - 1);
    }
    if (entry.count(QLatin1Char(':')) == 1)
        entry.truncate(entry.indexOf(QLatin1Char(':')));
    return entry;
}

bool Bypassed(const QString& host, const QByteArray& noProxy) {
    const QHostAddress address(host);
    for (const QByteArray& raw : noProxy.split(',')) {
        for (const QByteArray& word : raw.split(' ')) {
            QString entry = QString::fromLocal8Bit(word).trimmed().toLower();
            if (entry.isEmpty())
                continue;
            if (entry == QLatin1String("*"))
                return true;
            if (entry.contains(QLatin1Char('/'))) {
                const auto network = QHostAddress::parseSubnet(entry);
                if (!address.isNull() && network.first.protocol() == address.protocol() &&
                    address.isInSubnet(network))
                    return true;
                continue;
            }
            entry = WithoutPort(entry);
            if (const QHostAddress listed(entry); !listed.isNull()) {
                if (listed.isEqual(address))
                    return true;
                continue;
            }
            // "example.com", ".example.com" and "*.example.com" all take its subdomains too.
            while (entry.startsWith(QLatin1Char('*')) || entry.startsWith(QLatin1Char('.')))
                entry.remove(0, 1);
            while (entry.endsWith(QLatin1Char('.')))
                entry.chop(1);
            if (!entry.isEmpty() && (host == entry || host.endsWith(QLatin1Char('.') + entry)))
                return true;
        }
    }
    return false;
}

} // namespace

QByteArray ProxySettings::ProxyVariable() {
    // curl ignores an upper-case HTTP_PROXY (a web server's CGI sets it from a request
    // header); so does apt.
    return FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy"});
}

QByteArray ProxySettings::HttpProxyVariable() {
    return FirstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
}

QByteArray ProxySettings::NoProxyVariable() {
    return FirstSet({"no_proxy", "NO_PROXY"});
}

QString ProxySettings::Shown(const QByteArray& proxy) {
    QString value = QString::fromLocal8Bit(proxy);
    const bool bare = !value.contains(QLatin1String("://"));
    QUrl url(bare ? QStringLiteral("http://") + value : value);
    url.setUserInfo(QString());
    const QString shown = url.toDisplayString();
    return bare ? shown.mid(7) : shown;
}

QNetworkProxy ProxySettings::For(const QString& host, const QByteArray& proxy,
                                 const QByteArray& noProxy) {
    QString name = host.toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (proxy.isEmpty() || Bypassed(name, noProxy))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QString value = QString::fromLocal8Bit(proxy);
    if (!value.contains(QLatin1String("://")))
        value.prepend(QLatin1String("http://"));
    const QUrl url(value);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::DefaultProxy;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    if (type == QNetworkProxy::DefaultProxy || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    // curl's default port for a proxy given without one.
    QNetworkProxy out(type, url.host(), quint16(url.port(1080)), url.userName(QUrl::FullyDecoded),
                      url.password(QUrl::FullyDecoded));
    // socks5:// names are looked up here, socks5h:// by the proxy; an HTTP proxy always looks
    // them up itself.
    if (scheme == QLatin1String("socks5"))
        out.setCapabilities(out.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
    return out;
}

QList<QNetworkProxy> ProxySettings::queryProxy(const QNetworkProxyQuery& query) {
    const QNetworkProxy proxy = For(query.peerHostName(), ProxyVariable(), NoProxyVariable());
    // A kind Qt cannot speak never turns into a direct connection: the fetch is refused first
    // (ListFetcher), and this answer could only fail.
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.invalid"), 1)};
    return {proxy};
}

QByteArray ProxySettings::TakeSwitch(QByteArray* flags, const QByteArray& name, bool* present) {
    *present = false;
    QList<QByteArray> words;
    QByteArray word;
    char quote = 0;
    for (const char c : *flags) {
        if (quote) {
            if (c == quote)
                quote = 0;
            word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            word += c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.isEmpty())
                words << std::exchange(word, {});
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    QByteArray value;
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray& w = words[i];
        if (w == name && i + 1 < words.size()) {
            *present = true;
            value = words[++i];
        } else if (w.startsWith(name + '=')) {
            *present = true;
            value = w.mid(name.size() + 1);
        } else if (w == name) {
            *present = true;
        } else {
            kept << w;
        }
    }
    value.replace('"', "").replace('\'', "");
    if (*present)
        *flags = kept.join(' ');
    return value;
}

QNetworkProxy ProxySettings::FromEngineSwitch(const QByteArray& value, bool* ok) {
    *ok = false;
    if (value.isEmpty() || value.contains('=') || value.contains(';') || value.contains(','))
        return {};
    const QUrl url(QString::fromLatin1(value.contains("://") ? value : "http://" + value));
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QNetworkProxy proxy;
    if (url.scheme() == QLatin1String("http"))
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(80)));
    else if (url.scheme() == QLatin1String("socks5") || url.scheme() == QLatin1String("socks"))
        proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)));
    else
        return {};
    *ok = true;
    return proxy;
}
