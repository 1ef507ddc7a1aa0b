#pragma once
// A cell's typed value as the workbook stores it, and the number format it is shown with.
// The reader produces these; CellText turns them into the text a spreadsheet shows.

#include <cstdint>
#include <string>

namespace quenlo {

// The number format of a cell: a built-in id (0-163) and, for custom formats, the format code from
// styles.xml. An empty code with id 0 is General.
struct NumberFormat {
    std::uint32_t id = 0;
    std::string code;
};

struct CellValue {
    enum class Kind : std::uint8_t { Null, Text, Number, Boolean, Error };

    Kind kind = Kind::Null;
    double number = 0.0; // Number; Boolean as 0 or 1
    std::string text;    // Text (UTF-8), or the error code such as "#N/A"
    // Owned by the workbook's style table, which outlives every value read from it; nullptr means General.
    const NumberFormat* format = nullptr;

    bool IsNull() const { return kind == Kind::Null; }
};

// What a workbook says about how all of its numbers are shown.
struct WorkbookFormatting {
    bool date1904 = false; // dates count from 1904-01-01 instead of 1899-12-30
};

} // namespace quenlo
