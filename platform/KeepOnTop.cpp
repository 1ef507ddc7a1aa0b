/*
 * Routes each stacking request for a top-level window to the backend that suits the session, which
 * is picked once and then kept for the life of the process. A window that is not visible gets Qt's
 * own stays-on-top flag instead, and a visible one is handed to the backend. Sessions without a
 * backend leave a visible window as it is, and for Wayland ones there is a text telling the user
 * how to pin it by hand. Child widgets are ignored throughout.
 */
#include "platform/KeepOnTop.h"

#include "platform/KeepOnTopBackends.h"
#if defined(QUENLO_STACKING_SWAY)
#include "platform/SwayIpc.h"
#endif

#include <QGuiApplication>
#include <QWidget>

namespace quenlo {

namespace {

// Gnome and OtherWayland have no stacking code here; they are kept apart so that KeepOnTopAdvice
// can choose its wording.
enum class Backend { X11, Windows, Sway, Kde, Gnome, OtherWayland, None };

// The order matters: the Sway and KWin probes must come before the general Wayland test, which
// accepts every Wayland session. With a probe compiled out, its session falls through to that test
// and the user gets advice instead.
Backend PickBackend() {
    const QString platform = QGuiApplication::platformName();
#if defined(QUENLO_STACKING_X11)
    if (platform == QLatin1String("xcb")) {
        return Backend::X11;
    }
#endif
#if defined(QUENLO_STACKING_WINDOWS)
    if (platform == QLatin1String("windows")) {
        return Backend::Windows;
    }
#endif
#if defined(QUENLO_STACKING_SWAY)
    if (platform.startsWith(QLatin1String("wayland")) && SwayIpc::Available()) {
        return Backend::Sway;
    }
#endif
#if defined(QUENLO_STACKING_KDE)
    if (platform.startsWith(QLatin1String("wayland")) && detail::KWinAvailable()) {
        return Backend::Kde;
    }
#endif
    if (platform.startsWith(QLatin1String("wayland"))) {
        // The variable is a colon-separated list, compared entry by entry: "ubuntu:GNOME" gives
        // Gnome, while "sway" gives OtherWayland.
        const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
        return desktop.split(QLatin1Char(':')).contains(QLatin1String("GNOME"), Qt::CaseInsensitive)
                   ? Backend::Gnome
                   : Backend::OtherWayland;
    }
    return Backend::None;
}

// The first call must come after the QGuiApplication is constructed. Before that the platform name
// is empty, and None would be kept for good.
Backend CurrentBackend() {
    static const Backend backend = PickBackend();
    return backend;
}

} // namespace

void KeepOnTop(QWidget& window) {
    if (!window.isWindow()) {
        return;
    }
    if (!window.isVisible()) {
        // Qt maps a stays-on-top window with that state already set. Changing the flags of a shown
        // window would hide it, so this path is for the first show only.
        if (!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        return;
    }
    switch (CurrentBackend()) {
#if defined(QUENLO_STACKING_X11)
    case Backend::X11:
        detail::KeepOnTopX11(window);
        break;
#endif
#if defined(QUENLO_STACKING_WINDOWS)
    case Backend::Windows:
        detail::KeepOnTopWindows(window);
        break;
#endif
#if defined(QUENLO_STACKING_SWAY)
    case Backend::Sway:
        detail::KeepOnTopSway(window);
        break;
#endif
#if defined(QUENLO_STACKING_KDE)
    case Backend::Kde:
        detail::KeepOnTopKde(window);
        break;
#endif
    // Nothing is reported to the caller here; KeepOnTopAdvice tells whether the user has to act.
    default:
        break;
    }
}

void ActivateWhenFirstShown(QWidget& window) {
    if (!window.isWindow()) {
        return;
    }
    switch (CurrentBackend()) {
#if defined(QUENLO_STACKING_X11)
    case Backend::X11:
        detail::ActivateWhenFirstShownX11(window);
        break;
#endif
    default:
        // Elsewhere the first show of a program's window activates it.
        break;
    }
}

// An empty string means there is nothing to tell the user, which includes None, where no backend
// was found either.
QString KeepOnTopAdvice() {
    switch (CurrentBackend()) {
    case Backend::Gnome:
        return QStringLiteral("Pin this window on top: title bar\nmenu, \"Always on Top\".");
    case Backend::OtherWayland:
        return QStringLiteral("Pin this window on top\nfrom its title bar menu.");
    default:
        return {};
    }
}

void HideFromTaskbar(QWidget& window) {
    if (!window.isWindow()) {
        return;
    }
    switch (CurrentBackend()) {
#if defined(QUENLO_STACKING_X11)
    case Backend::X11:
        detail::HideFromTaskbarX11(window);
        break;
#endif
#if defined(QUENLO_STACKING_WINDOWS)
    case Backend::Windows:
        detail::HideFromTaskbarWindows(window);
        break;
#endif
    default:
        break;
    }
}

} // namespace quenlo
