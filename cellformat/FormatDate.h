#pragma once
// Dates and times of a format section: serial numbers in the 1900 system (with the spreadsheet's
// fictional 29 February 1900) or the 1904 system, shown through d, m, y, h, s, AM/PM and [h] tokens.

#include "cellformat/FormatCode.h"

#include <string>

namespace quenlo {

// The calendar date of a whole serial day number.
struct CalendarDate {
    int year = 0;
    int month = 0;   // 1-12
    int day = 0;     // 0 for the 1900 system's day 0 ("January 0, 1900")
    int weekday = 0; // 0 = Sunday
};

CalendarDate SerialToDate(long long serialDay, bool date1904);

// Appends the date/time text of a non-negative serial, fractions of a second after the given decimal
// separator; false (nothing appended) when the value lies after 9999-12-31.
bool RenderDateSection(const FormatSection& section, double serial, bool date1904, const std::string& decimal,
                       std::string& out);

} // namespace quenlo
