/*
 * Works out typed columns, occurrences and the next position from the arguments alone, with
 * positions counted from 0.
 */
#include "app/WorkflowRules.h"

namespace quenlo {

ColumnRange TypedColumns(const QString& keyColumn, const QString& firstColumn) {
    const bool skipFirst = keyColumn == IdColumnName || firstColumn == IdColumnName;
    return ColumnRange{skipFirst ? 1 : 0};
}

std::size_t OccurrenceOf(const EntryTexts& entries, std::size_t selected) {
    const std::string_view text = entries.View(selected);
    std::size_t occurrence = 0;
    // The selected entry counts itself: for A, B, A, selected 2 gives 2.
    for (std::size_t i = 0; i <= selected; ++i) {
        if (entries.View(i) == text) {
            ++occurrence;
        }
    }
    return occurrence;
}

std::optional<int> NextEntry(int selected, int count) {
    // An empty list without a selection compares -1 with -1 and gives none.
    if (selected < count - 1) {
        return selected + 1;
    }
    return std::nullopt;
}

} // namespace quenlo
