#pragma once
// Month and day names of the language a locale tag names ("[$-419]mmmm" shows Russian month names).
// A tag owns only these names: digits, separators and everything else stay as they are.

#include <array>
#include <cstdint>
#include <string>

namespace quenlo {

struct DateNames {
    std::array<std::string, 12> months;      // January ... December, as a month stands on its own
    std::array<std::string, 12> monthsOfDay; // in a date that shows the day ("15 марта", alone "март")
    std::array<std::string, 12> shortMonths; // Jan ... Dec
    std::array<std::string, 7> days;         // Sunday ... Saturday
    std::array<std::string, 7> shortDays;    // Sun ... Sat
};

// The names for the language of a Windows locale id (the hex number of "[$-419]"; its high bytes,
// which choose calendars and numerals, are ignored). nullptr for English, for ids without a language
// (the currency ids 1 and 2, F800) and for languages it does not know: those show the English names.
// The names live as long as the program.
const DateNames* DateNamesForLocaleId(std::uint32_t localeId);

} // namespace quenlo
