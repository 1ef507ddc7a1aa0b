// CellText beyond the rendering table: value kinds, the user's locale, the parse cache, the 1904
// date system and hostile format codes.

#include "cellformat/CellText.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quenlo {
namespace {

// Compares CellText's results with exact texts for ordinary cells, then feeds it malformed and
// random codes for which only the length of the text is checked. Number wraps a double and a
// pointer to a NumberFormat, and the cell goes to CellText with a date system and a locale, which
// FormatLocaleFrom can make from Qt's data. The cache test passes one FormatCache through
// successive calls, so the order of its steps matters. ExpectSane holds the check that the hostile
// tests share.
const FormatLocale EnUs{}; // the defaults are en-US
const WorkbookFormatting System1900{false};
const WorkbookFormatting System1904{true};

// The cell keeps the pointer, not a copy, so the format must live until CellText has returned.
// Without a format the number shows as General.
CellValue Number(double value, const NumberFormat* format = nullptr) {
    return {CellValue::Kind::Number, value, {}, format};
}

TEST(CellText, KindsOtherThanNumbers) {
    const NumberFormat percent{10, {}};
    EXPECT_EQ(CellText({}, System1900, EnUs), "");
    // The percent format is attached to show that it has no effect here: text keeps its zeros and
    // its outer spaces, and no kind in this test gains a percent sign.
    EXPECT_EQ(CellText({CellValue::Kind::Text, 0, " 00123 ", &percent}, System1900, EnUs), " 00123 ");
    EXPECT_EQ(CellText({CellValue::Kind::Boolean, 1, {}, &percent}, System1900, EnUs), "TRUE");
    EXPECT_EQ(CellText({CellValue::Kind::Boolean, 0, {}, nullptr}, System1900, EnUs), "FALSE");
    EXPECT_EQ(CellText({CellValue::Kind::Error, 0, "#DIV/0!", &percent}, System1900, EnUs), "#DIV/0!");
}

TEST(CellText, NumbersWithoutFormatAreGeneral) {
    // The sum is 0.30000000000000004 as a double; General must round that last digit away.
    EXPECT_EQ(CellText(Number(0.1 + 0.2), System1900, EnUs), "0.3");
    EXPECT_EQ(CellText(Number(46378), System1900, EnUs), "46378");
    EXPECT_EQ(CellText(Number(std::nan("")), System1900, EnUs), "#NUM!");
    EXPECT_EQ(CellText(Number(-std::numeric_limits<double>::infinity()), System1900, EnUs), "#NUM!");
}

TEST(CellText, ZipCodesKeepTheirZeros) {
    const NumberFormat zip{164, "00000"};
    EXPECT_EQ(CellText(Number(123, &zip), System1900, EnUs), "00123");
}

TEST(FormatLocale, FollowsTheQtLocaleWithAFourDigitYear) {
    struct Case {
        const char* locale;
        const char* shortDate;
        const char* currency;
        bool currencyFirst;
    };
    // The patterns are in the letters of format codes, where the month is a small m, while Qt
    // writes it as a capital M. Whether day and month are padded differs by locale: m/d for en_US,
    // dd/mm for en_GB.
    const Case cases[] = {
        {"en_US", "m/d/yyyy", "$", true},   {"en_GB", "dd/mm/yyyy", "£", true},  {"de_DE", "dd.mm.yyyy", "€", false},
        {"nl_NL", "dd-mm-yyyy", "€", true}, {"ja_JP", "yyyy/mm/dd", "￥", true}, {"sv_SE", "yyyy-mm-dd", "kr", false},
    };
    for (const Case& c : cases) {
        const FormatLocale settings = FormatLocaleFrom(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(settings.shortDate, c.shortDate) << c.locale;
        EXPECT_EQ(settings.currency, c.currency) << c.locale;
        EXPECT_EQ(settings.currencyFirst, c.currencyFirst) << c.locale;
    }
    // Qt's C locale must end up with the same short date and currency as en_US.
    const FormatLocale c = FormatLocaleFrom(QLocale::c());
    EXPECT_EQ(c.shortDate, "m/d/yyyy");
    EXPECT_EQ(c.currency, "$");
}

TEST(FormatLocale, ShortDateAndDateTimeFollowTheLocale) {
    const FormatLocale british = FormatLocaleFrom(QLocale(QStringLiteral("en_GB")));
    const FormatLocale german = FormatLocaleFrom(QLocale(QStringLiteral("de_DE")));
    const NumberFormat shortDate{14, {}};
    // Writers store a code with id 14 too; the id still means the user's short date.
    const NumberFormat shortDateWithCode{14, "mm-dd-yy"};
    const NumberFormat dateTime{22, {}};
    // The fraction is the time of day: 0.5625 of 24 hours is 13.5 hours. Id 14 leaves it out, id
    // 22 shows it.
    const double when = 46378.5625; // 2026-12-22 13:30
    EXPECT_EQ(CellText(Number(when, &shortDate), System1900, british), "22/12/2026");
    EXPECT_EQ(CellText(Number(when, &shortDate), System1900, german), "22.12.2026");
    EXPECT_EQ(CellText(Number(when, &shortDate), System1900, EnUs), "12/22/2026");
    EXPECT_EQ(CellText(Number(when, &shortDateWithCode), System1900, german), "22.12.2026");
    EXPECT_EQ(CellText(Number(when, &dateTime), System1900, british), "22/12/2026 13:30");
    // An explicit custom code is not the locale's business, unless it asks for the system's long date.
    const NumberFormat custom{165, "yyyy-mm-dd"};
    EXPECT_EQ(CellText(Number(when, &custom), System1900, german), "2026-12-22");
    // The code itself puts the month before the day. The German text below has the day first, so
    // the tag makes the locale's pattern replace the code that follows it.
    const NumberFormat longDate{166, "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy"};
    EXPECT_EQ(CellText(Number(when, &longDate), System1900, EnUs), "Tuesday, December 22, 2026");
    // The order follows the locale; day and month names are English, as in every code without a locale tag.
    EXPECT_EQ(CellText(Number(when, &longDate), System1900, german), "Tuesday, 22. December 2026");
}

TEST(FormatLocale, CurrencyBuiltinsUseTheLocalesSymbol) {
    const FormatLocale german = FormatLocaleFrom(QLocale(QStringLiteral("de_DE")));
    const NumberFormat currency{7, {}};
    // A stored code counts for id 7, unlike id 14, where the id alone decides. The "_)" in the
    // positive section leaves the width of a parenthesis, which shows as the space at the end of
    // the expected text.
    const NumberFormat currencyWithCode{7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"};
    EXPECT_EQ(CellText(Number(-1234.5, &currency), System1900, german), "-1.234,50 €");
    EXPECT_EQ(CellText(Number(1234.5, &currency), System1900, EnUs), "$1,234.50 ");
    // The workbook's own code keeps its symbol; the separators are still the user's.
    EXPECT_EQ(CellText(Number(1234.5, &currencyWithCode), System1900, german), "$1.234,50 ");
}

TEST(FormatCache, FollowsAFormatThatChangesUnderTheSameAddress) {
    FormatCache cache;
    NumberFormat format{164, "0.00"};
    EXPECT_EQ(CellText(Number(2.5, &format), System1900, EnUs, cache), "2.50");
    // Same address and same id, new code: a cache that looked only at the pointer or the id would
    // still give "2.50".
    format.code = "0%";
    EXPECT_EQ(CellText(Number(2.5, &format), System1900, EnUs, cache), "250%");
    // Now the id changes as well and the code is empty, so the locale's short date must take over
    // from the cached percent format.
    format = {14, {}};
    EXPECT_EQ(CellText(Number(45000, &format), System1900, EnUs, cache), "3/15/2023");
    // The format stays as it is and only the locale changes, so a cached short date must not
    // outlive the locale it was made for.
    FormatLocale british;
    british.shortDate = "dd/mm/yyyy";
    british.currency = "£";
    EXPECT_EQ(CellText(Number(45000, &format), System1900, british, cache), "15/03/2023");
}

TEST(DateSystems, NegativeAndOutOfRangeValues) {
    const NumberFormat date{164, "yyyy-mm-dd"};
    const NumberFormat time{164, "h:mm"};
    const NumberFormat elapsed{164, "[h]:mm;-[h]:mm"};
    // 1900: a negative date or time cannot be shown, whichever section would take it.
    EXPECT_EQ(CellText(Number(-1, &date), System1900, EnUs), "########");
    // The value is an hour and a half below zero. The code has a section of its own for negatives,
    // with a minus sign, and still gets the hash marks.
    EXPECT_EQ(CellText(Number(-0.0625, &elapsed), System1900, EnUs), "########");
    EXPECT_EQ(CellText(Number(2958466, &date), System1900, EnUs), "########");
    // 1904: day 0 is 1904-01-01 and negative values show with a minus sign.
    EXPECT_EQ(CellText(Number(0, &date), System1904, EnUs), "1904-01-01");
    // The sign is set before the date of the absolute value: 1 is 1904-01-02, so -1 is not the day
    // before 1904-01-01.
    EXPECT_EQ(CellText(Number(-1, &date), System1904, EnUs), "-1904-01-02");
    // This code has one section, so the minus is added to it. The next code writes its own minus
    // in the second section and must not get another.
    EXPECT_EQ(CellText(Number(-0.0625, &time), System1904, EnUs), "-1:30");
    EXPECT_EQ(CellText(Number(-0.0625, &elapsed), System1904, EnUs), "-1:30");
    // The 1904 count starts 1462 days later, so this is the same day as 2958466 in the 1900
    // system, the first one after 9999-12-31.
    EXPECT_EQ(CellText(Number(2957004, &date), System1904, EnUs), "########");
}

TEST(LocaleTags, NameTheLanguageOfMonthsAndDaysOnly) {
    const double when = 45000.75; // Wednesday 2023-03-15 18:00
    const auto text = [&](const char* code) {
        const NumberFormat format{164, code};
        return CellText(Number(when, &format), System1900, EnUs);
    };
    // Ids without a language keep the English names: a currency id, English itself, an unreadable id.
    EXPECT_EQ(text("[$€-2]mmmm"), "€March");
    EXPECT_EQ(text("[$-409]dddd"), "Wednesday");
    // The id has 17 hexadecimal digits, more than 64 bits can hold; it must neither fail nor wrap
    // into some other language.
    EXPECT_EQ(text("[$-10000000000000409]mmmm"), "March");
    // A tag speaks for its own section only.
    EXPECT_EQ(text("[<45000]0;[$-407]mmmm"), "März");
    // 45000.75 is not below 45000, so the second section is used, and the German tag stays behind
    // in the first.
    EXPECT_EQ(text("[<45000][$-407]mmmm;mmmm"), "March");
    // The first letter of a name is a whole character, however many bytes it takes.
    const std::string month = text("[$-419]mmmm");
    ASSERT_GE(month.size(), 2u);
    // Five m's show only the first letter, here a Cyrillic one of two bytes in UTF-8. Cutting
    // after one byte would leave broken text.
    EXPECT_EQ(text("[$-419]mmmmm"), month.substr(0, 2));
    // Day names follow the tag too; the test asks only that the English one is gone.
    EXPECT_NE(text("[$-419]ddd"), "Wed");
}

// Codes a damaged or hostile workbook may hold. None may crash or make text out of proportion.
const std::vector<std::string> HostileCodes = {
    "\"unterminated",
    "[",
    "[$",
    "[$-",
    "[<",
    "[<abc]0",
    "[>1e400]0",
    "[=nan]0",
    "[h",
    "\\",
    "_",
    "*",
    ";;;;;;;;",
    "0;0;0;0;0;0;0",
    "E+",
    "0E+",
    "0E-",
    "E+0",
    ".E+0",
    "0.0E+0E+0",
    std::string(10, '?') + "/" + std::string(10, '?'),
    "0/0",
    "#/#",
    "# ?/999999999999",
    "0/1000000000",
    "0.0.0.0",
    "#,##0,,,,,,,,,,,,,,,,,,,,",
    std::string(300, '%'),
    std::string(2000, '0'),
    std::string(2000, '#') + ".",
    "." + std::string(2000, '0'),
    std::string(500, ','),
    "yyyyyyyyyyyyyyyyyyyyyyyy",
    "[hhhhhhhhhhhhhhhhhhhhhhhhh]",
    "[sssssssssssssss].000000000000",
    "ss.",
    "s.0",
    "AM/PM",
    "A/P",
    "am/p",
    "a/",
    "\xff\xfe\x30",
    "\"\xe2\x82",
    "\\\xe2",
    "_\xe2",
    "*\xf0\x9f",
    "[$\xe2\x82\xac-407]",
    "@@@@",
    "0@",
    "General General",
    "[Red][Blue][Green]",
    "[Color99999999999]0",
    "mmmmmmmmmmmmmmmmmmmmm",
    "dddddddddddddddddd",
    "e+e-E+E-",
    "b",
    "bbbb",
    "g",
    "[DBNum1]0",
    "0 ?/?" + std::string(200, '?'),
};

// Values at the edges of the number and date code: the largest and smallest magnitudes, a moment
// so close to the end of 9999-12-31 that rounding could carry it past the last date, a number just
// above 2^32, and the two kinds that are not finite.
const std::vector<double> HostileValues = {0,
                                           -1,
                                           1,
                                           0.5,
                                           -0.5,
                                           1e308,
                                           -1e308,
                                           5e-324,
                                           1e-300,
                                           45000.5,
                                           2958465.9999999,
                                           1e15,
                                           -1e15,
                                           1e22,
                                           4294967296.5,
                                           std::nan(""),
                                           std::numeric_limits<double>::infinity()};

// Runs under both date systems, since a negative date takes a different path in each.
void ExpectSane(const std::string& code, double value) {
    const NumberFormat format{164, code};
    for (const WorkbookFormatting& system : {System1900, System1904}) {
        const std::string text = CellText(Number(value, &format), system, EnUs);
        // The limit is in bytes and grows with the code, because literals and digit places
        // lengthen the text. The fixed part leaves room for large values under short codes: 1e308
        // written out with group separators takes 309 digits and 102 commas, 411 in all.
        EXPECT_LE(text.size(), 4 * code.size() + 700) << "code [" << code << "] value " << value;
    }
}

// No text is expected here, as there is no right answer for many of these codes. A crash ends the
// test program, so getting through the loops is itself part of the check.
TEST(HostileFormats, NeverCrashNorExplode) {
    for (const std::string& code : HostileCodes) {
        for (double value : HostileValues) {
            ExpectSane(code, value);
        }
    }
}

TEST(HostileFormats, RandomCodesFromFormatCharacters) {
    // Codes are drawn byte by byte, so the three bytes of the euro sign at the end usually land
    // apart and give invalid UTF-8.
    static constexpr std::string_view Alphabet = "0#?.,%E+-/ ;\"\\_*[]$<>=@hmsdyAPM:bge1234567890General\xe2\x82\xac";
    // The fixed seed repeats the same codes on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261222);
    // The distribution includes its upper bound, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, Alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<std::size_t> valueIndex(0, HostileValues.size() - 1);
    for (int i = 0; i < 20000; ++i) {
        std::string code;
        // The length is drawn once, at the start of the loop, and is at least 1, so the code is
        // not empty.
        for (int n = length(random); n > 0; --n) {
            code += Alphabet[pick(random)];
        }
        ExpectSane(code, HostileValues[valueIndex(random)]);
    }
}

} // namespace
} // namespace quenlo
