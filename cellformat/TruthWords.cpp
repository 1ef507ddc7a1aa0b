#include "cellformat/TruthWords.h"

#include <algorithm>
#include <array>

namespace quenlo {

namespace {

struct Words {
    std::string_view language;
    std::string_view trueText;
    std::string_view falseText;
};

// Sorted by language code. English, Hebrew, Japanese, Chinese and Slovenian show TRUE and FALSE.
constexpr std::array<Words, 28> Table = {{
    {"ar", "صح", "خطأ"},
    {"bg", "ВЯРНО", "НЕВЯРНО"},
    {"ca", "VERITAT", "FALS"},
    {"cs", "PRAVDA", "NEPRAVDA"},
    {"da", "SAND", "FALSK"},
    {"de", "WAHR", "FALSCH"},
    {"el", "ΣΩΣΤΌ", "ΛΆΘΟΣ"},
    {"es", "VERDADERO", "FALSO"},
    {"et", "TÕENE", "VÄÄR"},
    {"fi", "TOSI", "EPÄTOSI"},
    {"fr", "VRAI", "FAUX"},
    {"hr", "TOČNO", "NETOČNO"},
    {"hu", "IGAZ", "HAMIS"},
    {"is", "RÉTT", "RANGT"},
    {"it", "VERO", "FALSO"},
    {"ko", "참", "거짓"},
    {"lt", "TEISINGAI", "NETEISINGAI"},
    {"lv", "PATIESS", "APLAMS"},
    {"nb", "SANN", "USANN"},
    {"nl", "WAAR", "ONWAAR"},
    {"pl", "PRAWDA", "FAŁSZ"},
    {"pt", "VERDADEIRO", "FALSO"},
    {"ro", "ADEVĂRAT", "FALS"},
    {"ru", "ИСТИНА", "ЛОЖЬ"},
    {"sk", "PRAVDA", "NEPRAVDA"},
    {"sv", "SANT", "FALSKT"},
    {"tr", "DOĞRU", "YANLIŞ"},
    {"uk", "ІСТИНА", "БРЕХНЯ"},
}};

} // namespace

TruthWords TruthWordsFor(std::string_view language) {
    const auto it = std::lower_bound(Table.begin(), Table.end(), language,
                                     [](const Words& w, std::string_view code) { return w.language < code; });
    if (it == Table.end() || it->language != language) {
        return {};
    }
    return {std::string(it->trueText), std::string(it->falseText)};
}

} // namespace quenlo
