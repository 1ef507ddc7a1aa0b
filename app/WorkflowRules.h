#pragma once
// The plain rules of the workflow, apart from the widgets: which columns a run types, which row an
// entry stands for when keys repeat, and where ">>" moves the selection.

#include "app/EntryTexts.h"

#include <QString>
#include <cstddef>
#include <optional>

namespace quenlo {

// The key column name that is chosen at once and that shifts the typed columns: exactly "ID".
inline const QString IdColumnName = QStringLiteral("ID");

// The positions a run types: first, first + 1, ..., first + Count - 1 (0-based ordinals of Sheet1).
struct ColumnRange {
    static constexpr int Count = 5;
    int first = 0;
    // The number of columns a row needs for the whole range.
    int ColumnsNeeded() const { return first + Count; }
};

// Positions 1 to 5 when the key column or the first column is named exactly "ID", else 0 to 4.
ColumnRange TypedColumns(const QString& keyColumn, const QString& firstColumn);

// Which of the rows with this entry's text the entry at position selected stands for: 1 for the first
// such entry in the list, 2 for the second, and so on.
std::size_t OccurrenceOf(const EntryTexts& entries, std::size_t selected);

// The position ">>" selects, or none when the selection is already on the last entry (or the list is
// empty). No selection (-1) steps to the first entry.
std::optional<int> NextEntry(int selected, int count);

} // namespace quenlo
