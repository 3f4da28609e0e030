#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QWebEnginePage;

// What a page in the shown pane asks the user: a message, a yes/no question, a line of text or
// a login. It names the site that asks, keeps within the screen however long the text, and
// leaves the window usable while it waits.
class PaneDialog : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Message, Question, Text, Login };

    PaneDialog(Kind kind, const QString& site, const QString& text, QWidget* parent);

    // Adds "stop this page asking": the way out of a page that asks again and again.
    void OfferSilence();
    bool Silenced() const;
    void SetText(const QString& text);
    QString Text() const;
    QString User() const;
    QString Password() const;

    // A message, shown without waiting: it goes when the pane is hidden or its web process
    // ends, or when the user closes it.
    void Tell(QWebEnginePage* page);
    // The message again, as the page wrote it anew.
    void SetMessage(const QString& text);
    // The program's own words under the page's.
    void SetNote(const QString& text);
    // Adds "ask me on this site and wait": the site's next questions wait for the user.
    void OfferWaiting();
    bool Waiting() const;

    // Shows the dialog and waits for the answer. It counts as dismissed when the pane is hidden,
    // its page starts another load or its web process ends before the user answers.
    bool Ask(QWebEnginePage* page);

    // The text as shown: at most a screenful, with long lines cut.
    static QString Bounded(const QString& text);

private:
    void FitScreen();

    QLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    QCheckBox* silence_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool waiting_ = false;
    QLineEdit* text_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};
