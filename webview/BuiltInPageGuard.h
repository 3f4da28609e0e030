#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Keeps the program's built-in pages (qrc:) to the program: a site can neither load, frame
// nor link to them, so it cannot dress itself up as one of them.
class BuiltInPageGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
