#pragma once
// The two queries the window runs over a workbook, as typed values. Nothing in them is ever parsed as query
// text, so no column name or entry can change what a query does.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenlo {

// All data rows of a sheet, in sheet order. The field names and the row count are always there; columns
// names the fields whose values the recordset keeps (none given: every field), so that a list fill of one
// column keeps only that column in memory.
struct SheetQuery {
    std::optional<std::vector<std::string>> columns;
    std::string sheet = "Sheet1";
    bool learnPlaces = false; // keep SheetPlaces for later look-ups of single rows
    // Set from another thread to give the query up: Open then throws WorkbookError (Reason::Stopped).
    const std::atomic<bool>* stop = nullptr;

    static SheetQuery AllColumns() { return {}; }
    static SheetQuery Columns(std::vector<std::string> names) { return {std::move(names), "Sheet1", false, nullptr}; }
};

// The one row whose key column, as text (CellText), equals entry: the occurrence-th such row in sheet order
// (1 for the first), so that duplicate keys find the row the user picked. All its fields are kept.
struct RecordQuery {
    std::string keyColumn;
    std::string entry;
    std::size_t occurrence = 1;
    std::string sheet = "Sheet1";
    const std::atomic<bool>* stop = nullptr; // as SheetQuery's
};

} // namespace quenlo
