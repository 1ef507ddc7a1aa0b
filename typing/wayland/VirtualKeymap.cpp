#include "typing/wayland/VirtualKeymap.h"

#include "typing/KeyAction.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {

namespace {

// XKB key codes are evdev codes plus 8. Tab and Return keep the codes of their usual keys.
constexpr std::uint32_t kXkbOffset = 8;
constexpr std::uint32_t kTabCode = 23;
constexpr std::uint32_t kReturnCode = 36;

// The printable keys of the main block as evdev codes, the rows from top to bottom: ` 1-0 - =, Q-P [ ] \,
// A-L ; ', Z-M , . /, and the key between left Shift and Z.
std::vector<std::uint32_t> MainBlockKeys() {
    std::vector<std::uint32_t> keys{41};
    auto range = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t k = first; k <= last; ++k)
            keys.push_back(k);
    };
    range(2, 13);
    range(16, 27);
    keys.push_back(43);
    range(30, 40);
    range(44, 53);
    keys.push_back(86);
    return keys;
}

std::string KeysymName(std::uint32_t keysym) {
    char name[64];
    xkb_keysym_get_name(keysym, name, sizeof name);
    return name;
}

std::string CodePointText(char32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(cp));
    return text;
}

// The keymap's source: our key codes and one symbol per key. Every key has one level and no key sets a
// modifier, so the keymap needs a single type and no interpretations; that keeps it small, which matters
// because the compositor and every client compile it anew at each swap.
std::string KeymapSource(const std::u32string& chars, std::unordered_map<char32_t, std::uint32_t>& codes) {
    std::string keycodes, symbols;
    auto key = VirtualKeymapBuilder::CharacterKeys().begin();
    for (char32_t cp : chars) {
        const std::uint32_t code = *key++ + kXkbOffset;
        const std::string name = "<Q" + std::to_string(code) + ">";
        keycodes += "    " + name + " = " + std::to_string(code) + ";\n";
        symbols += "    key " + name + " { [ " + KeysymName(VirtualKeymapBuilder::KeysymFor(cp)) + " ] };\n";
        codes[cp] = code;
    }
    return "xkb_keymap {\n"
           "  xkb_keycodes \"quenlo\" {\n    minimum = 8;\n    maximum = 255;\n    <TAB> = " +
           std::to_string(kTabCode) + ";\n    <RTRN> = " + std::to_string(kReturnCode) + ";\n" + keycodes +
           "  };\n"
           "  xkb_types \"quenlo\" {\n    type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n  };\n"
           "  xkb_compatibility \"quenlo\" { };\n"
           "  xkb_symbols \"quenlo\" {\n    key <TAB> { [ Tab ] };\n    key <RTRN> { [ Return ] };\n" +
           symbols +
           "  };\n"
           "};\n";
}

} // namespace

VirtualKeymapBuilder::VirtualKeymapBuilder() : context_(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)) {}

VirtualKeymapBuilder::~VirtualKeymapBuilder() {
    if (context_)
        xkb_context_unref(context_);
}

std::uint32_t VirtualKeymapBuilder::KeysymFor(char32_t cp) {
    if (!IsTypableCodePoint(cp))
        return 0;
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(cp);
    if (keysym != XKB_KEY_NoSymbol && xkb_keysym_to_utf32(keysym) == cp)
        return keysym;
    // A direct Unicode keysym, for characters whose legacy keysym reads back as another character.
    const xkb_keysym_t direct = 0x01000000u | cp;
    if (cp >= 0x100 && cp <= 0x10ffff && xkb_keysym_to_utf32(direct) == cp)
        return direct;
    return 0;
}

const std::vector<std::uint32_t>& VirtualKeymapBuilder::CharacterKeys() {
    static const std::vector<std::uint32_t> keys = MainBlockKeys();
    return keys;
}

std::optional<VirtualKeymap> VirtualKeymapBuilder::Build(const std::u32string& chars, std::string& error) {
    if (!context_) {
        error = "The keyboard library (xkbcommon) could not be set up.";
        return std::nullopt;
    }
    if (chars.size() > CharacterKeys().size()) {
        error = "A keymap for typing holds " + std::to_string(CharacterKeys().size()) + " characters, not " +
                std::to_string(chars.size()) + ".";
        return std::nullopt;
    }
    for (char32_t cp : chars) {
        if (KeysymFor(cp) == 0) {
            error = "No keysym stands for the character " + CodePointText(cp) + ".";
            return std::nullopt;
        }
    }
    VirtualKeymap out;
    std::unordered_map<char32_t, std::uint32_t> codes;
    const std::string source = KeymapSource(chars, codes);
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(context_, source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        error = "The keymap for typing could not be compiled.";
        return std::nullopt;
    }
    xkb_state* state = xkb_state_new(keymap);
    for (const auto& [cp, code] : codes) {
        if (!state || xkb_state_key_get_utf32(state, code) != cp) {
            error = "The keymap for typing does not give back the character " + CodePointText(cp) + ".";
            break;
        }
        out.key[cp] = code - kXkbOffset;
    }
    if (state)
        xkb_state_unref(state);
    if (error.empty()) {
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text)
            out.text = text;
        std::free(text);
        if (out.text.empty())
            error = "The keymap for typing could not be written out.";
    }
    xkb_keymap_unref(keymap);
    if (!error.empty())
        return std::nullopt;
    out.tabKey = kTabCode - kXkbOffset;
    out.returnKey = kReturnCode - kXkbOffset;
    return out;
}

std::u32string ChooseKeymapChars(const std::u32string& need, const std::u32string& run, const std::u32string& done,
                                 std::size_t capacity) {
    std::u32string out = need;
    auto add = [&](bool typedBefore) {
        for (char32_t cp : run) {
            if (out.size() >= capacity)
                return;
            const bool typed = done.find(cp) != std::u32string::npos;
            if (typed == typedBefore && out.find(cp) == std::u32string::npos)
                out += cp;
        }
    };
    add(false);
    add(true);
    return out;
}

} // namespace quenlo
