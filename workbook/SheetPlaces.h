#pragma once
// What a list fill learns about where the rows of a sheet are, so that a later look-up of one row reads
// only a stretch of the sheet and of the shared strings: resume points in both parts, the offsets of some
// row and string starts, and the used range the fill found. Valid only while the file is unchanged: the
// owner checks the file's stamp, the look-up the parts' directory entries.

#include "workbook/PartPlaces.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlo {

// A file's size and time of last change.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const FileStamp&) const = default;
    // None when the file cannot be looked at.
    static std::optional<FileStamp> Of(const std::filesystem::path& path);
};

struct RowMark {
    std::uint64_t offset = 0;       // of the row's start tag in the inflated sheet
    std::uint32_t row = 0;          // its sheet row
    std::uint32_t lastRowBefore = 0; // the row before it, which numbers a row without a reference
};

struct StringMark {
    std::uint64_t offset = 0; // of the item's start tag in the inflated shared strings
    std::uint32_t index = 0;
};

struct SheetPlaces {
    std::optional<FileStamp> stamp; // set by the owner; none: not to be used
    std::string sheetName;

    PartPlaces sheet;
    std::vector<std::string> sheetOpen; // elements open around a row, outermost first
    std::vector<RowMark> rows;          // ascending

    // The used range as the whole scan found it.
    std::uint32_t headerRow = 0;
    std::uint32_t minColumn = 0;
    std::uint32_t maxColumn = 0;
    std::uint32_t maxRow = 0;
    std::vector<std::pair<std::uint32_t, std::string>> names;

    bool hasStrings = false;
    PartPlaces strings;
    std::vector<std::string> stringsOpen; // elements open around an item
    std::vector<StringMark> stringMarks;  // ascending
    std::uint32_t stringCount = 0;

    std::size_t MemoryBytes() const;
};

} // namespace quenlo
