#include "cellformat/FormatDate.h"

#include "cellformat/DateNames.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quenlo {

namespace {

constexpr std::array<std::string_view, 12> MonthNames = {"January",   "February", "March",    "April",
                                                         "May",       "June",     "July",     "August",
                                                         "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> DayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Serial day of 9999-12-31 in each system; later values cannot be shown.
constexpr long long LastSerial1900 = 2958465;
constexpr long long LastSerial1904 = 2957003;
// Days from 1970-01-01 back to each system's day 0.
constexpr long long Epoch1900 = -25569; // 1899-12-30, so that serial 61 is 1900-03-01
constexpr long long Epoch1904 = -24107; // 1904-01-01

// Proleptic Gregorian date of a day count from 1970-01-01 (the era-based algorithm).
CalendarDate CivilFromDays(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    CalendarDate date;
    date.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

void AppendNumber(std::string& out, long long value, int width) {
    const std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    }
    out += digits;
}

bool IsTimeToken(TokenKind kind) {
    return kind == TokenKind::Hour || kind == TokenKind::Minute || kind == TokenKind::Second ||
           kind == TokenKind::SecondFraction || kind == TokenKind::AmPm || kind == TokenKind::ElapsedHour ||
           kind == TokenKind::ElapsedMinute || kind == TokenKind::ElapsedSecond;
}

// A serial split into whole days and the units (10^-decimals s) of its time of day.
struct SplitSerial {
    long long days = 0;
    long long hour = 0;
    long long minute = 0;
    long long second = 0;
    long long fraction = 0; // units below the second
};

// With time parts shown, the serial is rounded to the smallest unit shown (a second, or a tenth, a
// hundredth or a thousandth of one), carrying into the minute, hour and day; a date alone is the
// whole day the serial falls in.
SplitSerial Split(double serial, bool hasTime, int decimals) {
    SplitSerial split;
    if (!hasTime) {
        split.days = static_cast<long long>(std::floor(serial));
        return split;
    }
    long long unitsPerSecond = 1;
    for (int i = 0; i < decimals; ++i) {
        unitsPerSecond *= 10;
    }
    const long long unitsPerDay = 86400 * unitsPerSecond;
    const long long total = std::llround(serial * static_cast<double>(unitsPerDay));
    split.days = total / unitsPerDay;
    long long rest = total % unitsPerDay;
    split.fraction = rest % unitsPerSecond;
    rest /= unitsPerSecond;
    split.second = rest % 60;
    split.minute = rest / 60 % 60;
    split.hour = rest / 3600;
    return split;
}

// The first letter of a name, whole in UTF-8.
std::string_view FirstLetter(std::string_view name) {
    std::size_t end = name.empty() ? 0 : 1;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return name.substr(0, end);
}

// Languages that inflect month names (Russian, Polish, Greek, ...) write the full name in a date that
// shows the day of the month in the form it takes there: "15 марта 2023", but "март" on its own.
void AppendMonth(std::string& out, int month, int count, const DateNames* names, bool withDay) {
    const auto index = static_cast<std::size_t>(month - 1);
    const std::string_view name = names ? std::string_view(names->months[index]) : MonthNames[index];
    if (count <= 2) {
        AppendNumber(out, month, count);
    } else if (count == 3) {
        out += names ? std::string_view(names->shortMonths[index]) : name.substr(0, 3);
    } else if (count == 5) {
        out += FirstLetter(name);
    } else {
        out += names && withDay ? std::string_view(names->monthsOfDay[index]) : name;
    }
}

void AppendDay(std::string& out, const CalendarDate& date, int count, const DateNames* names) {
    const auto index = static_cast<std::size_t>(date.weekday);
    const std::string_view name = names ? std::string_view(names->days[index]) : DayNames[index];
    if (count <= 2) {
        AppendNumber(out, date.day, count);
    } else if (count == 3) {
        out += names ? std::string_view(names->shortDays[index]) : name.substr(0, 3);
    } else {
        out += name;
    }
}

void AppendFraction(std::string& out, long long fraction, int decimals, int count, const std::string& decimal) {
    std::string digits;
    AppendNumber(digits, fraction, decimals);
    digits.resize(static_cast<std::size_t>(count), '0');
    out += decimal;
    out += digits;
}

struct DateContext {
    const SplitSerial& time;
    const CalendarDate& date;
    bool twelveHour;
    int decimals;
    const DateNames* names;
    bool showsDayOfMonth;
    const std::string& decimal;
};

void AppendToken(std::string& out, const FormatToken& t, const DateContext& c) {
    const long long totalHours = c.time.days * 24 + c.time.hour;
    const int width = std::min(t.count, 2);
    switch (t.kind) {
    case TokenKind::Literal:
        out += t.text;
        break;
    case TokenKind::Year:
        AppendNumber(out, t.count <= 2 ? c.date.year % 100 : c.date.year, t.count <= 2 ? 2 : 4);
        break;
    case TokenKind::BuddhistYear:
        AppendNumber(out, t.count <= 2 ? (c.date.year + 543) % 100 : c.date.year + 543, t.count <= 2 ? 2 : 4);
        break;
    case TokenKind::Month:
        AppendMonth(out, c.date.month, t.count, c.names, c.showsDayOfMonth);
        break;
    case TokenKind::Day:
        AppendDay(out, c.date, t.count, c.names);
        break;
    case TokenKind::Hour: {
        const long long hour12 = c.time.hour % 12 == 0 ? 12 : c.time.hour % 12;
        AppendNumber(out, c.twelveHour ? hour12 : c.time.hour, width);
        break;
    }
    case TokenKind::Minute:
        AppendNumber(out, c.time.minute, width);
        break;
    case TokenKind::Second:
        AppendNumber(out, c.time.second, width);
        break;
    case TokenKind::SecondFraction:
        AppendFraction(out, c.time.fraction, c.decimals, t.count, c.decimal);
        break;
    case TokenKind::AmPm:
        out += c.time.hour < 12 ? t.text : t.text2;
        break;
    case TokenKind::ElapsedHour:
        AppendNumber(out, totalHours, t.count);
        break;
    case TokenKind::ElapsedMinute:
        AppendNumber(out, totalHours * 60 + c.time.minute, t.count);
        break;
    case TokenKind::ElapsedSecond:
        AppendNumber(out, (totalHours * 60 + c.time.minute) * 60 + c.time.second, t.count);
        break;
    default:
        break;
    }
}

} // namespace

CalendarDate SerialToDate(long long serialDay, bool date1904) {
    CalendarDate date;
    if (date1904) {
        date = CivilFromDays(serialDay + Epoch1904);
        date.weekday = static_cast<int>((serialDay % 7 + 7 + 5) % 7); // 1904-01-01 was a Friday
        return date;
    }
    // The 1900 system counts a 29 February 1900 that never was, and starts at "January 0".
    if (serialDay == 0) {
        date = {1900, 1, 0, 0};
    } else if (serialDay == 60) {
        date = {1900, 2, 29, 0};
    } else {
        date = CivilFromDays(serialDay + Epoch1900 + (serialDay < 60 ? 1 : 0));
    }
    // Weekdays count on from serial 1 as a Sunday, so those before March 1900 are one day off, as shown.
    date.weekday = static_cast<int>((serialDay % 7 + 7 + 6) % 7);
    return date;
}

bool RenderDateSection(const FormatSection& section, double serial, bool date1904, const std::string& decimal,
                       std::string& out) {
    const long long last = date1904 ? LastSerial1904 : LastSerial1900;
    if (!(serial < static_cast<double>(last + 1))) {
        return false;
    }
    bool hasTime = false;
    for (const FormatToken& t : section.tokens) {
        hasTime = hasTime || IsTimeToken(t.kind);
    }
    const SplitSerial time = Split(serial, hasTime, section.secondDecimals);
    if (time.days > last) {
        return false;
    }
    const CalendarDate date = SerialToDate(time.days, date1904);
    const DateContext context{
        time, date, section.twelveHour, section.secondDecimals, section.names, section.showsDayOfMonth, decimal};
    for (const FormatToken& t : section.tokens) {
        AppendToken(out, t, context);
    }
    return true;
}

} // namespace quenlo
