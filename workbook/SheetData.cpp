#include "workbook/SheetData.h"

namespace quenlo {

namespace {

const CellSlot kNullSlot{};

} // namespace

std::uint32_t TextPool::Add(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(bytes_.size());
    return static_cast<std::uint32_t>(ends_.size() - 1);
}

std::string_view TextPool::Get(std::uint32_t index) const {
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

void SlotColumn::Set(std::size_t row, const CellSlot& slot) {
    const std::size_t chunk = row / kChunk;
    if (chunk >= chunks_.size()) {
        chunks_.resize(chunk + 1);
    }
    if (!chunks_[chunk]) {
        chunks_[chunk] = std::make_unique<CellSlot[]>(kChunk);
    }
    chunks_[chunk][row % kChunk] = slot;
}

const CellSlot& SlotColumn::Get(std::size_t row) const {
    const std::size_t chunk = row / kChunk;
    if (chunk >= chunks_.size() || !chunks_[chunk]) {
        return kNullSlot;
    }
    return chunks_[chunk][row % kChunk];
}

std::size_t SlotColumn::MemoryBytes() const {
    std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]);
    for (const auto& chunk : chunks_) {
        bytes += chunk ? kChunk * sizeof(CellSlot) : 0;
    }
    return bytes;
}

CellValue SheetData::ValueOf(const CellSlot& slot) const {
    CellValue value;
    value.kind = slot.kind;
    if (slot.kind == CellValue::Kind::Null) {
        return value;
    }
    value.number = slot.number;
    value.format = styles->ForStyle(slot.style);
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
