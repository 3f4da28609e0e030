#include "FindBar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

FindBar::FindBar(QWidget* parent)
    : QFrame(parent)
    , field_(new QLineEdit(this))
    , result_(new QLabel(this))
    , previous_(new QToolButton(this))
    , next_(new QToolButton(this))
    , close_(new QToolButton(this)) {
    setObjectName(QStringLiteral("FindBar"));
    setAccessibleName(QStringLiteral("Find in page"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    field_->setObjectName(QStringLiteral("FindField"));
    field_->setAccessibleName(QStringLiteral("Find"));
    field_->setClearButtonEnabled(false);
    field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 30);
    field_->setMaximumWidth(field_->fontMetrics().averageCharWidth() * 60);
    result_->setObjectName(QStringLiteral("FindResult"));
    // No name of its own: a label's name is its text, which a screen reader then reads, and
    // each new text is told to it as a change of name.
    result_->setBuddy(field_);
    result_->setMinimumWidth(
        result_->fontMetrics().horizontalAdvance(QStringLiteral("88888 of 88888")));
    Tell(QString());

    const auto setUp = [this](QToolButton* button, const char* name, QStyle::StandardPixmap icon,
                              const QString& text) {
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(style()->standardIcon(icon, nullptr, button));
        button->setToolTip(text);
        button->setAccessibleName(text);
        button->setAutoRaise(true);
        // The keyboard stays in the field; the buttons are for the mouse.
        button->setFocusPolicy(Qt::NoFocus);
    };
    setUp(previous_, "FindPrevious", QStyle::SP_ArrowUp,
          QStringLiteral("Previous match (Shift+Enter)"));
    setUp(next_, "FindNext", QStyle::SP_ArrowDown, QStringLiteral("Next match (Enter)"));
    setUp(close_, "FindClose", QStyle::SP_TitleBarCloseButton, QStringLiteral("Close (Esc)"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(field_, 1);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(result_);
    layout->addStretch(1);
    layout->addWidget(close_);
    setFocusProxy(field_);

    // Also text a screen reader or voice control puts in the field.
    connect(field_, &QLineEdit::textChanged, this, &FindBar::TextEdited);
    connect(previous_, &QToolButton::clicked, this, &FindBar::PreviousWanted);
    connect(next_, &QToolButton::clicked, this, &FindBar::NextWanted);
    connect(close_, &QToolButton::clicked, this, &FindBar::CloseWanted);
    field_->installEventFilter(this);
}

QString FindBar::Text() const {
    return field_->text();
}

void FindBar::ShowResult(int active, int count) {
    Tell(count > 0 ? QStringLiteral("%1 of %2").arg(active).arg(count)
                   : QStringLiteral("not found"));
}

void FindBar::ClearResult() {
    Tell(QString());
}

void FindBar::Tell(const QString& result) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const bool changed = result != result_->text();
#endif
    result_->setText(result);
    const QString keys =
        QStringLiteral("Text to find in the page that is shown; Enter for the next match, "
                       "Shift+Enter for the previous one, Esc to close");
    field_->setAccessibleDescription(result.isEmpty() ? keys
                                                      : result + QStringLiteral(". ") + keys);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Said while the keyboard stays in the field, as a browser's find bar says it.
    if (changed && !result.isEmpty() && isVisible()) {
        QAccessibleAnnouncementEvent announcement(result_, result);
        QAccessible::updateAccessibility(&announcement);
    }
#endif
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // Enter, Shift+Enter and Esc belong to the field while it has the keyboard, before any of
    // the window's shortcuts.
    if (watched == field_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter || key->key() == Qt::Key_Escape) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (key->key() == Qt::Key_Escape)
                Q_EMIT CloseWanted();
            else if (key->modifiers() & Qt::ShiftModifier)
                Q_EMIT PreviousWanted();
            else
                Q_EMIT NextWanted();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
