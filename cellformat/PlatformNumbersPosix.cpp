#include "cellformat/PlatformNumbers.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace quenlo {

namespace {

std::optional<NumberSymbols> SymbolsOf(const char* name) {
    // newlocale reads LC_ALL, LC_NUMERIC and LANG itself for "", whatever setlocale was told.
    locale_t numeric = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (numeric == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    std::optional<NumberSymbols> symbols;
    const char* codeset = nl_langinfo_l(CODESET, numeric);
    const char* decimal = nl_langinfo_l(RADIXCHAR, numeric);
    const char* group = nl_langinfo_l(THOUSEP, numeric);
    // The C locale has no group separator at all; the spreadsheet then shows en-US numbers.
    const bool plain = std::strcmp(decimal, ".") == 0 && *group == '\0';
    if (std::strcmp(codeset, "UTF-8") == 0 && *decimal != '\0' && !plain) {
        symbols = NumberSymbols{decimal, group};
    }
    freelocale(numeric);
    return symbols;
}

} // namespace

std::optional<NumberSymbols> PlatformNumberSymbols(const std::string& name) {
    if (name == "C" || name == "POSIX") {
        return std::nullopt;
    }
    if (!name.empty() && name.find('.') == std::string::npos) {
        if (auto symbols = SymbolsOf((name + ".UTF-8").c_str())) {
            return symbols;
        }
    }
    return SymbolsOf(name.c_str());
}

} // namespace quenlo
