/*
 * Picks a cell's text by its kind, with only numbers going through a number format; the shorter
 * CellText overloads fill in the user's locale, a cache for one call, or both, and end in the
 * four-argument one.
 */
#include "cellformat/CellText.h"

#include "cellformat/FormatRender.h"

namespace quenlo {

std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, const FormatLocale& locale,
                     FormatCache& cache) {
    switch (value.kind) {
    case CellValue::Kind::Null:
        return {};
    case CellValue::Kind::Text:
    case CellValue::Kind::Error:
        return value.text;
    case CellValue::Kind::Boolean:
        return value.number != 0 ? locale.trueText : locale.falseText;
    case CellValue::Kind::Number:
        if (value.format == nullptr) {
            return GeneralNumberText(value.number, locale.numbers);
        }
        // The lookup needs the locale too: id 14 gives m/d/yyyy under the default settings but
        // another code where shortDate differs.
        return FormatNumber(cache.Get(*value.format, locale), value.number, formatting.date1904, locale.numbers);
    }
    return {};
}

std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, FormatCache& cache) {
    // Even an empty cell reads the system locale here, after which UseFormatLocale throws.
    return CellText(value, formatting, SystemFormatLocale(), cache);
}

std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, const FormatLocale& locale) {
    FormatCache once;
    return CellText(value, formatting, locale, once);
}

std::string CellText(const CellValue& value, const WorkbookFormatting& formatting) {
    return CellText(value, formatting, SystemFormatLocale());
}

std::string FormatCodeText(double number, std::string_view code, const WorkbookFormatting& formatting) {
    // Parsed anew on each call, with no FormatCache to reuse.
    return FormatNumber(ParseFormatCode(code), number, formatting.date1904, NumberSymbols{});
}

} // namespace quenlo
