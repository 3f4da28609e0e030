#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

// The find field that floats over the pane area: the text, where the match is ("2 of 5" or
// "not found"), and buttons for the previous and next match and for closing it.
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
    QLineEdit* field_;
    QLabel* result_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
};
