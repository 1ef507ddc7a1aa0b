// The Wayland sender's keymaps, read back as a client reads them: compiled from the uploaded text by a
// context of its own, every character must come from its key with no modifier, Tab and Return from their
// usual keys, and characters only ever on the codes that a PC layout gives printable characters.
#include "typing/wayland/VirtualKeymap.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {
namespace {

using KeymapPtr = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

// The uploaded keymap as a Wayland client compiles it.
KeymapPtr AsClientSees(const VirtualKeymap& keymap) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    KeymapPtr out(xkb_keymap_new_from_string(context, keymap.text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS),
                  &xkb_keymap_unref);
    xkb_context_unref(context);
    return out;
}

void ExpectEveryCharacterOnItsOwnKey(const std::u32string& chars) {
    VirtualKeymapBuilder builder;
    std::string error;
    const std::optional<VirtualKeymap> keymap = builder.Build(chars, error);
    ASSERT_TRUE(keymap) << error;
    const KeymapPtr client = AsClientSees(*keymap);
    std::vector<std::uint32_t> keys = VirtualKeymapBuilder::CharacterKeys(); // each used once at most
    ASSERT_TRUE(client) << "the uploaded text does not compile on its own";
    xkb_state* state = xkb_state_new(client.get());
    for (char32_t cp : chars) {
        ASSERT_TRUE(keymap->Has(cp));
        const std::uint32_t code = keymap->key.at(cp) + 8;
        EXPECT_EQ(xkb_state_key_get_utf32(state, code), std::uint32_t(cp)) << "U+" << std::hex << unsigned(cp);
        EXPECT_EQ(xkb_keymap_num_levels_for_key(client.get(), code, 0), 1u) << "no modifier is ever needed";
        EXPECT_EQ(std::count(keys.begin(), keys.end(), keymap->key.at(cp)), 1) << "key " << keymap->key.at(cp);
        std::erase(keys, keymap->key.at(cp));
    }
    EXPECT_EQ(xkb_state_key_get_one_sym(state, keymap->tabKey + 8), xkb_keysym_t(XKB_KEY_Tab));
    EXPECT_EQ(xkb_state_key_get_one_sym(state, keymap->returnKey + 8), xkb_keysym_t(XKB_KEY_Return));
    EXPECT_EQ(keymap->tabKey, 15u);
    EXPECT_EQ(keymap->returnKey, 28u);
    xkb_state_unref(state);
}

TEST(VirtualKeymap, GivesEveryCharacterFromItsOwnKeyWithoutModifiers) {
    std::u32string ascii;
    for (char32_t c = U' '; c <= U'~'; ++c)
        ascii += c;
    const std::u32string cases[] = {
        ascii.substr(0, 48),
        ascii.substr(48),
        U"€£¥ ÄÖÜäöüßÆØÅçÿ\u00a0",             // Latin-1 and legacy keysyms, a no-break space
        U"αβγΩЖжЁё漢字テスト한국어",           // Greek, Cyrillic, CJK
        U"😀👍🏽🇩🇪🦄\U0010FFFD", // beyond U+FFFF, up to the last plane
        U"e\u0301\u2212\u2013\u201c\u201d",    // a combining mark, minus, dashes, quotes
        U"",                                   // Tab and Return only
    };
    for (const std::u32string& chars : cases)
        ExpectEveryCharacterOnItsOwnKey(chars);
}

TEST(VirtualKeymap, HoldsAsManyCharactersAsTheMainBlockHasPrintableKeys) {
    std::u32string many;
    for (char32_t cp = 0x4E00; many.size() < VirtualKeymapBuilder::kCapacity; ++cp)
        many += cp;
    ExpectEveryCharacterOnItsOwnKey(many);
    VirtualKeymapBuilder builder;
    std::string error;
    EXPECT_FALSE(builder.Build(many + U'x', error));
    EXPECT_NE(error.find("48"), std::string::npos) << error;
}

// The codes that characters go on are those that a PC keyboard has as printable keys: under the usual
// layouts each gives a printable character without modifiers, so every client (Chromium too) treats
// them as character keys. Tab and Return are not among them.
TEST(VirtualKeymap, PutsCharactersOnlyOnPrintableKeysOfTheMainBlock) {
    const std::vector<std::uint32_t>& keys = VirtualKeymapBuilder::CharacterKeys();
    EXPECT_EQ(keys.size(), VirtualKeymapBuilder::kCapacity);
    EXPECT_EQ(std::set<std::uint32_t>(keys.begin(), keys.end()).size(), keys.size());
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    ASSERT_TRUE(context);
    for (const char* layout : {"us", "de", "fr"}) {
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        const KeymapPtr pc(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
        ASSERT_TRUE(pc) << layout;
        xkb_state* state = xkb_state_new(pc.get());
        for (std::uint32_t key : keys) {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key + 8);
            const std::uint32_t cp = xkb_keysym_to_utf32(sym);
            EXPECT_TRUE(cp >= 0x20 || (sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek))
                << layout << ": key " << key << " gives keysym 0x" << std::hex << sym;
            EXPECT_NE(sym, xkb_keysym_t(XKB_KEY_Tab));
            EXPECT_NE(sym, xkb_keysym_t(XKB_KEY_Return));
        }
        xkb_state_unref(state);
    }
    xkb_context_unref(context);
}

TEST(VirtualKeymap, KeysymsStandForExactlyTheirCharacter) {
    EXPECT_EQ(VirtualKeymapBuilder::KeysymFor(U'a'), std::uint32_t(XKB_KEY_a));
    EXPECT_EQ(VirtualKeymapBuilder::KeysymFor(U'€'), std::uint32_t(XKB_KEY_EuroSign));
    EXPECT_EQ(VirtualKeymapBuilder::KeysymFor(U'😀'), 0x0101F600u);
    EXPECT_EQ(VirtualKeymapBuilder::KeysymFor(char32_t(0xD800)), 0u) << "a lone surrogate";
    EXPECT_EQ(VirtualKeymapBuilder::KeysymFor(char32_t(0x110000)), 0u);
}

TEST(VirtualKeymap, NewKeymapsHoldTheCellFirstThenWhatTheRunHasNotTypedYet) {
    struct Case {
        std::u32string need, run, done;
        std::size_t capacity;
        std::u32string expected;
    } cases[] = {
        {U"", U"abcdef", U"", 4, U"abcd"},           // a run's first keymap: its characters in order
        {U"xy", U"abxycd", U"ab", 4, U"xycd"},       // untyped ones before those already typed
        {U"xy", U"abxy", U"ab", 4, U"xyab"},         // then typed ones, as room allows
        {U"efgh", U"abcdefgh", U"abcd", 4, U"efgh"}, // the keys ahead fill it
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ChooseKeymapChars(c.need, c.run, c.done, c.capacity) == c.expected);
}

} // namespace
} // namespace quenlo
