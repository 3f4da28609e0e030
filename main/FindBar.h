#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

// The find field, a row of the window below the panes: the text, where the match is ("2 of 5"
// or "not found"), and buttons for the previous and next match and for closing it. A row of its
// own, not over the page: a screen reader finds nothing of a widget drawn over a web view but
// the page.
class FindBar : public QFrame {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    QString Text() const;
    // Shows what the page answered: match active of count (count 0: not there).
    void ShowResult(int active, int count);
    void ClearResult();
    QLineEdit* Field() const { return field_; }

Q_SIGNALS:
    void TextEdited(const QString& text);
    void NextWanted();
    void PreviousWanted();
    void CloseWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The count as a screen reader has it: the label's name, the field's description, and an
    // announcement where Qt makes them.
    void Tell(const QString& result);

    QLineEdit* field_;
    QLabel* result_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
};
