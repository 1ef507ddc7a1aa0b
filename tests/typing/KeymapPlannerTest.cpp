// The X11 planner against real XKB keymaps (compiled from the system's layout data, as setxkbmap would
// load them): every character it offers must come back as that character when its key, group and
// modifier keys are pressed on a fresh XKB state.
#include "typing/x11/KeymapPlanner.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace quenlo {
namespace {

struct Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    explicit Keymap(const char* layout) {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap() {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
};

// Presses the choice on a fresh state the way the X server would see it and reads the character back.
char32_t Press(xkb_keymap* keymap, const KeyChoice& c) {
    xkb_state* state = xkb_state_new(keymap);
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, c.group);
    for (std::uint32_t key : c.modifierKeys)
        xkb_state_update_key(state, key, XKB_KEY_DOWN);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, c.keycode);
    const char32_t cp = sym == XKB_KEY_Tab      ? U'\t'
                        : sym == XKB_KEY_Return ? U'\r'
                                                : xkb_state_key_get_utf32(state, c.keycode);
    xkb_state_unref(state);
    return cp;
}

const std::u32string kCorpus =
    U" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    U"\t\rÇÉÑçéñäöüÄÖÜß€µ²§°£¤ΩαЖжЁё漢😀";

struct LayoutCase {
    const char* layout;
    std::u32string onLayout;   // must each have a key
    std::u32string offLayout;  // must have none
    std::u32string needShift;  // typed with Shift alone
    std::u32string needLevel3; // typed with AltGr (Level3) alone
};

class Planner : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Planner, EveryChoiceTypesItsCharacter) {
    const LayoutCase& lc = GetParam();
    Keymap km(lc.layout);
    ASSERT_NE(km.keymap, nullptr) << "no XKB data for " << lc.layout;
    KeymapPlanner planner(km.keymap, 0, 0);
    EXPECT_FALSE(planner.SpareKeycodes().empty());
    for (char32_t cp : kCorpus) {
        const auto choice = planner.Find(cp);
        if (!choice)
            continue;
        EXPECT_EQ(Press(km.keymap, *choice), cp) << lc.layout << " U+" << std::hex << unsigned(cp);
        EXPECT_EQ(std::find(planner.SpareKeycodes().begin(), planner.SpareKeycodes().end(), choice->keycode),
                  planner.SpareKeycodes().end());
    }
    for (char32_t cp : lc.onLayout)
        EXPECT_TRUE(planner.Find(cp)) << lc.layout << " lacks U+" << std::hex << unsigned(cp);
    for (char32_t cp : lc.offLayout)
        EXPECT_FALSE(planner.Find(cp)) << lc.layout << " offers U+" << std::hex << unsigned(cp);
    for (char32_t cp : lc.needShift) {
        const auto c = planner.Find(cp);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->modifierKeys.size(), 1u) << lc.layout << " U+" << std::hex << unsigned(cp);
    }
    for (char32_t cp : lc.needLevel3) {
        const auto c = planner.Find(cp);
        ASSERT_TRUE(c) << lc.layout << " U+" << std::hex << unsigned(cp);
        EXPECT_EQ(c->modifierKeys.size(), 1u) << lc.layout << " U+" << std::hex << unsigned(cp);
        EXPECT_EQ(c->group, 0u);
    }
}

// de and fr put ^ ` ´ ~ on dead keys; the planner must find their plain forms elsewhere or not at all.
const std::u32string kAscii =
    U" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]_abcdefghijklmnopqrstuvwxyz{|}\t\r";

INSTANTIATE_TEST_SUITE_P(Layouts, Planner,
                         ::testing::Values(LayoutCase{"us", kAscii + U"^`~", U"ÇÉΩж😀", U"A!~{", U""},
                                           LayoutCase{"de", kAscii + U"äöüÄÖÜß€µ²§°", U"Çж😀", U"AÄ!\"§", U"@\\{|~"},
                                           LayoutCase{"fr", kAscii + U"çéàù€£¤µ²§°", U"ж😀", U"A1%", U"@#{["},
                                           LayoutCase{"ru,us", kAscii + U"ЖжЁё", U"ÇΩ😀", U"Ж", U""}),
                         [](const auto& info) {
                             std::string name = info.param.layout;
                             std::replace(name.begin(), name.end(), ',', '_');
                             return name;
                         });

TEST(Planner, PrefersTheCurrentGroupAndSwitchesOnlyWhenNeeded) {
    Keymap km("ru,us");
    KeymapPlanner inRussian(km.keymap, 0, 0);
    EXPECT_EQ(inRussian.Find(U'ж')->group, 0u);
    EXPECT_EQ(inRussian.Find(U'q')->group, 1u);
    EXPECT_EQ(inRussian.Find(U'1')->group, 0u);
    KeymapPlanner inEnglish(km.keymap, 0, 1);
    EXPECT_EQ(inEnglish.Find(U'q')->group, 1u);
    EXPECT_EQ(inEnglish.Find(U'ж')->group, 0u);
}

TEST(Planner, NeverChoosesADeadKey) {
    Keymap km("fr");
    KeymapPlanner planner(km.keymap, 0, 0);
    // fr's key right of P gives dead_circumflex; a plain ^ must come from another key or level.
    const auto caret = planner.Find(U'^');
    ASSERT_TRUE(caret);
    xkb_state* state = xkb_state_new(km.keymap);
    for (std::uint32_t key : caret->modifierKeys)
        xkb_state_update_key(state, key, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_key_get_one_sym(state, caret->keycode), XKB_KEY_asciicircum);
    xkb_state_unref(state);
}

} // namespace
} // namespace quenlo
