#include "typing/wayland/KeySenderWayland.h"

#include <QGuiApplication>
#include <QWindow>

namespace quenlo {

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
    TrackFocus();
}

// The worker reads this between keys, so a window of ours that becomes active stops typing at once.
void KeySenderWayland::TrackFocus() {
    const QWindow* active = QGuiApplication::focusWindow();
    ownFocus_->window = active ? WindowId(active->winId()) : WindowId(0);
}

} // namespace quenlo
