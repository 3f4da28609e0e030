#pragma once

#include <QObject>
#include <QWidget>

#include <array>

// Keeps the hidden panels at the shown one's size. Qt leaves a hidden widget as it was (a
// panel never shown is 100x30) and tells it of a new size only when it shows, so a hidden
// pane's page would be laid out, and its pictures chosen, for a window of 100x30; a site sees
// that size too.
class PaneSizes : public QObject {
    Q_OBJECT

public:
    PaneSizes(const std::array<QWidget*, 4>& panels, QObject* parent);

    // Once the panels are in the window's layout; a switch of panels needs nothing more.
    void Follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Match(const QWidget* shown);

    std::array<QWidget*, 4> panels_;
};
