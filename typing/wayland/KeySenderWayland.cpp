/*
 * Keeps one shared record of which of this program's windows is active. The constructor gives the
 * same OwnFocus to the driver factory and to this object. Qt's focus and application-state signals
 * then run TrackFocus, which overwrites the window id held there, with 0 when none is active.
 */
#include "typing/wayland/KeySenderWayland.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <qpa/qplatformwindow.h>

namespace quenlo {

// The OwnFocus is made here, ahead of the delegated call, because the base class is constructed
// before ownFocus_ and its factory already captures the pointer.
KeySenderWayland::KeySenderWayland(QObject* parent, KeyDriverWaylandOptions options)
    : KeySenderWayland(std::make_shared<OwnFocus>(), parent, options) {}

KeySenderWayland::KeySenderWayland(std::shared_ptr<OwnFocus> ownFocus, QObject* parent, KeyDriverWaylandOptions options)
    : KeySenderQueued(
          QStringLiteral("wayland"),
          [ownFocus, options] { return std::make_unique<KeyDriverWayland>(ownFocus, options); }, parent),
      ownFocus_(std::move(ownFocus)) {
    if (!qGuiApp)
        return;
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &KeySenderWayland::TrackFocus);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &KeySenderWayland::TrackFocus);
    // The signals report only later changes, so a window that is already active has to be recorded
    // now.
    TrackFocus();
}

WindowId ActiveOwnWindow() {
    const auto active = [](const QWindow* window) {
        return window && window->handle() && window->handle()->isActive();
    };
    // winId() would create a native window where none exists, so it is asked only of windows that
    // already have a platform handle.
    if (QWindow* focus = QGuiApplication::focusWindow(); active(focus))
        return WindowId(focus->winId());
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), active);
    return found != windows.end() ? WindowId((*found)->winId()) : WindowId(0);
}

// The worker reads this between keys, so a window of ours that becomes active stops typing at once.
void KeySenderWayland::TrackFocus() {
    ownFocus_->window = ActiveOwnWindow();
}

} // namespace quenlo
