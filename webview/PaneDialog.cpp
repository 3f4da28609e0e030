#include "PaneDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace {
constexpr int kMaxLines = 20;
constexpr int kMaxLineLength = 150;
constexpr int kMaxInput = 1000;
} // namespace

QString PaneDialog::Bounded(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList shown;
    for (const QString& line : lines) {
        if (shown.size() == kMaxLines) {
            shown.last() = QStringLiteral("…");
            break;
        }
        shown << (line.size() > kMaxLineLength ? line.left(kMaxLineLength - 1) + QStringLiteral("…")
                                               : line);
    }
    return shown.join(QLatin1Char('\n'));
}

PaneDialog::PaneDialog(Kind kind, const QString& site, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(site.isEmpty() ? QStringLiteral("This page") : site);
    setWindowModality(Qt::NonModal);
    // Wide enough that a short message does not wrap word by word.
    setMinimumWidth(320);

    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(Bounded(text), this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);

    if (kind == Kind::Text) {
        text_ = new QLineEdit(this);
        text_->setMaxLength(kMaxInput);
        layout->addWidget(text_);
    } else if (kind == Kind::Login) {
        auto* form = new QFormLayout;
        user_ = new QLineEdit(this);
        password_ = new QLineEdit(this);
        password_->setEchoMode(QLineEdit::Password);
        user_->setAccessibleName(QStringLiteral("User name"));
        password_->setAccessibleName(QStringLiteral("Password"));
        form->addRow(QStringLiteral("&User name:"), user_);
        form->addRow(QStringLiteral("&Password:"), password_);
        layout->addLayout(form);
    }

    buttons_ = new QDialogButtonBox(this);
    if (kind == Kind::Message) {
        buttons_->addButton(QDialogButtonBox::Ok);
    } else {
        buttons_->addButton(kind == Kind::Login ? QStringLiteral("&Log in") : QStringLiteral("OK"),
                            QDialogButtonBox::AcceptRole);
        buttons_->addButton(QDialogButtonBox::Cancel);
    }
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

void PaneDialog::SetNote(const QString& text) {
    if (!note_) {
        note_ = new QLabel(this);
        note_->setTextFormat(Qt::PlainText);
        note_->setWordWrap(true);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, note_);
    }
    note_->setText(text);
    FitScreen();
}

void PaneDialog::OfferWaiting() {
    if (buttons_->findChild<QPushButton*>(QStringLiteral("askAndWait")))
        return;
    QPushButton* wait = buttons_->addButton(QStringLiteral("Ask me on this site and &wait"),
                                            QDialogButtonBox::ActionRole);
    wait->setObjectName(QStringLiteral("askAndWait"));
    // The page already has its Cancel: "OK" would read as answering its question yes.
    if (QPushButton* ok = buttons_->button(QDialogButtonBox::Ok))
        ok->setText(QStringLiteral("&Close"));
    // Never the default: Enter, meant for the page, must not change how the site is answered.
    wait->setAutoDefault(false);
    connect(wait, &QPushButton::clicked, this, [this] {
        waiting_ = true;
        accept();
    });
}

bool PaneDialog::Waiting() const {
    return waiting_;
}

void PaneDialog::OfferSilence() {
    if (silence_)
        return;
    silence_ = new QCheckBox(QStringLiteral("&Stop this page asking"), this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, silence_);
}

bool PaneDialog::Silenced() const {
    return silence_ && silence_->isChecked();
}

void PaneDialog::SetText(const QString& text) {
    if (text_)
        text_->setText(text.left(kMaxInput));
}

QString PaneDialog::Text() const {
    return text_ ? text_->text() : QString();
}

QString PaneDialog::User() const {
    return user_ ? user_->text() : QString();
}

QString PaneDialog::Password() const {
    return password_ ? password_->text() : QString();
}

void PaneDialog::SetMessage(const QString& text) {
    message_->setText(Bounded(text));
    FitScreen();
}

void PaneDialog::FitScreen() {
    // However much the page wrote, the dialog fits on the screen.
    adjustSize();
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        resize(size().boundedTo(room));
    }
}

void PaneDialog::Tell(QWebEnginePage* page) {
    FitScreen();
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, &QWidget::close);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &QWidget::close);
    connect(page, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (!visible)
            close();
    });
    // Shown beside the page, it leaves the keyboard where the user was typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    raise();
}

bool PaneDialog::Ask(QWebEnginePage* page) {
    FitScreen();

    QPointer<PaneDialog> self(this);
    QEventLoop loop;
    bool cancelled = false;
    const auto cancel = [&] {
        cancelled = true;
        loop.quit();
    };
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, cancel);
    connect(page, &QObject::destroyed, &loop, cancel);
    connect(page, &QWebEnginePage::loadStarted, &loop, cancel);
    connect(page, &QWebEnginePage::renderProcessTerminated, &loop, cancel);
    connect(page, &QWebEnginePage::visibleChanged, &loop, [&](bool visible) {
        if (!visible)
            cancel();
    });
    show();
    raise();
    activateWindow();
    loop.exec();
    if (!self)
        return false;
    hide();
    return !cancelled && result() == QDialog::Accepted;
}
