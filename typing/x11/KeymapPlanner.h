#pragma once
// Plans how to type characters on an XKB keymap: for each character the key, group and modifiers of a
// level that gives it, each choice checked by translating it back through an XKB state. Dead keys,
// keypad keys and levels that need modifiers other than Shift, Level3 or Level5 are never chosen. Also
// lists the keycodes without symbols (spare keycodes) and which key sets each usable modifier. Knows
// nothing about the X server; KeyDriverX11 feeds it the server's keymap.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {

struct KeyChoice {
    std::uint32_t keycode = 0;
    std::uint32_t group = 0;
    std::uint32_t mods = 0;                  // modifier mask to hold while the key is pressed
    std::vector<std::uint32_t> modifierKeys; // keys to press for mods, in order
};

class KeymapPlanner {
public:
    // lockedMods: the modifiers that stay locked while typing (Num Lock, say; never Caps Lock, which the
    // driver releases). currentGroup: the group in effect, preferred so that no group switch is needed.
    KeymapPlanner(xkb_keymap* keymap, xkb_mod_mask_t lockedMods, xkb_layout_index_t currentGroup);
    ~KeymapPlanner();
    KeymapPlanner(const KeymapPlanner&) = delete;
    KeymapPlanner& operator=(const KeymapPlanner&) = delete;

    // The best key for cp (U+0009 is Tab, U+000D Return), or none when no key of the layout gives it.
    std::optional<KeyChoice> Find(char32_t cp) const;
    // Whether pressing keycode in group with mods gives cp.
    bool Verify(std::uint32_t keycode, std::uint32_t group, xkb_mod_mask_t mods, char32_t cp) const;
    // Keycodes (8..255) that have no symbols in any group.
    const std::vector<std::uint32_t>& SpareKeycodes() const { return spare_; }
    std::uint32_t GroupCount() const { return groupCount_; }

private:
    void IndexModifierKeys();
    void IndexGroup(xkb_layout_index_t group);
    void Consider(char32_t cp, KeyChoice choice);
    int Cost(const KeyChoice& c) const;

    xkb_keymap* keymap_;
    xkb_state* state_;
    xkb_mod_mask_t lockedMods_;
    xkb_layout_index_t currentGroup_;
    std::uint32_t groupCount_ = 0;
    std::unordered_map<xkb_mod_mask_t, std::uint32_t> modifierKey_; // single mod bit -> key
    std::unordered_map<char32_t, KeyChoice> best_;
    std::vector<std::uint32_t> spare_;
};

} // namespace quenlo
