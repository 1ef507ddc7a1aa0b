#pragma once
// What a list fill learns about where the rows of a sheet are, so that a later look-up of one row reads
// only a stretch of the sheet: resume points, the offsets of some row starts, and the used range the fill
// found; and, learned in a pass of their own, the same for the shared strings. Valid only while the file
// is unchanged: the owner checks the file's stamp, the look-up the parts' directory entries.

#include "workbook/PartPlaces.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlo {

class WorkbookPackage;

// A file's size and time of last change. Equal stamps are taken for an unchanged file: a rewrite that
// keeps both (or sets the time back) is not seen here. A look-up from places still compares the parts'
// directory entries (sizes and checksums) and the key of the row it reads, and reads the sheet the
// ordinary way when they do not fit; a change that keeps all of these is not caught.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const FileStamp&) const = default;
    // None when the file cannot be looked at.
    static std::optional<FileStamp> Of(const std::filesystem::path& path);
};

struct RowMark {
    std::uint64_t offset = 0;        // of the row's start tag in the inflated sheet
    std::uint32_t row = 0;           // its sheet row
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

    std::size_t MemoryBytes() const;
};

// Where the shared strings' items are, so that a look-up reads only the stretches its strings are in.
struct StringPlaces {
    PartPlaces part;
    std::vector<std::string> open; // elements open around an item
    std::vector<StringMark> marks; // ascending
    std::uint32_t count = 0;

    std::size_t MemoryBytes() const;
};

// One pass over the package's shared strings for their places. None when the package has no such part,
// or it cannot be read raw, or it is not UTF-8. Throws WorkbookError on damage, or once stop is set.
std::optional<StringPlaces> LearnStringPlaces(const WorkbookPackage& package, const std::atomic<bool>& stop);

} // namespace quenlo
