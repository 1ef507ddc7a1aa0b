/*
 * Hands the queued sender a factory for X11 drivers, after filling in the application's own
 * connection once, so each driver made later starts from the same options.
 */
#include "typing/x11/KeySenderX11.h"

#include <QGuiApplication>

namespace quenlo {

namespace {

xcb_connection_t* ApplicationConnection() {
    // Null without a Qt application or off X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

KeyDriverX11Options WithWindowConnection(KeyDriverX11Options options) {
    if (!options.windowConnection)
        options.windowConnection = ApplicationConnection();
    return options;
}

} // namespace

KeySenderX11::KeySenderX11(QObject* parent, KeyDriverX11Options options)
    : KeySenderQueued(
          QStringLiteral("x11"),
          [options = WithWindowConnection(options)] { return std::make_unique<KeyDriverX11>(options); }, parent) {}

} // namespace quenlo
