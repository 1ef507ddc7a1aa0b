#pragma once
// The user's keyboard layout as this program's own Wayland keyboard (wl_keyboard) sees it: the keymap
// the compositor gives it and the group active while the tool's window had the focus. The portal types a
// character only where the active group has its keysym on some key, at a level that Shift and AltGr
// reach; everything else it drops without a word, so the run checks the row against this first. Bound
// on Qt's own connection (on a queue of its own), since the compositor tells the active group only to
// the client that has the focus. Window's thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct xkb_keymap;

namespace quenlo {

// One character as keys of the active group: the modifier keys to hold, then the key; evdev codes.
struct KeyStroke {
    int key = 0;
    std::vector<int> modifiers;
    bool operator==(const KeyStroke&) const = default;
};

class KeyboardLayout {
public:
    // On the Qt application's Wayland connection; Known() stays false where there is none.
    KeyboardLayout();
    // On the given connection, for tests.
    explicit KeyboardLayout(wl_display* display);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // Takes in what the compositor has said since (keymap, active group); before the calls below.
    void Update();
    // Whether the compositor has told a keymap (the seat has a keyboard).
    bool Known() const;
    // The characters of chars that the active group cannot type, in their order.
    std::u32string Untypable(const std::u32string& chars) const;
    // The characters of chars that the active group types only with a modifier (Shift, AltGr, ...), or
    // not at all, in their order.
    std::u32string NeedModifiers(const std::u32string& chars) const;
    // How the active group types cp: its key at the lowest level that has it, and modifier keys of the
    // keymap that reach that level; none where the group lacks cp or no modifier keys reach it.
    std::optional<KeyStroke> Stroke(char32_t cp) const;
    // The active group's name ("English (US)"), empty when unknown.
    std::string GroupName() const;

    // Called by the listeners.
    struct State;

private:
    std::unique_ptr<State> state_;
};

// Stroke for a keymap, its active group and the locked modifiers (xkb masks), which it honours.
std::optional<KeyStroke> StrokeFor(xkb_keymap* keymap, std::uint32_t group, std::uint32_t locked, char32_t cp);

} // namespace quenlo
