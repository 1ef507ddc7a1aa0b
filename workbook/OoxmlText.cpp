/*
 * Turns escaped text into plain UTF-8 and tells whether bytes are well-formed UTF-8. Decoding
 * copies the text while EscapeAt probes each position, joins surrogate halves and writes the
 * result through AppendUtf8. The UTF-8 check is independent of decoding and stops at the first bad
 * sequence. Nothing here keeps state between calls.
 */
#include "workbook/OoxmlText.h"

#include <cstdint>

namespace quenlo {

namespace {

// The UTF-16 code unit of an escape starting at text[at], or -1 when there is none there.
long EscapeAt(std::string_view text, std::size_t at) {
    // An escape takes seven characters. The length test comes first so that the indexes up to at +
    // 6 stay in range, also when at is already the end of the text.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
        return -1;
    }
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

} // namespace

void DecodeOoxmlEscapes(std::string& text) {
    // Text without "_x" can hold no escape and is left as it is, without a copy.
    std::size_t at = text.find("_x");
    if (at == std::string::npos) {
        return;
    }
    std::string out(text, 0, at);
    while (at < text.size()) {
        const long unit = EscapeAt(text, at);
        if (unit < 0) {
            // Moves on by one character only, so an escape right after a false start is still
            // found: "_x_x0041_" gives "_xA".
            out += text[at++];
            continue;
        }
        // Decoded output is not scanned again, so "_x005F_x0041_" becomes the literal text
        // "_x0041_".
        at += 7;
        std::uint32_t code = static_cast<std::uint32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = EscapeAt(text, at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<std::uint32_t>(low) - 0xDC00);
                at += 7;
            } else {
                // The position stays put, so whatever follows the lone half is decoded on its own
                // in the next turn.
                code = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    text = std::move(out);
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        std::uint32_t code = 0;
        // C0 and C1 could only begin overlong forms, and bytes from F5 up would lie beyond
        // U+10FFFF, so neither counts as a first byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads length - 1 bytes past p.
        if (end - p < length) {
            return false;
        }
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        p += length;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Picks the shortest form: U+20AC falls in the three-byte range and gives E2 82 AC. Surrogates are
// not checked for here; the decoder replaces them beforehand.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace quenlo
