/*
 * Stamps a file with its size and change time, and adds up the memory that learned places take.
 */
#include "workbook/SheetPlaces.h"

namespace quenlo {

std::optional<FileStamp> FileStamp::Of(const std::filesystem::path& path) {
    // The error_code overloads report a failure instead of throwing, so a file that cannot be read
    // gives nullopt, not a half-filled stamp.
    std::error_code error;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    stamp.modified = std::filesystem::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    return stamp;
}

std::size_t SheetPlaces::MemoryBytes() const {
    std::size_t bytes = sizeof(*this) + sheet.MemoryBytes() + rows.capacity() * sizeof(RowMark);
    for (const auto& name : names) {
        bytes += sizeof(name) + name.second.capacity();
    }
    return bytes;
}

std::size_t StringPlaces::MemoryBytes() const {
    return sizeof(*this) + part.MemoryBytes() + marks.capacity() * sizeof(StringMark);
}

} // namespace quenlo
