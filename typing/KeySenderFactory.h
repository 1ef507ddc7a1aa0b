#pragma once
// Picks the keystroke sender for the desktop the program runs on.

#include "typing/KeySender.h"

#include <memory>

namespace quenlo {

enum class KeySenderKind { Auto, X11, Wayland, Windows, Recording, None };

// Auto chooses by QGuiApplication::platformName() ("xcb" gives X11, "wayland" Wayland where the compositor
// offers a virtual keyboard, "windows" Windows) and falls back to a sender that types nothing and says
// why; the other kinds force a backend (for tests). A backend not built into this program also falls back.
std::unique_ptr<KeySender> CreateKeySender(KeySenderKind kind = KeySenderKind::Auto, QObject* parent = nullptr);

} // namespace quenlo
