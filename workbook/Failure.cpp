/*
 * Builds the wording of the two refusals and throws each as a WorkbookError with its matching
 * Reason; the file name goes through Quoted in both.
 */
#include "workbook/Failure.h"

namespace quenlo {

// The two extra bytes reserved are the quotes. The text goes in as it stands, so quotes inside it
// are not escaped.
std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

void ThrowDamaged(const std::string& file, std::string_view detail) {
    throw WorkbookError(WorkbookError::Reason::Damaged,
                        "The workbook " + Quoted(file) + " is damaged and cannot be read (" + std::string(detail) +
                            "). Open it in Excel or LibreOffice, save it again as .xlsx and retry.");
}

void ThrowTooLarge(const std::string& file, std::string_view part, unsigned long long limitBytes) {
    // The shift turns bytes into whole MB, rounding down: 268435456 prints as 256.
    throw WorkbookError(WorkbookError::Reason::TooLarge, "The workbook " + Quoted(file) + " cannot be read: its part " +
                                                             std::string(part) + " unpacks to more than " +
                                                             std::to_string(limitBytes >> 20) +
                                                             " MB. Split the data into smaller workbooks.");
}

} // namespace quenlo
