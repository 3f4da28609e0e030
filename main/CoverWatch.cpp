/*
 * Works out whether the window is covered from two sources: X11 visibility events, kept in
 * obscured_, and on other platforms the exposure of its QWindow. Both event filters only record
 * what they see and call Update, which combines the state and signals a change. The native window
 * can appear late or be replaced, so Attach and SelectVisibility run again on Show and
 * WinIdChange.
 */
#include "CoverWatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

CoverWatch::CoverWatch(QWidget* window)
    : QObject(window)
    , window_(window)
    , x11_(QGuiApplication::platformName() == QLatin1String("xcb")) {
    window_->installEventFilter(this);
    // This filter gets native events for all of the application's windows, hence the comparisons
    // of window ids below.
    QCoreApplication::instance()->installNativeEventFilter(this);
    Attach();
}

void CoverWatch::Attach() {
    QWindow* handle = window_->windowHandle();
    // There is no handle until the native window is created; the Show or WinIdChange event then
    // brings another try.
    if (!handle || handle == handle_)
        return;
    // The QPointer turns null by itself if Qt has destroyed the old handle.
    if (handle_)
        handle_->removeEventFilter(this);
    handle_ = handle;
    handle_->installEventFilter(this);
}

void CoverWatch::SelectVisibility() {
#if QT_CONFIG(xcb)
    // Qt's xcb plugin does not ask for visibility events; they are added to its own mask.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11_ || !x11 || !window_->windowHandle())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window_->winId());
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id),
                                        nullptr),
        &std::free);
    if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_VISIBILITY_CHANGE))
        return;
    // Setting the mask replaces all that this client had selected on the window, so Qt's own bits
    // must be included or it would stop getting those events.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
#endif
}

bool CoverWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            Attach();
            // Calling winId() on a widget without a native window would create one, so
            // SelectVisibility waits until it exists.
            if (window_->testAttribute(Qt::WA_WState_Created))
                SelectVisibility();
            break;
        case QEvent::Hide:
            // The next showing starts afresh: being unexposed before its first frame must not
            // count as covered.
            exposedOnce_ = false;
            obscured_ = false;
            Update();
            break;
        case QEvent::WindowStateChange:
            Update();
            break;
        default:
            break;
        }
    } else if (watched == handle_ && event->type() == QEvent::Expose) {
        // Qt sends Expose both when exposure is gained and when it is lost, so the state has to be
        // asked for.
        if (handle_->isExposed())
            exposedOnce_ = true;
        Update();
    }
    return QObject::eventFilter(watched, event);
}

bool CoverWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#if QT_CONFIG(xcb)
    if (!x11_ || eventType != "xcb_generic_event_t" ||
        !window_->testAttribute(Qt::WA_WState_Created))
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    const auto id = static_cast<xcb_window_t>(window_->winId());
    // The top bit only marks events sent by another client, so it is masked off before comparing
    // types.
    switch (generic->response_type & ~0x80) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
        if (visibility->window == id) {
            // A partly hidden window counts as uncovered.
            obscured_ = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
            Update();
        }
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (static_cast<const xcb_unmap_notify_event_t*>(message)->window == id) {
            obscured_ = false;
            Update();
        }
        break;
    default:
        break;
    }
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
#endif
    return false;
}

void CoverWatch::Update() {
    // A minimized or hidden window is never reported as covered.
    const bool shown = window_->isVisible() && !window_->isMinimized();
    // Elsewhere than on X11 (where unexposed means unmapped), unexposed while shown, once it had
    // been exposed: the compositor shows none of it.
    const bool unexposed = !x11_ && handle_ && exposedOnce_ && !handle_->isExposed();
    const bool covered = shown && (obscured_ || unexposed);
    if (covered == covered_)
        return;
    // Stored before the signal, so that a slot calling Covered() gets the new value.
    covered_ = covered;
    Q_EMIT CoveredChanged(covered_);
}
