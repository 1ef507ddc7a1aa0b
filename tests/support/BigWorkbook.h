#pragma once
// A workbook laid out like the bench workbooks, only smaller: ID, Name (from a small pool), Amount,
// Active, Description (unique per row, with escaped and non-ASCII characters) and Code (text on odd IDs,
// a number on even ones); every thousandth row number skipped, some rows and cells without a reference.
// Written to a file, since only a file's parts can be read from the middle.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quenlo {

struct BigWorkbookShape {
    int rows = 1000;
    bool stored = false;        // parts stored rather than deflated
    bool inlineStrings = false; // texts in the cells rather than in the shared strings
    std::string mark;           // put at the front of every Description, to tell rewritten files apart
};

void WriteBigWorkbook(const std::filesystem::path& file, const BigWorkbookShape& shape);

// The sheet row (1-based) of the index-th row written (0-based; ID index + 1).
std::uint32_t BigWorkbookSheetRow(int index);

// Where the packed bytes of a part begin in a zip file, read from its local header.
std::uint64_t PackedDataOffset(const std::filesystem::path& file, const std::string& partName);

} // namespace quenlo
