#pragma once

#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>

class ContentBlocker;
class QUrl;
class HttpsOnly;
class RequestVerdicts;
class StandIns;

// Every request of every pane passes here, the one place that refuses them: a site can neither
// load, frame nor link to the program's built-in pages (qrc:), so it cannot dress itself up as
// one of them; what the filter lists block never leaves the program; and what would leave in
// plain http goes as https instead, before anything is sent.
class RequestGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    RequestGuard(ContentBlocker* blocker, HttpsOnly* https, QObject* parent);

    // Where a blocked request may get the stand-in a list names for it instead.
    void SetStandIns(StandIns* standIns);
    // Who hears each verdict on a request to the network; none by default.
    void SetVerdicts(RequestVerdicts* verdicts) { verdicts_ = verdicts; }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // Whether the request is refused, and by which list when a list refuses it.
    static bool Refuses(ContentBlocker* blocker, const QWebEngineUrlRequestInfo& info,
                        QString* list = nullptr, QString* standIn = nullptr);

private:
    void Answer(QWebEngineUrlRequestInfo& info);

    QPointer<ContentBlocker> blocker_;
    QPointer<HttpsOnly> https_;
    QPointer<StandIns> standIns_;
    RequestVerdicts* verdicts_ = nullptr;
};
