#pragma once

#include <QTextBrowser>

#include <functional>

// The help viewer's page view. A help page may hold a fact of this run that only the program
// knows, as "<!--fact:NAME-->": it is filled in, as HTML, when the page is shown.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT

public:
    using Facts = std::function<QString(const QString& name)>;

    using QTextBrowser::QTextBrowser;
    void SetFacts(Facts facts) { facts_ = std::move(facts); }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    Facts facts_;
};
