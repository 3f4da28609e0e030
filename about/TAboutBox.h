#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

// The About window: the program's picture, name, version, copyright and web address. Not modal;
// closing it only hides it, and the same window shows again next time.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    void OKButtonClick(QObject* Sender);

private:
    std::unique_ptr<Ui::TAboutBox> ui;
};

// The About window of the run, set when the application creates it.
extern TAboutBox* AboutBox;
