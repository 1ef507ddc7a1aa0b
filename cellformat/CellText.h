#pragma once
// Turns a cell's value into the text the spreadsheet program shows for it. The entry list, the record
// query's comparison and the typing run all use this one function, so an entry always finds its row.
// It knows number formats (General, the built-in ids, custom codes with sections, conditions, dates,
// times, fractions and scientific notation); it does not read workbooks or widen text to a column.

#include "cellformat/BuiltinFormats.h"
#include "cellformat/CellValue.h"
#include "cellformat/FormatCache.h"

#include <string>

namespace quenlo {

// The text of a cell as shown: text unchanged, Null empty, TRUE/FALSE in the locale's words, error codes,
// numbers and dates through the cell's number format with the locale's separators, the locale-dependent
// built-ins under the given locale settings. The cache is the calling read's own; reads that render many
// cells keep one for their whole life.
std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, const FormatLocale& locale,
                     FormatCache& cache);

// The same under the user's locale.
std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, FormatCache& cache);

// One cell on its own: its format is parsed afresh.
std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, const FormatLocale& locale);
std::string CellText(const CellValue& value, const WorkbookFormatting& formatting);

// A number through a format code, as a cell with a custom format shows it under en-US separators.
std::string FormatCodeText(double number, std::string_view code, const WorkbookFormatting& formatting);

} // namespace quenlo
