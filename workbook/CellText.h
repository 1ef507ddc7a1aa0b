#pragma once
// Turns a cell's value into the text the spreadsheet program shows for it. The entry list, the record
// query's comparison and the typing run all use this one function, so an entry always finds its row.

#include "workbook/CellValue.h"

#include <string>

namespace quenlo {

// The text of a cell as shown: text unchanged, Null empty, TRUE/FALSE, error codes, numbers and dates
// through the cell's number format.
std::string CellText(const CellValue& value, const WorkbookFormatting& formatting);

} // namespace quenlo
