#pragma once
// Text as spreadsheet files store it: the _xHHHH_ escapes that Office uses for characters XML cannot hold
// (control characters, lone line ends), and the UTF-8 check that every text passes before it is kept.

#include <string>
#include <string_view>

namespace quenlo {

// Decodes every _xHHHH_ escape in place (_x005F_ is the underscore itself). Escaped surrogate pairs join
// into one character; a lone surrogate becomes U+FFFD.
void DecodeOoxmlEscapes(std::string& text);

bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of code point c (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The value of a hexadecimal digit, or -1 for any other character.
int HexDigit(char c);

} // namespace quenlo
