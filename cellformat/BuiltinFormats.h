#pragma once
// The format codes behind the built-in number format ids of a workbook (0-49 and the East Asian and
// Thai ids that map onto them), and the user's locale settings that cell text follows: the decimal and
// group separators of every number, the short date (id 14), the date and time (id 22), the currency
// formats (ids 5-8) and the words for TRUE and FALSE. This is the one place that reads them from the
// system; everything below takes them as a FormatLocale.

#include "cellformat/NumberSymbols.h"

#include <cstdint>
#include <string>

class QLocale;

namespace quenlo {

struct FormatLocale {
    std::string shortDate = "m/d/yyyy"; // format code of the short date, id 14
    std::string currency = "$";
    bool currencyFirst = true;                   // "$1.00" rather than "1.00 €"
    std::string longDate = "dddd, mmmm d, yyyy"; // what a code tagged [$-F800] shows
    NumberSymbols numbers;
    std::string trueText = "TRUE";
    std::string falseText = "FALSE";

    bool operator==(const FormatLocale&) const = default;
};

// The settings of a Qt locale: its short date order and separators (always with a four-digit year),
// its currency symbol, its decimal and group separators and its language's words for TRUE and FALSE.
// The C locale gives the en-US settings.
FormatLocale FormatLocaleFrom(const QLocale& locale);

// The settings of a named locale ("de_DE", "fr_CH", "C"), as the system keeps them where it has its own
// separators (PlatformNumbers.h), else as Qt's data say. Throws std::invalid_argument for a name that
// names no locale.
FormatLocale FormatLocaleNamed(const std::string& name);

// The user's settings: the system locale (on Linux LC_ALL, then LC_NUMERIC for numbers and LC_TIME for
// dates, then LANG; on Windows the regional settings, a decimal symbol changed by hand included), read
// once, unless UseFormatLocale chose others before.
const FormatLocale& SystemFormatLocale();

// Makes SystemFormatLocale give these settings. Only before the first cell is rendered, on the main
// thread (quenlo-sheet --locale); later calls throw std::logic_error.
void UseFormatLocale(FormatLocale settings);

// Whether a built-in id shows differently under different locales.
bool IsLocaleDependentFormat(std::uint32_t id);

// The format code of a built-in id; "General" for ids that have none.
std::string BuiltinFormatCode(std::uint32_t id, const FormatLocale& locale);

// Whether a custom code asks for the system's long date ([$-F800]), which the locale's long date replaces.
bool IsSystemLongDate(const std::string& code);

} // namespace quenlo
