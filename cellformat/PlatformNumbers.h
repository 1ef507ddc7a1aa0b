#pragma once
// The decimal and group separators the operating system keeps for a locale, where it keeps its own apart
// from Qt's locale data: on Linux the C library's LC_NUMERIC (so fr_CH shows 1’234.50 as the system and
// the spreadsheet do, where Qt's data say 1 234,50). On Windows Qt's system locale already reads the
// user's settings, so there is nothing here.

#include "cellformat/NumberSymbols.h"

#include <optional>
#include <string>

namespace quenlo {

// The separators of the process's own numeric locale (LC_ALL, LC_NUMERIC, then LANG) for an empty name,
// else of the named one ("de_CH", tried as "de_CH.UTF-8" first). None for C and POSIX, for a locale the
// system lacks or that is not UTF-8, and on systems that have no locales of their own.
std::optional<NumberSymbols> PlatformNumberSymbols(const std::string& name);

} // namespace quenlo
