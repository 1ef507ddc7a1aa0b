#include "cellformat/BuiltinFormats.h"

#include "cellformat/PlatformNumbers.h"
#include "cellformat/TruthWords.h"

#include <QLocale>
#include <QString>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace quenlo {

namespace {

// Codes of ids 0-49 that render the same everywhere (empty: locale-dependent or unused).
constexpr std::array<std::string_view, 50> FixedCodes = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "",
    "",
    "",
    "",
    "0%",
    "0.00%",
    "0.00E+00",
    "# ?/?",
    "# ??"
    "/??", // split: "??/" would read as a trigraph
    "",
    "d-mmm-yy",
    "d-mmm",
    "mmm-yy",
    "h:mm AM/PM",
    "h:mm:ss AM/PM",
    "h:mm",
    "h:mm:ss",
    "",
    "General",
    "General",
    "General",
    "General",
    "",
    "",
    "",
    "",
    "",
    "h:mm",
    "h:mm:ss",
    "mmm-yy",
    "d-mmm",
    "",
    "#,##0_);(#,##0)",
    "#,##0_);[Red](#,##0)",
    "#,##0.00_);(#,##0.00)",
    "#,##0.00_);[Red](#,##0.00)",
    R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))",
    "",
    R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))",
    "",
    "mm:ss",
    "[h]:mm:ss",
    "mm:ss.0", // ECMA-376 prints "mmss.0"; Excel and LibreOffice show minutes and seconds
    "##0.0E+0",
    "@",
};

// Thai ids 59-81 show as these ids do.
constexpr std::array<std::uint32_t, 23> ThaiIds = {1,  2,  3,  4,  0,  0,  0,  0,  9,  10, 12, 13,
                                                   14, 14, 15, 16, 17, 20, 21, 22, 45, 46, 47};

bool IsShortDateId(std::uint32_t id) {
    // 27-31, 36 and 50-58 are East Asian dates; outside those locales they show as the short date.
    return id == 14 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58);
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c != '"') {
            out += c;
        }
    }
    return out + "\"";
}

std::string CurrencyCode(std::uint32_t id, const FormatLocale& locale) {
    const std::string number = id <= 6 ? "#,##0" : "#,##0.00";
    const std::string symbol = Quoted(locale.currency);
    const std::string red = id == 6 || id == 8 ? "[Red]" : "";
    if (locale.currencyFirst) {
        return symbol + number + "_);" + red + "\\(" + symbol + number + "\\)";
    }
    return number + " " + symbol + ";" + red + "-" + number + " " + symbol;
}

std::string AccountingCode(std::uint32_t id, const FormatLocale& locale) {
    const std::string number = id == 42 ? "#,##0" : "#,##0.00";
    const std::string dash = id == 42 ? "\"-\"_)" : "\"-\"??_)";
    const std::string symbol = Quoted(locale.currency);
    if (locale.currencyFirst) {
        return "_(" + symbol + "* " + number + "_);_(" + symbol + "* \\(" + number + "\\);_(" + symbol + "* " + dash +
               ";_(@_)";
    }
    return "_-* " + number + " " + symbol + "_-;-* " + number + " " + symbol + "_-;_-* " + dash + " " + symbol +
           "_-;_-@_-";
}

// Turns a Qt date format ("dd.MM.yy", "M/d/yy") into a format code with a four-digit year.
std::string QtDateToFormatCode(const QString& qtFormat) {
    const std::string format = qtFormat.toStdString();
    std::string out;
    std::string literal;
    const auto flushLiteral = [&] {
        if (!literal.empty()) {
            out += Quoted(literal);
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) {
            ++run;
        }
        if (c == 'd' || c == 'M' || c == 'y') {
            flushLiteral();
            const std::size_t count = c == 'y' ? 4 : std::min<std::size_t>(run, 4);
            out.append(count, c == 'M' ? 'm' : c);
            i += run;
        } else if (c == '\'') {
            const std::size_t end = format.find('\'', i + 1);
            if (end == i + 1) {
                literal += '\'';
            } else {
                literal += format.substr(i + 1, (end == std::string::npos ? format.size() : end) - i - 1);
            }
            i = end == std::string::npos ? format.size() : end + 1;
        } else if (c == '/' || c == '-' || c == '.' || c == ' ' || c == ',') {
            flushLiteral();
            out += c;
            ++i;
        } else {
            literal += c;
            ++i;
        }
    }
    flushLiteral();
    return out;
}

} // namespace

bool IsSystemLongDate(const std::string& code) {
    static constexpr std::string_view Tag = "[$-f800]";
    for (std::size_t i = 0; i + Tag.size() <= code.size(); ++i) {
        std::size_t k = 0;
        while (k < Tag.size() && std::tolower(static_cast<unsigned char>(code[i + k])) == Tag[k]) {
            ++k;
        }
        if (k == Tag.size()) {
            return true;
        }
    }
    return false;
}

FormatLocale FormatLocaleFrom(const QLocale& locale) {
    FormatLocale settings;
    if (locale.language() == QLocale::C) {
        return settings;
    }
    const std::string shortDate = QtDateToFormatCode(locale.dateFormat(QLocale::ShortFormat));
    if (shortDate.find('d') != std::string::npos && shortDate.find('m') != std::string::npos) {
        settings.shortDate = shortDate;
    }
    const std::string longDate = QtDateToFormatCode(locale.dateFormat(QLocale::LongFormat));
    if (longDate.find('d') != std::string::npos && longDate.find('m') != std::string::npos) {
        settings.longDate = longDate;
    }
    const QString symbol = locale.currencySymbol();
    if (!symbol.isEmpty()) {
        settings.currency = symbol.toStdString();
        settings.currencyFirst = locale.toCurrencyString(1.0).startsWith(symbol);
    }
    settings.numbers = {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
    const TruthWords words = TruthWordsFor(QLocale::languageToCode(locale.language()).toStdString());
    settings.trueText = words.trueText;
    settings.falseText = words.falseText;
    return settings;
}

FormatLocale FormatLocaleNamed(const std::string& name) {
    const QLocale locale(QString::fromStdString(name));
    const bool c = name == "C" || name == "POSIX";
    // QLocale falls back to C for a name it does not know.
    if (name.empty() || (!c && locale.language() == QLocale::C)) {
        throw std::invalid_argument("\"" + name + "\" names no locale; give one such as de_DE, fr_CH, en_US or C.");
    }
    FormatLocale settings = FormatLocaleFrom(locale);
    if (const std::optional<NumberSymbols> system = PlatformNumberSymbols(name)) {
        settings.numbers = *system;
    }
    return settings;
}

namespace {

std::mutex chosenMutex;
std::optional<FormatLocale> chosen;
bool systemRead = false; // under chosenMutex

FormatLocale ReadSystemFormatLocale() {
    const std::lock_guard lock(chosenMutex);
    systemRead = true;
    if (chosen) {
        return *chosen;
    }
    FormatLocale settings = FormatLocaleFrom(QLocale::system());
    if (const std::optional<NumberSymbols> system = PlatformNumberSymbols({})) {
        settings.numbers = *system;
    }
    return settings;
}

} // namespace

const FormatLocale& SystemFormatLocale() {
    static const FormatLocale settings = ReadSystemFormatLocale();
    return settings;
}

void UseFormatLocale(FormatLocale settings) {
    const std::lock_guard lock(chosenMutex);
    if (systemRead) {
        throw std::logic_error("UseFormatLocale after the locale settings were first read");
    }
    chosen = std::move(settings);
}

bool IsLocaleDependentFormat(std::uint32_t id) {
    return IsShortDateId(id) || (id >= 5 && id <= 8) || id == 22 || id == 42 || id == 44 || id == 71 || id == 72 ||
           id == 78;
}

std::string BuiltinFormatCode(std::uint32_t id, const FormatLocale& locale) {
    if (id >= 59 && id <= 81) {
        id = ThaiIds[id - 59];
    }
    if (IsShortDateId(id)) {
        return locale.shortDate;
    }
    if (id == 22) {
        return locale.shortDate + " h:mm";
    }
    if (id >= 5 && id <= 8) {
        return CurrencyCode(id, locale);
    }
    if (id == 42 || id == 44) {
        return AccountingCode(id, locale);
    }
    if (id < FixedCodes.size()) {
        return std::string(FixedCodes[id]);
    }
    return "General";
}

} // namespace quenlo
