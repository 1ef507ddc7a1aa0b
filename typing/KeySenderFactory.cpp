/*
 * Turns a requested kind into a concrete sender: Auto is first resolved through the Qt platform
 * name, then a switch builds the backend or, where it was not compiled in, a sender that only
 * reports why. The Wayland kind also probes at run time and may try a second backend before it
 * falls back. Every path returns a sender, so callers learn of missing support from Available and
 * not from a null pointer.
 */
#include "typing/KeySenderFactory.h"

#include "typing/KeySenderNull.h"
#include "typing/KeySenderRecording.h"

#include <QGuiApplication>

#if defined(QUENLO_HAVE_X11)
#include "typing/x11/KeySenderX11.h"
#endif
#if defined(QUENLO_HAVE_WAYLAND)
#include "typing/wayland/KeySenderWayland.h"
#endif
#if defined(QUENLO_HAVE_PORTAL)
#include "typing/portal/KeySenderPortal.h"
#include "typing/portal/PortalSession.h"
#endif
#if defined(_WIN32)
#include "typing/windows/KeySenderWindows.h"
#endif

namespace quenlo {

namespace {

KeySenderKind KindForPlatform(const QString& platform) {
    if (platform == QLatin1String("xcb"))
        return KeySenderKind::X11;
    if (platform == QLatin1String("windows"))
        return KeySenderKind::Windows;
    // A prefix match, so that variants such as "wayland-egl" count too.
    if (platform.startsWith(QLatin1String("wayland")))
        return KeySenderKind::Wayland;
    return KeySenderKind::None;
}

std::unique_ptr<KeySender> Unsupported(const QString& platform, QObject* parent) {
    return std::make_unique<KeySenderNull>(
        QStringLiteral("Typing into other applications is not supported on this desktop (platform \"%1\").")
            .arg(platform),
        parent);
}

#if defined(QUENLO_HAVE_WAYLAND)
// The Wayland sender where the compositor offers a virtual keyboard; else the portal's where the session
// bus offers the RemoteDesktop portal (GNOME, KDE); else a sender that types nothing and names the
// compositor.
std::unique_ptr<KeySender> Wayland(QObject* parent) {
    auto sender = std::make_unique<KeySenderWayland>(parent);
    // Kept in a variable because its message becomes the fallback's reason; a rejected sender is
    // destroyed on return, which also takes it off parent's children.
    const KeyResult available = sender->Available();
    if (available)
        return sender;
#if defined(QUENLO_HAVE_PORTAL)
    if (PortalSession::Version() > 0)
        return std::make_unique<KeySenderPortal>(parent);
#endif
    return std::make_unique<KeySenderNull>(available.message, parent);
}
#endif

} // namespace

std::unique_ptr<KeySender> CreateKeySender(KeySenderKind kind, QObject* parent) {
    const QString platform = QGuiApplication::platformName();
    if (kind == KeySenderKind::Auto)
        kind = KindForPlatform(platform);
    switch (kind) {
    case KeySenderKind::Recording:
        return std::make_unique<KeySenderRecording>(parent);
    case KeySenderKind::X11:
#if defined(QUENLO_HAVE_X11)
        return std::make_unique<KeySenderX11>(parent);
#else
        // Names the platform the kind stands for, since a forced kind may differ from the one
        // running.
        return Unsupported(QStringLiteral("xcb"), parent);
#endif
    case KeySenderKind::Wayland:
#if defined(QUENLO_HAVE_WAYLAND)
        return Wayland(parent);
#else
        return Unsupported(QStringLiteral("wayland"), parent);
#endif
    case KeySenderKind::Windows:
#if defined(_WIN32)
        return std::make_unique<KeySenderWindows>(parent);
#else
        return Unsupported(QStringLiteral("windows"), parent);
#endif
    // Auto was replaced above, so only None gets here, for example from platform "offscreen".
    case KeySenderKind::Auto:
    case KeySenderKind::None:
        break;
    }
    return Unsupported(platform.isEmpty() ? QStringLiteral("unknown") : platform, parent);
}

} // namespace quenlo
