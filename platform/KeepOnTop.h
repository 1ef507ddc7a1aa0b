#pragma once
// Window stacking for the tool's one window: keep it above all other windows, and keep its button off
// the taskbar. Neither operation ever activates the window or moves the keyboard focus, so keys being
// typed into another application are never diverted; only the first show asks for activation.
// Failures go unreported: KeepOnTop runs again every second, and a missing taskbar hint only costs a
// taskbar button.
//
// The backend (X11, Windows, sway's IPC on Wayland, or a no-op elsewhere, e.g. offscreen or other
// Wayland compositors, which give a client no means to stay on top) is picked from the Qt platform the
// application runs on.

#include <QString>

class QWidget;

namespace quenlo {

// Puts window above all normal windows and at the front of the stays-on-top ones; never activates it.
// Before the first show it only marks the window stays-on-top, so it is mapped on top from its first
// frame. A minimized window stays minimized.
void KeepOnTop(QWidget& window);

// Asks the window manager to make window active once it is mapped, as a launcher would for a window it
// has just started. For the first show only: some window managers (openbox) never focus a new window
// that has no taskbar button on their own.
void ActivateWhenFirstShown(QWidget& window);

// Where the desktop gives the program no means to keep its window on top (Wayland compositors other than
// sway), how the user can pin it, for the window to say once; empty elsewhere.
QString KeepOnTopAdvice();

// Gives window no taskbar button. Call before the first show; it also works on a shown window.
void HideFromTaskbar(QWidget& window);

} // namespace quenlo
