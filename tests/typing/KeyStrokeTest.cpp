// The keys and modifier keys that type a character on a keymap, with the locked modifiers the user left.
#include "typing/portal/KeyboardLayout.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {
namespace {

struct Keymap {
    explicit Keymap(const char* layout) {
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap() {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    std::uint32_t Mask(const char* modifier) const { return 1u << xkb_keymap_mod_get_index(keymap, modifier); }

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
};

// Caps Lock turns what Shift gives around for letters only: 'A' needs no Shift then, 'a' needs it, and
// digits and symbols keep their Shift.
TEST(KeyStroke, HonoursCapsLockForLettersOnly) {
    constexpr int shift = 42, altGr = 100;
    const struct {
        const char* layout;
        bool capsLocked;
        char32_t cp;
        KeyStroke stroke;
    } cases[] = {
        {"us", false, U'a', {30, {}}},     {"us", false, U'A', {30, {shift}}},
        {"us", true, U'A', {30, {}}},      {"us", true, U'a', {30, {shift}}},
        {"us", true, U'1', {2, {}}},       {"us", true, U'!', {2, {shift}}},
        {"de", true, U'\u00c4', {40, {}}}, {"de", true, U'\u00e4', {40, {shift}}},
        {"de", true, U'@', {16, {altGr}}}, {"de", false, U'Q', {16, {shift}}},
    };
    for (const auto& c : cases) {
        const Keymap keymap(c.layout);
        ASSERT_NE(keymap.keymap, nullptr) << c.layout;
        const std::uint32_t locked = c.capsLocked ? keymap.Mask(XKB_MOD_NAME_CAPS) : 0;
        const std::optional<KeyStroke> stroke = StrokeFor(keymap.keymap, 0, locked, c.cp);
        ASSERT_TRUE(stroke) << c.layout << " " << std::hex << unsigned(c.cp);
        EXPECT_EQ(stroke->key, c.stroke.key) << c.layout << " " << std::hex << unsigned(c.cp);
        EXPECT_EQ(stroke->modifiers, c.stroke.modifiers)
            << c.layout << (c.capsLocked ? " caps " : " ") << std::hex << unsigned(c.cp);
    }
}

} // namespace
} // namespace quenlo
