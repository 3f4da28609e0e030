#include "ListFetcher.h"

#include "filters/ListHeader.h"
#include "net/ProxySettings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>

#include <utility>

namespace {

// Copies nothing, so the array has to outlive the use. The temporary from rawHeader() in
// OnFinished lives just long enough, until ParseDate has returned.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// The system's authorities, or those OpenSSL's own programs would take from SSL_CERT_FILE and
// SSL_CERT_DIR: Qt reads fixed places, and those variables are how a user or an administrator
// tells OpenSSL of other authorities (a company's proxy, a private mirror).
QSslConfiguration Tls() {
    // Built on the first call and kept, so a later change to the two variables has no effect while
    // the program runs.
    static const QSslConfiguration tls = [] {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setProtocol(QSsl::TlsV1_2OrLater);
        const QString file = qEnvironmentVariable("SSL_CERT_FILE");
        const QString dirs = qEnvironmentVariable("SSL_CERT_DIR");
        if (file.isEmpty() && dirs.isEmpty())
            return c;
        QList<QSslCertificate> authorities;
        if (!file.isEmpty())
            authorities += QSslCertificate::fromPath(file);
        // SSL_CERT_DIR may name several folders: "/a:/b" reads every file in /a and in /b as PEM,
        // whatever its name.
        for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            authorities += QSslCertificate::fromPath(dir + QLatin1String("/*"), QSsl::Pem,
                                                     QSslCertificate::PatternSyntax::Wildcard);
        // Either one alone replaces only the system's file or only its folder.
        if (file.isEmpty() || dirs.isEmpty())
            authorities += QSslConfiguration::systemCaCertificates();
        // This replaces the whole set, which is why the system's authorities are added back above
        // when just one variable is set. With both set they no longer count.
        c.setCaCertificates(authorities);
        return c;
    }();
    return tls;
}

// What an answer that is no list begins with, for the help to show.
QString Opening(const QByteArray& body) {
    QString shown;
    // Control characters and bytes outside ASCII become spaces, whether char is signed or not, and
    // simplified() then folds the runs. A binary or empty answer ends up as "nothing readable".
    for (const char c : body.left(48))
        shown += c >= ' ' && c < 127 ? QChar::fromLatin1(c) : QChar(u' ');
    shown = shown.simplified();
    return shown.isEmpty() ? QStringLiteral("nothing readable") : shown;
}

QString Megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

// Only sets up the timers; nothing is requested before Start(). The network manager is used but
// not deleted here, so it has to outlive the fetch.
ListFetcher::ListFetcher(QNetworkAccessManager* network, QList<QUrl> addresses, Known known,
                         Done done, QObject* parent)
    : QObject(parent)
    , network_(network)
    , addresses_(std::move(addresses))
    , known_(std::move(known))
    , done_(std::move(done)) {
    deadline_.setSingleShot(true);
    next_.setSingleShot(true);
    next_.setInterval(0);
    connect(&next_, &QTimer::timeout, this, &ListFetcher::NextAddress);
    deliver_.setSingleShot(true);
    deliver_.setInterval(0);
    // The zero timer keeps the callback out of Start() and out of a reply's signal, even when all
    // addresses fail at once. Destroying the fetcher before it fires cancels the call.
    connect(&deliver_, &QTimer::timeout, this, [this] { done_(result_); });
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (reply_)
            Abort(reply_,
                  QStringLiteral("it took longer than %1 minutes").arg(kDeadlineMs / 60000));
    });
}

// Disconnecting comes first: abort() emits finished(), which would otherwise run OnFinished on an
// object that is being destroyed.
ListFetcher::~ListFetcher() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

QByteArray ListFetcher::UserAgent() {
    return "Tolvane/" + QCoreApplication::applicationVersion().toLatin1();
}

void ListFetcher::Start() {
    NextAddress();
}

void ListFetcher::NextAddress() {
    if (nextAddress_ >= addresses_.size()) {
        Result failed;
        failed.problems = result_.problems;
        failed.publisherTime = result_.publisherTime;
        Finish(failed);
        return;
    }
    address_ = addresses_[nextAddress_++];
    received_ = 0;
    lines_.clear();
    includes_.clear();
    include_ = -1;
    const QNetworkProxy proxy = ProxySettings::For(
        address_.host(), ProxySettings::ProxyVariable(), ProxySettings::NoProxyVariable());
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        Failed(QStringLiteral("the proxy %1 is of a kind Qt cannot use (http:// and socks5:// "
                              "are)")
                   .arg(ProxySettings::Shown(ProxySettings::ProxyVariable())));
        return;
    }
    const bool conditional =
        known_.from == address_ && (!known_.etag.isEmpty() || !known_.lastModified.isEmpty());
    Get(address_, conditional);
}

// Sends one request, for the list or for an include, and resets what belongs to a single answer:
// body_, aborted_ and sslErrors_. Only the list itself is ever asked for conditionally.
void ListFetcher::Get(const QUrl& url, bool conditional) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", UserAgent());
    // Qt would otherwise name the user's language.
    request.setRawHeader("Accept-Language", "*");
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt's cache is neither read nor filled, so an answer is compared with known_ and nothing
    // else.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Ends a transfer in which nothing moves for kStallMs. One that trickles along would never
    // trip this, and deadline_ below ends it instead; being restarted here, it limits each
    // request, not the whole fetch.
    request.setTransferTimeout(kStallMs);
    request.setSslConfiguration(Tls());
    if (conditional) {
        if (!known_.etag.isEmpty())
            request.setRawHeader("If-None-Match", known_.etag.toLatin1());
        if (!known_.lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", known_.lastModified.toLatin1());
    }
    body_.clear();
    aborted_.clear();
    sslErrors_.clear();
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // Kept on the reply so that OnFinished can tell whether a 304 answers a question that was
    // asked.
    reply->setProperty("conditional", conditional);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { OnMetaData(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { OnData(reply); });
    // Only collects the texts for Describe. The errors are not ignored, so the handshake still
    // fails.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            sslErrors_ << e.errorString();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnFinished(reply); });
    deadline_.start(kDeadlineMs);
}

// The reason has to be stored before abort(), which emits finished() and so leads to OnFinished
// and Describe. The first reason stays if there is more than one.
void ListFetcher::Abort(QNetworkReply* reply, const QString& why) {
    if (aborted_.isEmpty())
        aborted_ = why;
    reply->abort();
}

void ListFetcher::OnMetaData(QNetworkReply* reply) {
    if (reply != reply_)
        return;
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // The limit covers the list and its includes together: received_ holds the bytes of the files
    // already complete, and only the rest is left for this one.
    if (known && length > kMaxBytes - received_)
        Abort(reply, QStringLiteral("refused, it announced %1, more than the %2 Tolvane takes")
                         .arg(Megabytes(length), Megabytes(kMaxBytes)));
}

void ListFetcher::OnData(QNetworkReply* reply) {
    if (reply != reply_ || !aborted_.isEmpty())
        return;
    body_ += reply->readAll();
    // Catches what the announced length cannot: an answer that gives none, or a compressed one,
    // whose length counts the packed bytes while body_ holds the unpacked ones.
    if (received_ + body_.size() > kMaxBytes)
        Abort(reply, QStringLiteral("refused, it sent more than the %1 Tolvane takes")
                         .arg(Megabytes(kMaxBytes)));
}

// Every request ends here, whether it succeeded, failed or was aborted. The checks run from the
// transfer itself to the status, the final address and the length, and only a body that passes
// them all is used.
void ListFetcher::OnFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_)
        return;
    // Cleared before anything below runs, because TakeMain and NextInclude may call Get, which
    // sets reply_ and the deadline for the next request.
    reply_ = nullptr;
    deadline_.stop();
    if (aborted_.isEmpty())
        body_ += reply->readAll();
    // Taken before the error check, so that even a refused request can tell the publisher's time.
    if (const auto date = filters::ListHeader::ParseDate(View(reply->rawHeader("Date"))))
        result_.publisherTime = QDateTime::fromSecsSinceEpoch(*date);
    if (!aborted_.isEmpty() || reply->error() != QNetworkReply::NoError) {
        Failed(Describe(reply));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool main = include_ < 0;
    // The list has not changed, so the known ETag and date are passed on and no text is set. An
    // include is never asked for conditionally, so a 304 to one falls through to the status check.
    if (main && status == 304) {
        if (!reply->property("conditional").toBool()) {
            Failed(QStringLiteral("it answered 304 Not Modified to a plain request"));
            return;
        }
        Result unchanged;
        unchanged.outcome = Result::Outcome::Unchanged;
        unchanged.from = address_;
        unchanged.etag = known_.etag;
        unchanged.lastModified = known_.lastModified;
        unchanged.publisherTime = result_.publisherTime;
        unchanged.problems = result_.problems;
        Finish(unchanged);
        return;
    }
    // Qt reports 4xx and 5xx as errors, handled above; this stops other answers without the wanted
    // body, such as a 204.
    if (status != 200) {
        Failed(QStringLiteral("it answered %1 %2")
                   .arg(status)
                   .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        return;
    }
    // url() is the address after any redirects. The redirect policy refuses a step from https down
    // to http, but not one from http to http.
    if (reply->url().scheme() != QLatin1String("https")) {
        Failed(QStringLiteral("it sent Tolvane to an address without https"));
        return;
    }
    // A connection that ends early can look like the end of the answer.
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && !reply->hasRawHeader("Content-Encoding") && body_.size() != length) {
        Failed(QStringLiteral("refused, the download ended early (%L1 of %L2 bytes)")
                   .arg(body_.size())
                   .arg(length));
        return;
    }
    if (main)
        TakeMain(reply);
    else {
        // The include's text takes the place of its !#include line. Its last line break goes,
        // since join() adds one: "a\nb\n" between the lines x and y gives x, a, b, y without a
        // blank line.
        lines_[includes_[include_].first] = body_.endsWith('\n') ? body_.chopped(1) : body_;
        received_ += body_.size();
        NextInclude();
    }
}

// Checks that the body is a list before keeping anything of it, since an error or login page can
// also come with status 200. It then notes the includes and starts on them.
void ListFetcher::TakeMain(QNetworkReply* reply) {
    if (!filters::ListHeader::Parse(View(body_)).isList) {
        Failed(
            QStringLiteral("refused, what it sent is not a filter list (it begins \u201c%1\u201d)")
                .arg(Opening(body_)));
        return;
    }
    result_.from = address_;
    result_.etag = QString::fromLatin1(reply->rawHeader("ETag"));
    result_.lastModified = QString::fromLatin1(reply->rawHeader("Last-Modified"));
    received_ = body_.size();
    lines_ = body_.split('\n');
    // Files in the list's own folder only, as uBlock Origin takes them.
    const QString folder = address_.path().left(address_.path().lastIndexOf(QLatin1Char('/')) + 1);
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QByteArray line = lines_[i].trimmed();
        if (!line.startsWith("!#include "))
            continue;
        // Resolved against the list's address, with 10 being the length of "!#include ". For a
        // list at /lists/main.txt, "sub/a.txt" becomes /lists/sub/a.txt and passes, while
        // "../a.txt" becomes /a.txt and fails the whole address.
        const QUrl file = address_.resolved(QUrl(QString::fromUtf8(line.mid(10).trimmed())));
        if (file.scheme() != address_.scheme() || file.host() != address_.host() ||
            file.port() != address_.port() || !file.path().startsWith(folder) ||
            includes_.size() >= kMaxIncludes) {
            Failed(QStringLiteral("it includes %1, which is not beside it")
                       .arg(QString::fromUtf8(line.mid(10).trimmed())));
            return;
        }
        // The line's index is kept with the address, so lines_ must not gain or lose entries until
        // all includes are in.
        includes_.append({i, file});
    }
    NextInclude();
}

// Fetches the includes one after another; the first call moves include_ from -1 to 0. Their text
// is not searched for further !#include lines.
void ListFetcher::NextInclude() {
    if (++include_ < includes_.size()) {
        Get(includes_[include_].second, false);
        return;
    }
    Result fetched = result_;
    fetched.outcome = Result::Outcome::Fetched;
    fetched.included = !includes_.isEmpty();
    // Without includes the body goes out just as received. With them body_ holds only the last
    // include, and the list is in lines_.
    fetched.text = includes_.isEmpty() ? body_ : lines_.join('\n');
    Finish(fetched);
}

// Gives up the current address as a whole, even if only an include failed, so a list with a gap is
// never delivered. The note reads "host: why", or "file from host: why" for an include.
void ListFetcher::Failed(const QString& why) {
    const QString where = include_ >= 0 && include_ < includes_.size()
                              ? includes_[include_].second.fileName() + QStringLiteral(" from ")
                              : QString();
    result_.problems << where + address_.host() + QStringLiteral(": ") + why;
    body_.clear();
    lines_.clear();
    // Not from inside the reply's own signal.
    next_.start();
}

// The first result wins and later ones are dropped, so the callback runs once. result_ holds it
// until deliver_ fires.
void ListFetcher::Finish(const Result& result) {
    if (finished_)
        return;
    finished_ = true;
    result_ = result;
    deliver_.start();
}

QString ListFetcher::Describe(QNetworkReply* reply) const {
    if (!aborted_.isEmpty())
        return aborted_;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("it refused the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("its name was not found (no network?)");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("it did not answer for %1 seconds").arg(kStallMs / 1000);
    case QNetworkReply::RemoteHostClosedError: {
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        return known ? QStringLiteral("refused, the download ended early (%L1 of %L2 bytes)")
                           .arg(body_.size())
                           .arg(length)
                     : QStringLiteral("the connection ended early (after %L1 bytes)")
                           .arg(body_.size());
    }
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("its certificate did not check out (%1); is this computer's clock "
                              "right?")
            .arg(sslErrors_.isEmpty() ? reply->errorString()
                                      : sslErrors_.join(QStringLiteral("; ")));
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("it sent Tolvane on to too many addresses, or to one without https");
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolFailure:
        // What it sent does not unpack, or unpacks to far more than it is (Qt's own check): an
        // answer of 200 OK all the same.
        if (reply->hasRawHeader("Content-Encoding"))
            return QStringLiteral("refused, what it sent unpacks to more than Tolvane takes "
                                  "(%1)")
                .arg(reply->errorString());
        return reply->errorString();
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("it could not be reached through the proxy %1 (%2)")
            .arg(ProxySettings::Shown(ProxySettings::ProxyVariable()), reply->errorString());
    default:
        // Qt 6.4 says no more of a proxy's refusal to open a tunnel (a 502) than this.
        if (reply->error() == QNetworkReply::UnknownNetworkError &&
            ProxySettings::For(address_.host(), ProxySettings::ProxyVariable(),
                                  ProxySettings::NoProxyVariable())
                    .type() != QNetworkProxy::NoProxy)
            return QStringLiteral("it could not be reached through the proxy %1 (%2)")
                .arg(ProxySettings::Shown(ProxySettings::ProxyVariable()),
                     reply->errorString());
        if (status > 0)
            return QStringLiteral("it answered %1 %2")
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        return reply->errorString();
    }
}
