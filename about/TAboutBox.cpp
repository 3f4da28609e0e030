#include "TAboutBox.h"

#include "app/TApplication.h"
#include "ui_about.h"

#include <QPushButton>
#include <QScreen>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TAboutBox>()) {
    ui->setupUi(this);
    // A dialog frame: fixed size, a close box, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The labels size themselves to their text, but the web address keeps its width and wraps.
    for (QLabel* label : {ui->ProductName, ui->Version, ui->Copyright})
        label->adjustSize();
    ui->Comments->resize(ui->Comments->width(),
                         ui->Comments->heightForWidth(ui->Comments->width()));

    // Centred on the screen the first time; after that it stays where the user leaves it.
    move(screen()->availableGeometry().center() - rect().center());

    connect(ui->OKButton, &QPushButton::clicked, this,
            [this] { TApplication::Guard([this] { OKButtonClick(ui->OKButton); }); });
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::OKButtonClick(QObject*) {
    close();
}
