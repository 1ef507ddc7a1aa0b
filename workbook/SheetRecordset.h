#pragma once
// The result of one query over a sheet, read with the operations a spreadsheet provider's recordset
// offers: MoveFirst, MoveNext, Eof, RecordCount, Fields().Count(), a field by ordinal or by name with its
// Name() and Value(), Close. Open reads the sheet in one streaming pass and keeps only what the query asks
// for; after Open the recordset needs neither the file nor the connection. Not thread-safe; independent
// recordsets may be used on different threads.

#include "cellformat/CellValue.h"
#include "cellformat/FormatCache.h"
#include "workbook/SheetData.h"
#include "workbook/SheetQuery.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

class SheetRecordset;
class WorkbookConnection;
class WorkbookPackage;
struct SheetEntry;

// One column of the recordset; valid as long as its recordset.
class Field {
public:
    Field(const SheetRecordset& recordset, int ordinal) : recordset_(&recordset), ordinal_(ordinal) {}

    // The column's name: its text in the header row, or "F" and its 1-based position when that is empty.
    const std::string& Name() const;
    // The value in the current row (Null for an empty cell). Its format points into Styles() of the
    // recordset. Throws WorkbookError when there is no current row.
    CellValue Value() const;
    // The value as the text a spreadsheet shows (CellText); Null gives the empty text.
    std::string Text() const;
    int Ordinal() const { return ordinal_; }

private:
    const SheetRecordset* recordset_;
    int ordinal_;
};

class FieldList {
public:
    explicit FieldList(const SheetRecordset& recordset) : recordset_(&recordset) {}

    int Count() const;
    // By 0-based ordinal; throws WorkbookError when out of range.
    Field Item(int ordinal) const;
    // The first field of that name; throws WorkbookError (NoColumn) when there is none.
    Field Item(std::string_view name) const;

private:
    const SheetRecordset* recordset_;
};

class SheetRecordset {
public:
    // Runs a query over the connection's workbook; the recordset then stands on its first row, if any.
    // Throws WorkbookError (no such sheet, no such column, damaged file...).
    void Open(const SheetQuery& query, WorkbookConnection& connection);
    void Open(const RecordQuery& query, WorkbookConnection& connection);
    // One data row (0-based), read from the places a list fill of the unchanged workbook learned, and its
    // shared strings from strings when given. Throws WorkbookError when they no longer fit the file; the
    // caller then reads the row the ordinary way.
    void Open(const SheetPlaces& places, const StringPlaces* strings, std::size_t dataRow,
              WorkbookConnection& connection);
    // Lets go of everything read; the recordset stays closed until replaced.
    void Close();
    bool IsOpen() const { return open_; }

    // Throws WorkbookError (NoDataRow, or NoRow for a record query that found none) when there is no row.
    void MoveFirst();
    void MoveNext();
    bool Eof() const;
    std::size_t RecordCount() const;
    FieldList Fields() const { return FieldList(*this); }

    // The current row, every field as text, by ordinal: what a typing run types.
    std::vector<std::string> RowTexts() const;
    // Keeps the formats that Value()'s results point to alive beyond the recordset.
    std::shared_ptr<const StyleTable> Styles() const;
    const WorkbookFormatting& Formatting() const;
    // For a record query: the 0-based data row of the sheet that was found.
    std::size_t SheetRow() const;
    // What the scan learned about where the rows are (a query that asked for it), or none.
    std::shared_ptr<SheetPlaces> Places() const;
    // Bytes held for the kept values and names.
    std::size_t MemoryBytes() const;

private:
    friend class Field;
    friend class FieldList;

    void OpenByGeneratedKey(const RecordQuery& query, const WorkbookPackage& package, const SheetEntry& sheet);
    const SheetData& Data() const;
    const SheetField& FieldAt(int ordinal) const;
    void CheckCurrentRow() const;
    [[noreturn]] void ThrowNoRow() const;

    std::shared_ptr<const SheetData> data_;
    // Parsed formats of the values read as text; this recordset's own, so it goes with it.
    mutable FormatCache formats_;
    std::size_t current_ = 0;
    bool open_ = false;
    bool recordQuery_ = false;
    std::string displayName_;
    std::string sheetName_;
    RecordQuery record_;
};

} // namespace quenlo
