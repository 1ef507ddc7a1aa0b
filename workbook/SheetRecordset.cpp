/*
 * Runs a query against one sheet, keeps the scanned rows in memory and hands them out through a
 * row cursor. Each Open closes the old result, takes the package from the connection, scans,
 * releases the file and marks the recordset open last. Reads then pass through Data(), which
 * refuses a closed recordset, and FieldList and Field are thin views that call back into the same
 * recordset. The cursor current_ and the format cache are shared by all those views, so moving the
 * recordset changes what an existing Field returns.
 */
#include "workbook/SheetRecordset.h"

#include "cellformat/CellText.h"
#include "workbook/Failure.h"
#include "workbook/SheetPlaces.h"
#include "workbook/WorkbookConnection.h"

#include <stdexcept>

namespace quenlo {

namespace {

using Reason = WorkbookError::Reason;

// The callers build the scan request by position; this adds the stop flag afterwards. Only the
// pointer is stored, so the flag must live until the scan returns.
SheetScanRequest StoppableRequest(SheetScanRequest request, const std::atomic<bool>* stop) {
    request.stop = stop;
    return request;
}

std::string Ordinal(std::size_t n) {
    const char* suffix = "th";
    // 11, 12 and 13 take "th" whatever their last digit: 112 % 100 is 12, so the result is
    // "112th", while 22 falls through to the last digit and gives "22nd".
    if (n % 100 < 11 || n % 100 > 13) {
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

// The data row whose key text is the occurrence-th equal to entry, or none.
std::optional<std::size_t> FindRow(const SheetData& keys, const RecordQuery& query, FormatCache& formats) {
    const int keyField = keys.firstFieldNamed.at(query.keyColumn); // the scan made sure it is there
    // The map yields an index into fields, whereas Value() wants the field's own column number;
    // the two must not be mixed up.
    const int column = keys.fields[static_cast<std::size_t>(keyField)].column;
    std::size_t seen = 0;
    for (std::size_t row = 0; row < keys.keptRowCount; ++row) {
        // The && order matters: seen grows only on a row whose text equals the entry. With
        // occurrence 2, the first match makes seen 1 and the loop goes on, and the second makes it
        // 2 and returns that row.
        if (CellText(keys.Value(column, row), keys.formatting, formats) == query.entry && ++seen == query.occurrence) {
            return row;
        }
    }
    return std::nullopt;
}

} // namespace

void SheetRecordset::Open(const SheetQuery& query, WorkbookConnection& connection) {
    // Closing first and setting open_ last means that a scan that throws leaves the recordset
    // closed, not half filled.
    Close();
    const WorkbookPackage& package = connection.Package();
    displayName_ = package.DisplayName();
    sheetName_ = query.sheet;
    data_ = std::make_shared<SheetData>(
        ScanSheet(package, package.Worksheet(query.sheet),
                  StoppableRequest({query.columns, {}, {}, query.learnPlaces}, query.stop)));
    // This destroys the package, so the reference above dangles from here on. What later messages
    // need, the display and sheet names, was copied before.
    connection.ReleaseFile();
    recordQuery_ = false;
    current_ = 0;
    open_ = true;
}

void SheetRecordset::Open(const RecordQuery& query, WorkbookConnection& connection) {
    Close();
    const WorkbookPackage& package = connection.Package();
    displayName_ = package.DisplayName();
    sheetName_ = query.sheet;
    const SheetEntry& sheet = package.Worksheet(query.sheet);
    // Both branches set data_ even when no row matches. Open then succeeds with zero rows, and the
    // NoRow error comes from the first MoveFirst or field read.
    if (!LooksGeneratedFieldName(query.keyColumn)) {
        // One pass: the row is found and kept as the scan goes by.
        const RowMatch match{query.keyColumn, query.entry, query.occurrence};
        data_ = std::make_shared<SheetData>(
            ScanSheet(package, sheet, StoppableRequest({std::nullopt, std::nullopt, match}, query.stop)));
    } else {
        OpenByGeneratedKey(query, package, sheet);
    }
    connection.ReleaseFile();
    // Kept so that ThrowNoRow can name the key column, the entry and the occurrence that were
    // looked for.
    record_ = query;
    recordQuery_ = true;
    current_ = 0;
    open_ = true;
}

void SheetRecordset::Open(const SheetPlaces& places, const StringPlaces* strings, std::size_t dataRow,
                          WorkbookConnection& connection) {
    Close();
    const WorkbookPackage& package = connection.Package();
    displayName_ = package.DisplayName();
    sheetName_ = places.sheetName;
    // Unlike the other two overloads, this one sets no stop flag. The request holds plain
    // addresses of places and strings, which must stay valid during the scan.
    SheetScanRequest request;
    request.onlyDataRow = dataRow;
    request.resume = &places;
    request.resumeStrings = strings;
    data_ = std::make_shared<SheetData>(ScanSheet(package, package.Worksheet(places.sheetName), request));
    connection.ReleaseFile();
    recordQuery_ = false;
    current_ = 0;
    open_ = true;
}

std::shared_ptr<SheetPlaces> SheetRecordset::Places() const {
    return Data().places;
}

// A made-up key name ("F3") names a column only once the whole used range is known: first the key
// column alone, to find the row; then that row with all its fields.
void SheetRecordset::OpenByGeneratedKey(const RecordQuery& query, const WorkbookPackage& package,
                                        const SheetEntry& sheet) {
    const SheetData keys =
        ScanSheet(package, sheet, StoppableRequest({std::vector<std::string>{query.keyColumn}, {}, {}}, query.stop));
    // An occurrence of 0 can match nothing, since seen is already 1 at the first comparison, so
    // the search is skipped.
    const auto row = query.occurrence > 0 ? FindRow(keys, query, formats_) : std::nullopt;
    if (row) {
        // The first pass set no row filter, so an index among its kept rows is also the sheet's
        // data row number and can be asked for directly in the second pass.
        data_ = std::make_shared<SheetData>(
            ScanSheet(package, sheet, StoppableRequest({std::nullopt, *row, {}}, query.stop)));
    } else {
        // An empty result that still answers questions about fields, styles and formatting. Its
        // fields are those of the key-only pass.
        auto none = std::make_shared<SheetData>();
        none->fields = keys.fields;
        none->firstFieldNamed = keys.firstFieldNamed;
        none->sheetRowCount = keys.sheetRowCount;
        none->styles = keys.styles;
        none->formatting = keys.formatting;
        data_ = std::move(none);
    }
}

// displayName_ is left in place because the "is closed" message in Data() still quotes it.
void SheetRecordset::Close() {
    data_.reset();
    formats_.Clear();
    open_ = false;
}

// The gate for reads: open_ is set only after data_ has been filled, so the dereference below is
// valid whenever the check passes. MemoryBytes() goes around it and reports 0 when closed.
const SheetData& SheetRecordset::Data() const {
    if (!open_) {
        throw WorkbookError(Reason::Closed, "The query over the workbook " + Quoted(displayName_) +
                                                " is closed. Choose the key column or the entry again.");
    }
    return *data_;
}

// The cases go from specific to general: a record query that has no current row, then a sheet
// without data rows, and last a cursor beyond the end.
void SheetRecordset::ThrowNoRow() const {
    if (recordQuery_) {
        const std::string which = record_.occurrence > 1 ? Ordinal(record_.occurrence) + " row" : "row";
        throw WorkbookError(Reason::NoRow, "The sheet " + Quoted(sheetName_) + " of the workbook " +
                                               Quoted(displayName_) + " has no " + which + " whose " +
                                               Quoted(record_.keyColumn) + " is " + Quoted(record_.entry) +
                                               ". The workbook may have changed; choose the key column again.");
    }
    if (Data().sheetRowCount == 0) {
        throw WorkbookError(Reason::NoDataRow, "The sheet " + Quoted(sheetName_) + " of the workbook " +
                                                   Quoted(displayName_) +
                                                   " has no data rows: its first row must hold the column names "
                                                   "and the rows below it the data.");
    }
    throw WorkbookError(Reason::NoRow,
                        "The query over the workbook " + Quoted(displayName_) + " has moved past its last row.");
}

void SheetRecordset::MoveFirst() {
    if (Data().keptRowCount == 0) {
        ThrowNoRow();
    }
    current_ = 0;
}

void SheetRecordset::MoveNext() {
    // Stepping off the last row is allowed, a second step is not: with 3 rows, current_ goes from
    // 2 to 3 and Eof() turns true, and the next call throws.
    if (Eof()) {
        ThrowNoRow();
    }
    ++current_;
}

bool SheetRecordset::Eof() const {
    return current_ >= Data().keptRowCount;
}

std::size_t SheetRecordset::RecordCount() const {
    return Data().keptRowCount;
}

void SheetRecordset::CheckCurrentRow() const {
    if (Eof()) {
        ThrowNoRow();
    }
}

std::size_t SheetRecordset::SheetRow() const {
    return Data().firstKeptRow + current_;
}

const SheetField& SheetRecordset::FieldAt(int ordinal) const {
    const SheetData& data = Data();
    // The sign is tested before the cast, which would turn a negative ordinal into a huge index.
    // The message counts from 1, so ordinal 5 in a sheet of 5 columns is reported as the 6th
    // column.
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= data.fields.size()) {
        throw WorkbookError(Reason::NoColumn, "The sheet " + Quoted(sheetName_) + " of the workbook " +
                                                  Quoted(displayName_) + " has only " +
                                                  std::to_string(data.fields.size()) + " columns, so it has no " +
                                                  Ordinal(static_cast<std::size_t>(ordinal) + 1) + " column.");
    }
    return data.fields[static_cast<std::size_t>(ordinal)];
}

std::vector<std::string> SheetRecordset::RowTexts() const {
    // Checked up front so that a missing row is an error even if there are no fields to read.
    CheckCurrentRow();
    std::vector<std::string> texts;
    const FieldList fields = Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        texts.push_back(fields.Item(i).Text());
    }
    return texts;
}

std::shared_ptr<const StyleTable> SheetRecordset::Styles() const {
    return Data().styles;
}

const WorkbookFormatting& SheetRecordset::Formatting() const {
    return Data().formatting;
}

std::size_t SheetRecordset::MemoryBytes() const {
    return data_ ? data_->MemoryBytes() : 0;
}

int FieldList::Count() const {
    return static_cast<int>(recordset_->Data().fields.size());
}

Field FieldList::Item(int ordinal) const {
    // Called only for its range check, so a bad ordinal fails here and not at the first use of the
    // Field.
    recordset_->FieldAt(ordinal);
    return Field(*recordset_, ordinal);
}

Field FieldList::Item(std::string_view name) const {
    const auto& byName = recordset_->Data().firstFieldNamed;
    const auto found = byName.find(std::string(name));
    if (found != byName.end()) {
        return Field(*recordset_, found->second);
    }
    throw WorkbookError(Reason::NoColumn, "The sheet " + Quoted(recordset_->sheetName_) + " of the workbook " +
                                              Quoted(recordset_->displayName_) + " has no column named " +
                                              Quoted(name) +
                                              ". The workbook may have changed; choose it again with \"Browse "
                                              "File\".");
}

const std::string& Field::Name() const {
    return recordset_->FieldAt(ordinal_).name;
}

CellValue Field::Value() const {
    const SheetField& field = recordset_->FieldAt(ordinal_);
    recordset_->CheckCurrentRow();
    // A column left out of the query still has a name but no values. Reading it is a mistake in
    // the calling code, hence logic_error and not a WorkbookError for the user.
    if (!field.retained) {
        throw std::logic_error("the query did not keep the values of column " + field.name);
    }
    return recordset_->Data().Value(field.column, recordset_->current_);
}

std::string Field::Text() const {
    // The cache is mutable and filled from const methods, so even two readers of one recordset
    // must not run at the same time.
    return CellText(Value(), recordset_->Formatting(), recordset_->formats_);
}

} // namespace quenlo
