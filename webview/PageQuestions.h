#pragma once

#include "PaneDialog.h"
#include "QuestionPolicy.h"

#include <QObject>
#include <QPointer>

class QUrl;
class QWebEnginePage;

// A page's messages and questions (alert, confirm, prompt) as its pane shows them, by the
// QuestionPolicy: beside the page without waiting, unless the user chose to wait on the site.
class PageQuestions : public QObject {
    Q_OBJECT

public:
    explicit PageQuestions(QWebEnginePage* page);

    void Alert(const QUrl& origin, const QString& text);
    // leaving: the program's own navigation is under way and this is "leave this page?".
    bool Confirm(const QUrl& origin, const QString& text, bool leaving);
    bool Prompt(const QUrl& origin, const QString& text, const QString& defaultValue,
                QString* result);
    // The program's own navigation: what the page waits on is answered as dismissed, what it
    // said goes, and the page left asks anew.
    void StartFresh();
    // The page waits on the user's answer.
    bool Asking() const { return asking_ != nullptr; }

Q_SIGNALS:
    // The page wrote a message or asked, and was answered at once.
    void Said();

private:
    void Tell(const QString& site, const QString& text, const QuestionPolicy::Decision& d,
              bool question);
    bool Ask(PaneDialog::Kind kind, const QString& site, const QString& text,
             const QuestionPolicy::Decision& d, QString* value);

    QWebEnginePage* page_;
    QuestionPolicy policy_;
    QPointer<PaneDialog> asking_;
    // The page's message on show, if any.
    QPointer<PaneDialog> telling_;
};
