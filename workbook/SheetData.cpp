/*
 * Holds a scanned sheet's cells compactly and builds a CellValue when one is read. A read goes
 * from column and kept row to a CellSlot, then to its number, format and, for texts and errors,
 * its string in the pool. Slots name pool texts by index, so a shared-string index must be
 * replaced by a pool index before ValueOf reads it.
 */
#include "workbook/SheetData.h"

#include <algorithm>

namespace quenlo {

namespace {

const CellSlot kNullSlot{};

} // namespace

std::uint32_t TextPool::Add(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(bytes_.size());
    return static_cast<std::uint32_t>(ends_.size() - 1);
}

void TextPool::Truncate(std::size_t count) {
    // ends_ is cut first, so that its new last entry gives the byte length to keep.
    if (count < ends_.size()) {
        ends_.resize(count);
        bytes_.resize(count == 0 ? 0 : ends_.back());
    }
}

std::string_view TextPool::Get(std::uint32_t index) const {
    // After adding "ab", "" and "cde", ends_ is 2, 2, 5, so index 2 gives the 3 bytes from offset
    // 2. index must be below Count(), and a later Add may invalidate the view.
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

void SlotColumn::Set(std::size_t row, const CellSlot& slot) {
    CellSlot kept = slot;
    kept.row = static_cast<std::uint32_t>(row);
    if (!cells_.empty() && cells_.back().row == kept.row) {
        cells_.back() = kept;
    } else {
        cells_.push_back(kept);
    }
}

const CellSlot& SlotColumn::Get(std::size_t row) const {
    const std::size_t n = cells_.size();
    // With cells in rows 0, 3 and 7 and the cursor on row 0, row 1 is a miss without a search, row
    // 3 moves the cursor one on, and row 7 needs the search below.
    if (cursor_ < n && cells_[cursor_].row <= row) {
        if (cells_[cursor_].row == row) {
            return cells_[cursor_];
        }
        if (cursor_ + 1 == n || cells_[cursor_ + 1].row > row) {
            return kNullSlot; // between two kept cells
        }
        if (cells_[cursor_ + 1].row == row) {
            return cells_[++cursor_];
        }
    }
    const auto at = std::lower_bound(cells_.begin(), cells_.end(), row,
                                     [](const CellSlot& cell, std::size_t r) { return cell.row < r; });
    if (at == cells_.end() || at->row != row) {
        return kNullSlot;
    }
    cursor_ = static_cast<std::size_t>(at - cells_.begin());
    return *at;
}

CellValue SheetData::ValueOf(const CellSlot& slot) const {
    CellValue value;
    value.kind = slot.kind;
    if (slot.kind == CellValue::Kind::Null) {
        return value;
    }
    value.number = slot.number;
    value.format = styles->ForStyle(slot.style);
    // An ISO date whose style has format id 0 and no code gets a date format here, with the time
    // if the text had one.
    if (slot.isoDate && value.format->id == 0 && value.format->code.empty()) {
        value.format = slot.withTime ? styles->DateTimeFormat() : styles->DateFormat();
    }
    if (slot.kind == CellValue::Kind::Text || slot.kind == CellValue::Kind::Error) {
        value.text = texts.Get(slot.text);
    }
    return value;
}

CellValue SheetData::Value(int column, std::size_t keptRow) const {
    if (column < 0) {
        return CellValue{};
    }
    return ValueOf(columns[static_cast<std::size_t>(column)].Get(keptRow));
}

std::size_t SheetData::MemoryBytes() const {
    std::size_t bytes = texts.MemoryBytes() + columns.capacity() * sizeof(SlotColumn);
    for (const SlotColumn& column : columns) {
        bytes += column.MemoryBytes();
    }
    for (const SheetField& field : fields) {
        bytes += sizeof(SheetField) + field.name.capacity();
    }
    return bytes;
}

} // namespace quenlo
