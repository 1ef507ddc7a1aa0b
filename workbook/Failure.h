#pragma once
// Builds the reader's WorkbookError messages, so that every one names the file and says what to do.

#include "workbook/WorkbookError.h"

#include <string>
#include <string_view>

namespace quenlo {

// The file as the user knows it: its name in quotes.
std::string Quoted(std::string_view text);

// The workbook cannot be read as an .xlsx because its content is broken; detail says where.
[[noreturn]] void ThrowDamaged(const std::string& file, std::string_view detail);

// A part would inflate beyond limitBytes.
[[noreturn]] void ThrowTooLarge(const std::string& file, std::string_view part, unsigned long long limitBytes);

} // namespace quenlo
