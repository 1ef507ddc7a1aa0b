/*
 * Picks the text by the value's kind; text and error codes pass through unchanged.
 */
#include "workbook/CellText.h"

#include <cstdio>

namespace quenlo {

std::string CellText(const CellValue& value, const WorkbookFormatting&) {
    switch (value.kind) {
    case CellValue::Kind::Null:
        return {};
    case CellValue::Kind::Text:
    case CellValue::Kind::Error:
        return value.text;
    case CellValue::Kind::Boolean:
        return value.number != 0 ? "TRUE" : "FALSE";
    case CellValue::Kind::Number: {
        char buf[32];
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3.
        std::snprintf(buf, sizeof buf, "%.15g", value.number);
        return buf;
    }
    }
    return {};
}

} // namespace quenlo
