#pragma once
// Renders a number through a parsed format code: picks the section by sign and condition, then lays
// the digits, date parts and literal text out as the spreadsheet shows them.

#include "cellformat/FormatCode.h"
#include "cellformat/NumberSymbols.h"

#include <string>

namespace quenlo {

// The text of a number under a parsed format; date1904 selects the 1904 date system. The code's decimal
// point and group separators come out as the symbols given; its literal text stays as it stands.
std::string FormatNumber(const ParsedFormat& format, double value, bool date1904, const NumberSymbols& symbols);

// The General rendering: up to 15 significant digits, scientific for very large or small numbers.
std::string GeneralNumberText(double value, const NumberSymbols& symbols);

// What a spreadsheet shows for a date or time it cannot show (negative, or after 9999-12-31).
inline constexpr const char* UnshowableDateText = "########";

} // namespace quenlo
