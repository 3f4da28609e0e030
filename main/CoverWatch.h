#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Tells when a shown window lies wholly under other windows, as far as the platform says:
// X11's visibility events, or on Wayland the compositor no longer exposing it (no frame
// callbacks). Where the platform tells nothing, the window is never covered.
class CoverWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit CoverWatch(QWidget* window);

    bool Covered() const { return covered_; }

Q_SIGNALS:
    void CoveredChanged(bool covered);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Attach();
    void SelectVisibility();
    void Update();

    QWidget* window_;
    const bool x11_;
    QPointer<QWindow> handle_;
    // The X server said the window is fully obscured; cleared when it is unmapped.
    bool obscured_ = false;
    // Exposed at least once since it was shown: before its first frame a window is unexposed.
    bool exposedOnce_ = false;
    bool covered_ = false;
};
