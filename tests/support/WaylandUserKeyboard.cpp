/*
 * Acts as the user's own keyboard on a Wayland compositor: it compiles an XKB keymap for a layout,
 * uploads it to a virtual keyboard device and sends key events from that device. The constructor
 * does the whole setup, with OnGlobal filling in the seat and manager during its roundtrip; when
 * it stops early there is no keyboard, and the typing calls do nothing. Key numbers passed in are
 * evdev codes, 8 below the keymap's XKB keycodes. capsOn_ records the lock, is resent with the
 * modifiers, and lets TextOf work out the text without sending anything.
 */
#include "WaylandUserKeyboard.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace quenlo::test {

namespace {

void HandleGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    static_cast<WaylandUserKeyboard*>(data)->OnGlobal(registry, name, interface);
}

void HandleGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kListener = {HandleGlobal, HandleGlobalRemove};

} // namespace

WaylandUserKeyboard::WaylandUserKeyboard(const std::string& layout) {
    // Without environment names, the XKB_DEFAULT_ variables of the test machine cannot change the
    // layout asked for.
    context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
    keymap_ = context_ ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    display_ = wl_display_connect(nullptr);
    if (!keymap_ || !display_) {
        error_ = !keymap_ ? "no keymap for layout " + layout : "no Wayland display";
        return;
    }
    // A modifier's index becomes its bit: index 1 gives mask 2, the form that both the modifiers
    // request and xkb_state_update_mask take.
    capsMask_ = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CAPS);
    shiftMask_ = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kListener, this);
    // Globals are announced as events. The roundtrip returns after OnGlobal has seen them, so both
    // pointers can be tested right away.
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    if (!seat_ || !manager_) {
        error_ = "the compositor offers no seat or no virtual keyboard";
        return;
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("user-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size))
        error_ = "cannot write the keymap";
    else
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
    // The request duplicated the descriptor when it was queued, so ours can be closed before Sync
    // sends anything.
    if (fd >= 0)
        close(fd);
    std::free(text);
    Sync();
}

WaylandUserKeyboard::~WaylandUserKeyboard() {
    if (keyboard_)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_)
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (display_) {
        // The destroy requests above are only queued; this gets them to the compositor before the
        // connection closes.
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (context_)
        xkb_context_unref(context_);
}

void WaylandUserKeyboard::OnGlobal(void* registry, std::uint32_t name, const char* interface) {
    auto* r = static_cast<wl_registry*>(registry);
    if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0)
        seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
    else if (!manager_ && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void WaylandUserKeyboard::LockCaps(bool on) {
    if (!keyboard_)
        return;
    capsOn_ = on;
    // The numbers are the depressed, latched and locked modifiers and the group: Caps Lock is set
    // as a state, with no key event.
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, on ? capsMask_ : 0, 0);
    Sync();
}

void WaylandUserKeyboard::Type(const std::vector<std::uint32_t>& keys) {
    if (!keyboard_)
        return;
    // A key of this keyboard makes it the seat's keyboard again, as the user's typing does.
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, capsOn_ ? capsMask_ : 0, 0);
    for (std::uint32_t key : keys) {
        zwp_virtual_keyboard_v1_key(keyboard_, time_++, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard_, time_++, key, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    Sync();
}

bool WaylandUserKeyboard::TypeText(const std::string& utf8) {
    if (!keyboard_)
        return false;
    xkb_state* state = xkb_state_new(keymap_);
    // Goes byte by byte, so the text has to be ASCII. A character without a key ends the call with
    // false, after those before it have been typed.
    for (char c : utf8) {
        std::uint32_t found = 0, mods = 0;
        // Each key is tried bare, then with Shift. On the us layout 'a' is found at keycode 38 and
        // sent as 30; 'A' is the same key with shiftMask_.
        for (std::uint32_t key = 8; key < 256 && !found; ++key) {
            for (std::uint32_t m : {0u, shiftMask_}) {
                xkb_state_update_mask(state, m, 0, 0, 0, 0, 0);
                if (xkb_state_key_get_utf32(state, key) == std::uint32_t(static_cast<unsigned char>(c))) {
                    found = key;
                    mods = m;
                    break;
                }
            }
        }
        if (!found) {
            xkb_state_unref(state);
            return false;
        }
        zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, capsOn_ ? capsMask_ : 0, 0);
        zwp_virtual_keyboard_v1_key(keyboard_, time_++, found - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard_, time_++, found - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, capsOn_ ? capsMask_ : 0, 0);
        Sync();
    }
    xkb_state_unref(state);
    return true;
}

std::string WaylandUserKeyboard::TextOf(const std::vector<std::uint32_t>& keys) const {
    if (!keymap_)
        return {};
    xkb_state* state = xkb_state_new(keymap_);
    xkb_state_update_mask(state, 0, 0, capsOn_ ? capsMask_ : 0, 0, 0, 0);
    std::string out;
    for (std::uint32_t key : keys) {
        char text[16];
        // Each key is translated by itself, under Caps Lock at most: on us, key 30 gives "a", or
        // "A" while capsOn_ is set. A key without text adds an empty string.
        xkb_state_key_get_utf8(state, key + 8, text, sizeof text);
        out += text;
    }
    xkb_state_unref(state);
    return out;
}

// Returns once the compositor has handled every request made so far, so a caller can look at the
// effect on its side next.
void WaylandUserKeyboard::Sync() {
    if (display_)
        wl_display_roundtrip(display_);
}

} // namespace quenlo::test
