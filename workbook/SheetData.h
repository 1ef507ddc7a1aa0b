#pragma once
// What a scan of a sheet keeps: the field names of the used range, the number of data rows, and the
// values of the retained columns in a compact form (a CellValue is built only when one is read).

#include "cellformat/CellValue.h"
#include "workbook/StyleTable.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quenlo {

struct SheetPlaces;
struct StringPlaces;

// One kept cell. Texts live in the sheet's TextPool.
struct CellSlot {
    double number = 0.0;     // Number; Boolean as 0 or 1
    std::uint32_t text = 0;  // TextPool index of a Text or Error; a shared-string index while shared is set
    std::uint32_t style = 0; // the cell's style index
    std::uint32_t row = 0;   // kept-row index, within its column
    CellValue::Kind kind = CellValue::Kind::Null;
    bool shared = false;
    bool isoDate = false; // a date stored as ISO text (t="d")
    bool withTime = false;
};

// All kept texts, end to end.
class TextPool {
public:
    std::uint32_t Add(std::string_view text);
    std::string_view Get(std::uint32_t index) const;
    std::size_t Count() const { return ends_.size(); }
    // Drops the texts added after the first count.
    void Truncate(std::size_t count);
    std::size_t MemoryBytes() const { return bytes_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }

private:
    std::string bytes_;
    std::vector<std::uint64_t> ends_;
};

// A column's kept cells: only the cells there are, in row order, so that memory follows the cells of the
// sheet and never the rows they are spread over. Reading row after row costs O(1) a row (a cursor);
// any other row is found by binary search.
class SlotColumn {
public:
    // Rows come in ascending order; the same row again replaces its cell.
    void Set(std::size_t row, const CellSlot& slot);
    const CellSlot& Get(std::size_t row) const;
    std::deque<CellSlot>& Cells() { return cells_; }
    std::size_t MemoryBytes() const { return cells_.size() * sizeof(CellSlot) + sizeof(cells_); }

private:
    std::deque<CellSlot> cells_;
    mutable std::size_t cursor_ = 0;
};

struct SheetField {
    std::string name;
    int column = -1;       // index into SheetData::columns; -1: no cell of it was kept (all Null)
    bool retained = false; // whether the query kept this field's values
};

struct SheetData {
    std::vector<SheetField> fields;
    std::unordered_map<std::string, int> firstFieldNamed; // name -> ordinal of the first field so named
    std::size_t sheetRowCount = 0;                        // data rows of the sheet
    std::size_t keptRowCount = 0;                         // rows kept: all of them, or the one asked for
    std::size_t firstKeptRow = 0;                         // data-row index of the first kept row
    std::vector<SlotColumn> columns;
    TextPool texts;
    std::shared_ptr<const StyleTable> styles;
    WorkbookFormatting formatting;
    std::shared_ptr<SheetPlaces> places; // learned when the request asked for them and they could be had

    CellValue Value(int column, std::size_t keptRow) const;
    CellValue ValueOf(const CellSlot& slot) const;
    std::size_t MemoryBytes() const;
};

// The row a record query asks for: the occurrence-th data row whose key text (CellText) equals entry.
struct RowMatch {
    std::string keyColumn;
    std::string entry;
    std::size_t occurrence = 1;
};

// Which cells a scan keeps.
struct SheetScanRequest {
    std::optional<std::vector<std::string>> columns; // by field name; none: every column
    std::optional<std::size_t> onlyDataRow;          // keep this data row only (0-based)
    // Keep every field of the matching row only (found in the same pass; none kept when none matches).
    // The key column must be named in the header: a made-up name ("F3") depends on the whole used range.
    std::optional<RowMatch> match;
    bool learnPlaces = false; // note where the rows and strings are, for SheetPlaces
    // Read onlyDataRow from these places instead of the whole sheet, and its shared strings from
    // resumeStrings when given (else from the start of the table); the caller checked the file's stamp.
    const SheetPlaces* resume = nullptr;
    const StringPlaces* resumeStrings = nullptr;
    // Set from another thread to give the scan up: it then throws WorkbookError (Reason::Stopped).
    const std::atomic<bool>* stop = nullptr;
};

// Whether a name has the form of a made-up field name ("F" and a number).
bool LooksGeneratedFieldName(std::string_view name);

class WorkbookPackage;
struct SheetEntry;

// One streaming pass over the sheet, then one over the shared strings for the texts that were kept.
// Throws WorkbookError (NoColumn when an asked column is not there; Damaged and the rest).
SheetData ScanSheet(const WorkbookPackage& package, const SheetEntry& sheet, const SheetScanRequest& request);

} // namespace quenlo
