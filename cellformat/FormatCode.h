#pragma once
// A spreadsheet number format code ("#,##0.00;[Red]-#,##0.00", "dd/mm/yyyy h:mm") parsed once into
// sections of tokens, ready to render many values. Parsing never fails: whatever a workbook holds,
// unknown parts become literal text or are skipped, so a hostile code can only give odd text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

struct DateNames;

enum class TokenKind : std::uint8_t {
    Literal,     // text shown as it stands
    General,     // the General rendering of the number
    TextValue,   // @: the cell's text
    IntDigit,    // 0 # ? before the decimal point (symbol says which)
    DecDigit,    // 0 # ? after the decimal point
    Point,       // the decimal point
    ExpMark,     // E+ or E- (symbol '+' or '-'; text holds the E as written)
    ExpDigit,    // exponent digits
    NumDigit,    // fraction numerator
    FractionBar, // the / of a fraction
    DenDigit,    // fraction denominator placeholder
    FixedDenom,  // fraction with a fixed denominator (number)
    Year,        // count 1-2: two digits, 3+: four digits
    BuddhistYear,
    Month, // m mm mmm mmmm mmmmm
    Day,   // d dd ddd dddd
    Hour,
    Minute,
    Second,
    SecondFraction, // .0 .00 .000 after seconds (count digits)
    AmPm,           // text holds the morning designator, text2 the afternoon one
    ElapsedHour,    // [h] [hh]
    ElapsedMinute,  // [m] [mm]
    ElapsedSecond,  // [s] [ss]
};

struct FormatToken {
    TokenKind kind = TokenKind::Literal;
    char symbol = 0;          // digit placeholder '0' '#' '?', exponent sign '+' '-'
    int count = 1;            // letters of a date token, digits of a second fraction
    std::uint32_t number = 0; // FixedDenom
    std::string text;
    std::string text2;
};

struct FormatCondition {
    enum class Op : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    Op op = Op::Equal;
    double bound = 0.0;

    bool Matches(double value) const;
};

struct FormatSection {
    enum class Kind : std::uint8_t { Number, Fraction, Date, Text, Literal };

    Kind kind = Kind::Literal;
    std::optional<FormatCondition> condition;
    std::vector<FormatToken> tokens;

    // Number and fraction sections.
    int intDigits = 0;  // placeholders before the point (or of the fraction's whole part)
    int decDigits = 0;  // placeholders after the point
    int expDigits = 0;  // placeholders after E+
    int numDigits = 0;  // fraction numerator placeholders
    int denDigits = 0;  // fraction denominator placeholders
    int pointShift = 0; // powers of ten: +2 per %, -3 per scaling comma
    bool grouping = false;
    bool hasExponent = false;
    bool hasGeneral = false;

    // Date sections.
    bool twelveHour = false;
    int secondDecimals = 0;
    bool elapsedOnly = false;         // nothing but one of [h], [m], [s]: a count that may be negative
    const DateNames* names = nullptr; // month and day names of a locale tag ([$-419]); nullptr: English
    bool showsDayOfMonth = false;     // a d or dd: full month names take the form they have in a date
};

// Which numbers a section takes. Missing conditions default to > 0, < 0 and = 0 (with two sections:
// >= 0 and < 0); after a first section with a condition of its own, an unconditioned second section
// takes every other number, as the third always does.
struct SectionRule {
    std::optional<FormatCondition> condition; // none: every number the sections before it leave
    bool showsSign = true;                    // false when no positive number reaches the section
};

struct ParsedFormat {
    std::vector<FormatSection> sections; // at most four; empty means General
    std::vector<SectionRule> rules;      // of the sections for numbers: those before any text section, at most three
};

// Parses a format code; "General" and the empty code give no sections.
ParsedFormat ParseFormatCode(std::string_view code);

} // namespace quenlo
