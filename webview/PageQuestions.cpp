#include "PageQuestions.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

PageQuestions::PageQuestions(QWebEnginePage* page)
    : QObject(page)
    , page_(page) {}

void PageQuestions::Alert(const QUrl& origin, const QString& text) {
    // A message only informs, so the page has its answer at once and the message stays beside
    // it: waiting for the user would hold the engine's own work, and every other pane's loads
    // with it.
    const QString site = origin.host();
    const auto d = policy_.Decide(QuestionPolicy::Kind::Message, site,
                                  page_->isVisible() && QWebEngineView::forPage(page_), false);
    Tell(site, text, d, false);
}

bool PageQuestions::Confirm(const QUrl& origin, const QString& text, bool leaving) {
    const QString site = origin.host();
    const auto d = policy_.Decide(QuestionPolicy::Kind::Question, site,
                                  page_->isVisible() && QWebEngineView::forPage(page_), leaving);
    if (d.answer)
        return true;
    if (d.way == QuestionPolicy::Way::Waiting)
        return Ask(PaneDialog::Kind::Question, site, text, d, nullptr);
    Tell(site, text, d, true);
    return false;
}

bool PageQuestions::Prompt(const QUrl& origin, const QString& text, const QString& defaultValue,
                           QString* result) {
    const QString site = origin.host();
    const auto d = policy_.Decide(QuestionPolicy::Kind::Text, site,
                                  page_->isVisible() && QWebEngineView::forPage(page_), false);
    if (d.way != QuestionPolicy::Way::Waiting) {
        Tell(site, text, d, true);
        return false;
    }
    QString value = defaultValue;
    if (!Ask(PaneDialog::Kind::Text, site, text, d, &value))
        return false;
    *result = value;
    return true;
}

void PageQuestions::Tell(const QString& site, const QString& text,
                         const QuestionPolicy::Decision& d, bool question) {
    // Counted even where nothing shows: a page that writes or asks again and again is ended as
    // one flooding the console.
    Q_EMIT Said();
    QWidget* view = QWebEngineView::forPage(page_);
    if (d.way == QuestionPolicy::Way::Nothing || !view)
        return;
    const QString note =
        QStringLiteral("%1 asked this, and Tolvane answered Cancel for you, so that the other "
                       "sites keep loading. To answer it yourself, choose \"Ask me on this site "
                       "and wait\" and do again what made it ask: its questions will then wait "
                       "for your answer, and the other sites with them.")
            .arg(site.isEmpty() ? QStringLiteral("This page") : site);
    // One at a time: a page that writes or asks again changes what shows.
    const bool fresh = !telling_;
    if (!fresh) {
        telling_->SetMessage(text);
    } else {
        telling_ = new PaneDialog(PaneDialog::Kind::Message, site, text, view);
        connect(telling_, &QDialog::finished, this, [this, site, dialog = telling_] {
            if (dialog->Silenced())
                policy_.Silence();
            if (dialog->Waiting())
                policy_.WaitOn(site);
        });
    }
    if (question && d.offerWaiting) {
        telling_->SetNote(note);
        telling_->OfferWaiting();
    }
    if (d.offerSilence)
        telling_->OfferSilence();
    if (fresh)
        telling_->Tell(page_);
}

bool PageQuestions::Ask(PaneDialog::Kind kind, const QString& site, const QString& text,
                        const QuestionPolicy::Decision& d, QString* value) {
    // The view's, on the heap: the view may go, and the dialog with it, while the user is asked.
    QWidget* view = QWebEngineView::forPage(page_);
    if (!view)
        return false;
    const QPointer<PaneDialog> dialog = new PaneDialog(kind, site, text, view);
    if (value)
        dialog->SetText(*value);
    if (d.offerSilence)
        dialog->OfferSilence();
    // The engine waits in its call for the answer. The view may go meanwhile, and the dialog
    // with it; the page then outlives that call, and goes once the call has returned.
    const QPointer<QObject> owner(page_->parent());
    page_->setParent(nullptr);
    asking_ = dialog.data();
    const bool accepted = dialog->Ask(page_) && dialog;
    asking_ = nullptr;
    if (!owner) {
        page_->deleteLater();
        return false;
    }
    page_->setParent(owner);
    if (!dialog)
        return false;
    if (dialog->Silenced())
        policy_.Silence();
    if (accepted && value)
        *value = dialog->Text();
    dialog->deleteLater();
    return accepted;
}

void PageQuestions::StartFresh() {
    // The page waits for its answer; the program's own navigation answers it as dismissed.
    if (asking_)
        asking_->reject();
    if (telling_)
        telling_->close();
    policy_.StartFresh();
}
