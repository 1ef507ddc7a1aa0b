#pragma once
// How a spreadsheet shows TRUE and FALSE in the user's language. The words are those LibreOffice Calc 7.4
// shows for a truth value under each locale (measured with Debian's libreoffice-calc-nogui, which has no
// language pack, so they follow the locale alone); a language it leaves in English has no entry. Error
// codes (#N/A, #DIV/0!) it shows in English under every locale, so they have no table.

#include <string>
#include <string_view>

namespace quenlo {

struct TruthWords {
    std::string trueText = "TRUE";
    std::string falseText = "FALSE";
};

// The words for an ISO 639 language code ("de", "fr"); English for a language without its own.
TruthWords TruthWordsFor(std::string_view language);

} // namespace quenlo
