// The Wayland sender's keymaps, read back as a client reads them: compiled from the uploaded text by a
// context of its own, every character must come from its key with no modifier, Tab and Return from their
// usual keys, and the keys stay below 256 as long as the characters fit there.
#include "typing/wayland/VirtualKeymap.h"

#include <gtest/gtest.h>
#include <memory>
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
    ASSERT_TRUE(client) << "the uploaded text does not compile on its own";
    xkb_state* state = xkb_state_new(client.get());
    for (char32_t cp : chars) {
        ASSERT_TRUE(keymap->Has(cp));
        const std::uint32_t code = keymap->key.at(cp) + 8;
        EXPECT_EQ(xkb_state_key_get_utf32(state, code), std::uint32_t(cp)) << "U+" << std::hex << unsigned(cp);
        EXPECT_EQ(xkb_keymap_num_levels_for_key(client.get(), code, 0), 1u) << "no modifier is ever needed";
        if (chars.size() <= VirtualKeymapBuilder::kCompactCapacity) {
            EXPECT_LT(code, 256u);
        }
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
        ascii,
        U"€£¥ ÄÖÜäöüßÆØÅçÿ\u00a0",             // Latin-1 and legacy keysyms, a no-break space
        U"αβγΩЖжЁё漢字テスト한국어",           // Greek, Cyrillic, CJK
        U"😀👍🏽🇩🇪🦄\U0010FFFD", // beyond U+FFFF, up to the last plane
        U"e\u0301\u2212\u2013\u201c\u201d",    // a combining mark, minus, dashes, quotes
        U"",                                   // Tab and Return only
    };
    for (const std::u32string& chars : cases)
        ExpectEveryCharacterOnItsOwnKey(chars);
}

TEST(VirtualKeymap, GoesOnAbove255WhenACellNeedsMoreCharacters) {
    std::u32string many;
    for (char32_t cp = 0x4E00; many.size() < 600; ++cp)
        many += cp;
    ExpectEveryCharacterOnItsOwnKey(many);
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
        {U"abcdef", U"abcdefgh", U"", 4, U"abcdef"}, // a cell is never split, whatever the room
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ChooseKeymapChars(c.need, c.run, c.done, c.capacity) == c.expected);
}

} // namespace
} // namespace quenlo
