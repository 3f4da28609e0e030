#include "LoadNotice.h"

LoadNotice::Choice LoadNotice::For(const QUrl& url, QWebEngineLoadingInfo::ErrorDomain domain,
                                   int code, const std::optional<QString>& blockedBy,
                                   const QUrl& plain) {
    Choice choice;
    if (blockedBy) {
        choice.kind = Kind::Blocked;
        choice.list = *blockedBy;
        return choice;
    }
    if (url.scheme() != QLatin1String("https"))
        return choice;
    if (domain == QWebEngineLoadingInfo::CertificateErrorDomain) {
        choice.kind = Kind::Certificate;
        choice.error = code;
        return choice;
    }
    const QString reason = NoHttpsReason(domain, code);
    if (!reason.isEmpty() && !plain.isEmpty()) {
        choice.kind = Kind::NoPrivateConnection;
        choice.plain = plain;
        choice.reason = reason;
    }
    return choice;
}

QString LoadNotice::NoHttpsReason(QWebEngineLoadingInfo::ErrorDomain domain, int code) {
    if (domain != QWebEngineLoadingInfo::ConnectionErrorDomain)
        return {};
    // Chromium's network error codes.
    switch (code) {
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
    case -324: // EMPTY_RESPONSE
        return QStringLiteral("the connection was closed before it was private");
    case -102: // CONNECTION_REFUSED
    case -104: // CONNECTION_FAILED
    case -111: // TUNNEL_CONNECTION_FAILED
        return QStringLiteral("it refused a connection on the https port");
    case -107: // SSL_PROTOCOL_ERROR
    case -113: // SSL_VERSION_OR_CIPHER_MISMATCH
    case -123: // SSL_NO_RENEGOTIATION
        return QStringLiteral("it does not speak TLS there");
    case -7:   // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return QStringLiteral("it did not answer in time on the https port");
    default:
        return {};
    }
}
