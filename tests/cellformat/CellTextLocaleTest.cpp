// Cell text under the user's regional settings: what LibreOffice Calc shows for these cells under each
// locale (converted to CSV as shown), with the separators the system keeps for it. Literal text in a code
// and what a locale tag rules stay as they are.

#include "cellformat/CellText.h"
#include "cellformat/PlatformNumbers.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <stdexcept>

namespace quenlo {
namespace {

const WorkbookFormatting System1900{};
#define NNBSP "\xE2\x80\xAF" // narrow no-break space: fr_FR's group separator
#define RSQUO "\xE2\x80\x99" // right single quotation mark: de_CH's

struct Case {
    const char* code; // "id:N" for a built-in id
    double value;
    const char* locale;
    const char* text;
};

// clang-format off
const Case Cases[] = {
    {"#,##0.00", 1234.5, "en_US", "1,234.50"},
    {"#,##0.00", 1234.5, "de_DE", "1.234,50"},
    {"#,##0.00", 1234.5, "fr_FR", "1" NNBSP "234,50"},
    {"#,##0.00", 1234.5, "de_CH", "1" RSQUO "234.50"},
    {"#,##0.00", 1234.5, "C", "1,234.50"},
    {"#,##0", 1234567.891, "de_CH", "1" RSQUO "234" RSQUO "568"},
    {"#,##0,", 12345678, "de_DE", "12.346"},
    {"#,##0.00_);(#,##0.00)", -1234.5, "de_DE", "(1.234,50)"},
    {"0.0%", 0.125, "de_DE", "12,5%"},
    {"0.0%", 0.125, "fr_FR", "12,5%"},
    {"0.0%", 0.125, "en_US", "12.5%"},
    {"0.00E+00", 12345.678, "de_DE", "1,23E+04"},
    {"0.00E+00", 12345.678, "C", "1.23E+04"},
    {"##0.0E+0", 1234.5, "fr_FR", "1,2E+3"},
    {"General", 2.5, "de_DE", "2,5"},
    {"General", 2.5, "de_CH", "2.5"},
    {"General", 0.000012345, "fr_FR", "0,000012345"},
    {"General", 1234567.5, "de_DE", "1234567,5"},
    {"General", 1e20, "de_DE", "1E+20"},
    {"General \"x\"", 1234.5, "de_DE", "1234,5 x"},
    {"@", 1234.5, "de_DE", "1234,5"},
    {"# ?/?", 1.5, "de_DE", "1 1/2"},
    {"#,##0 ?/?", 1234.5, "de_DE", "1.234 1/2"},
    {"[h]:mm:ss.00", 1.75, "de_DE", "42:00:00,00"},
    {"[h]:mm:ss.00", 1.75, "en_US", "42:00:00.00"},
    {"mm:ss.0", 1.5, "fr_FR", "00:00,0"},
    {"[h]:mm:ss", 1.75, "de_DE", "42:00:00"},
    // Literal text stays: quoted, escaped, and a second point after the decimals.
    {"0.00 \"kg\"", 1234.5, "de_DE", "1234,50 kg"},
    {"0\\,00", 1234.5, "de_DE", "12,35"},
    {"0\\,00", 1234.5, "en_US", "12,35"},
    {"0.00.0", 5, "de_DE", "5,00.0"},
    {"dd/mm/yyyy hh:mm:ss", 45000.25, "de_DE", "15/03/2023 06:00:00"},
    // A locale tag names the language of month names; the separators stay the user's.
    {"[$-407]#,##0.00", 1234.5, "en_US", "1,234.50"},
    {"[$-409]#,##0.00", 1234.5, "de_DE", "1.234,50"},
    {"[$-407]mmmm d, yyyy", 45000, "en_US", "März 15, 2023"},
    {"#,##0.00 [$€-407]", 1234.5, "en_US", "1,234.50 €"},
    // Built-ins: fixed ones take the separators, the short date, date and time and currency follow the locale.
    {"id:4", 1234.5, "de_DE", "1.234,50"},
    {"id:10", 0.5, "de_DE", "50,00%"},
    {"id:14", 45000, "en_US", "3/15/2023"},
    {"id:14", 45000, "de_DE", "15.03.2023"},
    {"id:14", 45000, "fr_FR", "15/03/2023"},
    {"id:14", 45000, "de_CH", "15.03.2023"},
    {"id:14", 45000, "C", "3/15/2023"},
    {"id:22", 45000.5, "de_DE", "15.03.2023 12:00"},
    {"id:7", 1234.5, "de_DE", "1.234,50 €"},
    {"id:7", 1234.5, "fr_FR", "1" NNBSP "234,50 €"},
    {"id:7", 1234.5, "en_US", "$1,234.50 "},
};
// clang-format on

NumberFormat FormatOf(const Case& c) {
    const std::string code = c.code;
    if (code.starts_with("id:")) {
        return {static_cast<std::uint32_t>(std::stoul(code.substr(3))), {}};
    }
    return {164, code};
}

TEST(CellTextLocale, NumbersShowTheLocalesSeparators) {
    for (const Case& c : Cases) {
        const NumberFormat format = FormatOf(c);
        const CellValue cell{CellValue::Kind::Number, c.value, {}, &format};
        EXPECT_EQ(CellText(cell, System1900, FormatLocaleNamed(c.locale)), c.text)
            << c.code << " " << c.value << " under " << c.locale;
    }
}

TEST(CellTextLocale, TruthValuesInTheLocalesLanguageErrorsInEnglish) {
    struct Words {
        const char* locale;
        const char* trueText;
        const char* falseText;
    };
    const Words cases[] = {{"de_DE", "WAHR", "FALSCH"}, {"de_CH", "WAHR", "FALSCH"}, {"fr_FR", "VRAI", "FAUX"},
                           {"fr_CH", "VRAI", "FAUX"},   {"en_US", "TRUE", "FALSE"},  {"C", "TRUE", "FALSE"},
                           {"es_MX", "VERDADERO", "FALSO"}, {"ja_JP", "TRUE", "FALSE"}};
    for (const Words& w : cases) {
        const FormatLocale locale = FormatLocaleNamed(w.locale);
        EXPECT_EQ(CellText({CellValue::Kind::Boolean, 1, {}, nullptr}, System1900, locale), w.trueText) << w.locale;
        EXPECT_EQ(CellText({CellValue::Kind::Boolean, 0, {}, nullptr}, System1900, locale), w.falseText) << w.locale;
        EXPECT_EQ(CellText({CellValue::Kind::Error, 0, "#N/A", nullptr}, System1900, locale), "#N/A") << w.locale;
    }
}

TEST(CellTextLocale, OneCacheServesSeveralLocales) {
    FormatCache cache;
    const NumberFormat format{4, {}};
    const CellValue cell{CellValue::Kind::Number, 1234.5, {}, &format};
    EXPECT_EQ(CellText(cell, System1900, FormatLocaleNamed("de_DE"), cache), "1.234,50");
    EXPECT_EQ(CellText(cell, System1900, FormatLocaleNamed("en_US"), cache), "1,234.50");
}

// Qt's data give fr_CH a decimal comma; the system, LibreOffice and Windows show a point.
TEST(CellTextLocale, TheSystemsOwnSeparatorsWin) {
    ASSERT_TRUE(PlatformNumberSymbols("fr_CH").has_value())
        << "the fr_CH.UTF-8 locale is missing: tools/install-deps.sh --test generates it";
    const NumberFormat format{4, {}};
    const CellValue cell{CellValue::Kind::Number, 1234.5, {}, &format};
    EXPECT_EQ(CellText(cell, System1900, FormatLocaleNamed("fr_CH")), "1" RSQUO "234.50");
    // A hand-made decimal symbol of the user's is taken whole.
    FormatLocale own;
    own.numbers = {"::", ""};
    EXPECT_EQ(CellText(cell, System1900, own), "1234::50");
}

TEST(CellTextLocale, AnUnknownNameIsRefused) {
    EXPECT_THROW(FormatLocaleNamed("xx_QQ"), std::invalid_argument);
    EXPECT_THROW(FormatLocaleNamed(""), std::invalid_argument);
    EXPECT_EQ(FormatLocaleNamed("POSIX"), FormatLocale{});
}

} // namespace
} // namespace quenlo
