/*
 * Builds a table from character to key press once, in the constructor, and answers lookups from it
 * afterwards. Single-symbol levels are tried in each group: the level's modifier masks are turned
 * into keys to hold, the result is checked on a simulated keyboard state, and the cheapest choice
 * for a character is kept. Another keymap, other locked modifiers or another current group
 * therefore need a new planner.
 */
#include "typing/x11/KeymapPlanner.h"

#include <algorithm>
#include <bit>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace quenlo {

namespace {

bool IsKeypad(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

// The code point a keysym types, or 0 for keysyms that type nothing by themselves (dead keys, functions).
char32_t CodePointOf(xkb_keysym_t sym) {
    // Keypad keysyms convert to characters too, so they must be turned away before the conversion:
    // KP_1 would otherwise offer itself for the digit 1.
    if (IsKeypad(sym))
        return 0;
    if (sym == XKB_KEY_Tab)
        return U'\t';
    if (sym == XKB_KEY_Return)
        return U'\r';
    const char32_t cp = xkb_keysym_to_utf32(sym);
    // Drops control characters, such as the 0x08 of BackSpace, and the 0 that dead keys convert
    // to.
    return cp >= 0x20 ? cp : 0;
}

} // namespace

KeymapPlanner::KeymapPlanner(xkb_keymap* keymap, xkb_mod_mask_t lockedMods, xkb_layout_index_t currentGroup)
    : keymap_(xkb_keymap_ref(keymap)), state_(xkb_state_new(keymap)), lockedMods_(lockedMods),
      currentGroup_(currentGroup), groupCount_(xkb_keymap_num_layouts(keymap)) {
    // Must run before IndexGroup, which rejects a mask when modifierKey_ has no key for one of its
    // bits.
    IndexModifierKeys();
    for (xkb_layout_index_t g = 0; g < groupCount_; ++g)
        IndexGroup(g);
    for (xkb_keycode_t kc = std::max<xkb_keycode_t>(8, xkb_keymap_min_keycode(keymap));
         kc <= std::min<xkb_keycode_t>(255, xkb_keymap_max_keycode(keymap)); ++kc) {
        if (xkb_keymap_num_layouts_for_key(keymap, kc) == 0)
            spare_.push_back(kc);
    }
}

KeymapPlanner::~KeymapPlanner() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
}

// A modifier is usable when some key sets exactly it: Shift, Level3 (AltGr), Level5.
void KeymapPlanner::IndexModifierKeys() {
    const xkb_keysym_t wanted[] = {XKB_KEY_Shift_L, XKB_KEY_Shift_R, XKB_KEY_ISO_Level3_Shift,
                                   XKB_KEY_ISO_Level5_Shift};
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= xkb_keymap_max_keycode(keymap_); ++kc) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, 0, &syms) != 1)
            continue;
        if (std::find(std::begin(wanted), std::end(wanted), syms[0]) == std::end(wanted))
            continue;
        // A fresh state for each key, so that a modifier pressed for an earlier key cannot show up
        // in this key's mask.
        xkb_state* probe = xkb_state_new(keymap_);
        xkb_state_update_key(probe, kc, XKB_KEY_DOWN);
        const xkb_mod_mask_t mods = xkb_state_serialize_mods(probe, XKB_STATE_MODS_DEPRESSED);
        xkb_state_unref(probe);
        // The lowest keycode wins when two keys set the same bit, as the two Shift keys do.
        if (std::popcount(mods) == 1 && !modifierKey_.contains(mods))
            modifierKey_[mods] = kc;
    }
}

void KeymapPlanner::IndexGroup(xkb_layout_index_t group) {
    xkb_state* inGroup = xkb_state_new(keymap_);
    xkb_state_update_mask(inGroup, 0, 0, lockedMods_, 0, 0, group);
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= xkb_keymap_max_keycode(keymap_); ++kc) {
        if (xkb_keymap_num_layouts_for_key(keymap_, kc) == 0)
            continue;
        // The key's own layout in this group (keys with fewer layouts wrap or clamp).
        const xkb_layout_index_t layout = xkb_state_key_get_layout(inGroup, kc);
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, kc, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap_, kc, layout, level, &syms) != 1)
                continue;
            const char32_t cp = CodePointOf(syms[0]);
            if (cp == 0)
                continue;
            xkb_mod_mask_t masks[16];
            const size_t n = xkb_keymap_key_get_mods_for_level(keymap_, kc, layout, level, masks, 16);
            for (size_t i = 0; i < n; ++i) {
                KeyChoice choice{kc, group, masks[i], {}};
                bool pressable = true;
                // Takes the lowest set bit each round: mask 0x81 looks up 0x01, then 0x80. One bit
                // without a key rejects the whole mask; mask 0 needs no keys and passes.
                for (xkb_mod_mask_t rest = masks[i]; rest != 0 && pressable; rest &= rest - 1) {
                    const auto key = modifierKey_.find(rest & -rest);
                    pressable = key != modifierKey_.end();
                    if (pressable)
                        choice.modifierKeys.push_back(key->second);
                }
                // The locked modifiers can shift the key to another level than the mask alone
                // would, so only a translation with them included counts.
                if (pressable && Verify(kc, group, masks[i], cp))
                    Consider(cp, std::move(choice));
            }
        }
    }
    xkb_state_unref(inGroup);
}

// Fewest changes first: no group switch, then fewest modifiers, then the lower keycode.
int KeymapPlanner::Cost(const KeyChoice& c) const {
    // A 32-bit mask adds at most 320, so a group switch outweighs any modifiers: two modifiers in
    // the current group cost 20, a plain key in another group 1000.
    return (c.group != currentGroup_ ? 1000 : 0) + 10 * std::popcount(c.mods);
}

void KeymapPlanner::Consider(char32_t cp, KeyChoice choice) {
    auto it = best_.find(cp);
    // Strictly less, so on equal cost the choice found first stays; keycodes are walked upwards.
    if (it == best_.end() || Cost(choice) < Cost(it->second))
        best_[cp] = std::move(choice);
}

bool KeymapPlanner::Verify(std::uint32_t keycode, std::uint32_t group, xkb_mod_mask_t mods, char32_t cp) const {
    xkb_state_update_mask(state_, mods, 0, lockedMods_, 0, 0, group);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
    const bool ok = sym != XKB_KEY_NoSymbol && CodePointOf(sym) == cp &&
                    (cp < 0x20 || xkb_state_key_get_utf32(state_, keycode) == cp);
    xkb_state_update_mask(state_, 0, 0, lockedMods_, 0, 0, currentGroup_);
    return ok;
}

std::optional<KeyChoice> KeymapPlanner::Find(char32_t cp) const {
    const auto it = best_.find(cp);
    if (it == best_.end())
        return std::nullopt;
    return it->second;
}

} // namespace quenlo
