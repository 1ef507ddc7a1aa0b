#pragma once
// One step of typing: a character given as a Unicode code point, or the Tab or Return key. This header is
// free of Qt so that the platform backends that do not link Qt can share it.

#include <cstdint>
#include <string>
#include <vector>

namespace quenlo {

struct KeyAction {
    enum class Kind : std::uint8_t { Character, Tab, Return };
    Kind kind = Kind::Character;
    char32_t codePoint = 0; // only for Kind::Character

    static KeyAction Char(char32_t cp) { return {Kind::Character, cp}; }
    static KeyAction TabKey() { return {Kind::Tab, 0}; }
    static KeyAction ReturnKey() { return {Kind::Return, 0}; }
    friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

using KeyActions = std::vector<KeyAction>;

// A top-level window of the desktop (an X11 client window, a Windows HWND); 0 for none.
using WindowId = std::uint64_t;

// True for a code point that can stand for a typed character: not a control character, not a surrogate,
// not beyond U+10FFFF.
inline bool IsTypableCodePoint(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
        return false;
    if (cp >= 0xd800 && cp <= 0xdfff)
        return false;
    return cp <= 0x10ffff;
}

// The distinct characters of the actions, in order of first appearance.
inline std::u32string DistinctCharacters(const KeyActions& actions) {
    std::u32string out;
    for (const KeyAction& a : actions) {
        if (a.kind == KeyAction::Kind::Character && out.find(a.codePoint) == std::u32string::npos)
            out += a.codePoint;
    }
    return out;
}

} // namespace quenlo
