#pragma once
// A stand-in for the user's own keyboard on a headless compositor, which has no keyboard of its own: a
// virtual keyboard with the layout the user has (XKB_DEFAULT_LAYOUT, as sway gives its keyboards), whose
// keys and Caps Lock a test drives. It shows what the user's typing gives after a run of ours.

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace quenlo::test {

class WaylandUserKeyboard {
public:
    // layout: an XKB layout name such as "us", "de" or "fr".
    explicit WaylandUserKeyboard(const std::string& layout);
    ~WaylandUserKeyboard();
    WaylandUserKeyboard(const WaylandUserKeyboard&) = delete;
    WaylandUserKeyboard& operator=(const WaylandUserKeyboard&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    void LockCaps(bool on);
    // Presses and releases each key (evdev codes) once.
    void Type(const std::vector<std::uint32_t>& keys);
    // Types text (characters of the layout's first two levels) as a user would, Shift held where needed;
    // false when a character has no such key.
    bool TypeText(const std::string& utf8);
    // What the layout gives for these keys in the current lock state.
    std::string TextOf(const std::vector<std::uint32_t>& keys) const;

    // Key codes of the letter keys Q, W, Y and Z: they give different letters on us, de and fr.
    static std::vector<std::uint32_t> ProbeKeys() { return {16, 17, 21, 44}; }

    // Called by the registry listener.
    void OnGlobal(void* registry, std::uint32_t name, const char* interface);

private:
    void Sync();

    std::string error_;
    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::uint32_t capsMask_ = 0;
    std::uint32_t shiftMask_ = 0;
    bool capsOn_ = false;
    std::uint32_t time_ = 1;
};

} // namespace quenlo::test
