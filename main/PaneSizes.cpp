#include "PaneSizes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

namespace {

// What Qt itself does for a widget as it shows: the resize and move it was not told of while
// hidden, then its children's, which its own layout has just placed.
void SendHeldGeometry(QWidget* widget) {
    if (widget->testAttribute(Qt::WA_PendingMoveEvent)) {
        widget->setAttribute(Qt::WA_PendingMoveEvent, false);
        QMoveEvent moved(widget->pos(), widget->pos());
        QCoreApplication::sendEvent(widget, &moved);
    }
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resized(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resized);
    }
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            SendHeldGeometry(w);
}

} // namespace

PaneSizes::PaneSizes(const std::array<QWidget*, 4>& panels, QObject* parent)
    : QObject(parent)
    , panels_(panels) {}

void PaneSizes::Follow() {
    for (QWidget* panel : panels_)
        panel->installEventFilter(this);
}

bool PaneSizes::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        auto* panel = static_cast<QWidget*>(watched);
        // Not hidden, rather than visible: a window being shown tells its panels their sizes
        // before it counts as visible.
        if (!panel->isHidden())
            Match(panel);
    }
    return QObject::eventFilter(watched, event);
}

void PaneSizes::Match(const QWidget* shown) {
    for (QWidget* panel : panels_) {
        if (panel == shown || !panel->isHidden() || panel->geometry() == shown->geometry())
            continue;
        panel->setGeometry(shown->geometry());
        SendHeldGeometry(panel);
    }
}
