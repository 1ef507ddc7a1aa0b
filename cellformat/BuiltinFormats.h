#pragma once
// The format codes behind the built-in number format ids of a workbook (0-49 and the East Asian and
// Thai ids that map onto them), and the user's locale settings that the short date (id 14), the date
// and time (id 22) and the currency formats (ids 5-8) follow.

#include <cstdint>
#include <string>

class QLocale;

namespace quenlo {

struct FormatLocale {
    std::string shortDate = "m/d/yyyy"; // format code of the short date, id 14
    std::string currency = "$";
    bool currencyFirst = true;                   // "$1.00" rather than "1.00 €"
    std::string longDate = "dddd, mmmm d, yyyy"; // what a code tagged [$-F800] shows
};

// The settings of a Qt locale: its short date order and separators (always with a four-digit year)
// and its currency symbol. The C locale gives the en-US settings.
FormatLocale FormatLocaleFrom(const QLocale& locale);

// The user's settings, read once from the system locale.
const FormatLocale& SystemFormatLocale();

// Whether a built-in id shows differently under different locales.
bool IsLocaleDependentFormat(std::uint32_t id);

// The format code of a built-in id; "General" for ids that have none.
std::string BuiltinFormatCode(std::uint32_t id, const FormatLocale& locale);

// Whether a custom code asks for the system's long date ([$-F800]), which the locale's long date replaces.
bool IsSystemLongDate(const std::string& code);

} // namespace quenlo
