/*
 * Turns a number format code into sections of typed tokens, plus the rules that pick a section for
 * a value. ParseFormatCode has LexSection cut the code into raw tokens, left to right through one
 * shared position, and BuildSection then settles whether they form a date, a fraction or a number
 * and gives them their final kinds. Once the sections are known, SectionRules fills in the
 * conditions the code leaves unstated and decides where a minus sign shows. Malformed input raises
 * no error: an unclosed quote or bracket runs to the end of the code, and unrecognised characters
 * become literal text.
 */
#include "cellformat/FormatCode.h"

#include "cellformat/DateNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quenlo {

namespace {

// What the lexer sees before a section knows whether it shows a number, a fraction or a date.
enum class Raw : std::uint8_t {
    Literal,
    General,
    At,
    Digit,
    Point,
    Comma,
    Percent,
    Slash,
    // The digits written straight after a slash, as the 16 in "# ?/16". They follow a Slash token
    // and turn back into plain text if the section is no fraction.
    FixedDenom,
    Exponent,
    Letter,
    AmPm,
    ElapsedHour,
    ElapsedMinute,
    ElapsedSecond,
};

// One lexed piece of a section. Which fields carry meaning depends on the kind; LiteralText relies
// on them to restore the text when the section gives the piece no special role.
struct RawToken {
    Raw kind = Raw::Literal;
    char symbol = 0;
    // Length of the letter run for Letter and the elapsed kinds; other kinds keep 1, as each
    // placeholder gets its own token.
    int count = 1;
    std::uint32_t number = 0;
    std::string text;
    // The afternoon half of an AM/PM marker, in the spelling of the code; the morning half is in
    // text.
    std::string text2;
};

struct RawSection {
    std::vector<RawToken> tokens;
    std::optional<FormatCondition> condition;
    std::uint32_t localeId = 0;     // of a locale tag, [$-419] or [$р.-419]
    bool endsWithSeparator = false; // a ';' follows, so another section comes (maybe empty)
};

// Parsing stops after this many sections, so whatever follows the fourth ';' is never lexed.
constexpr std::size_t MaxSections = 4;

char Lower(char c) {
    // The cast comes first because std::tolower is undefined for negative values, which the bytes
    // of a UTF-8 character can be where char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the length from the lead byte, so that an escaped or literal character is taken whole. A
// stray continuation byte counts as 1, and a character cut off by the end of the code is clamped
// to what remains. i must be inside s.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if ((c >> 5) == 0x6) {
        n = 2;
    } else if ((c >> 4) == 0xE) {
        n = 3;
    } else if ((c >> 3) == 0x1E) {
        n = 4;
    }
    return std::min(n, s.size() - i);
}

// The word must be given in lower case, since s alone is folded. i must not exceed s.size(), or
// the unsigned subtraction wraps round.
bool MatchesNoCase(std::string_view s, std::size_t i, std::string_view word) {
    if (s.size() - i < word.size()) {
        return false;
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (Lower(s[i + k]) != word[k]) {
            return false;
        }
    }
    return true;
}

void AddLiteral(std::vector<RawToken>& tokens, std::string_view text) {
    if (text.empty()) {
        return;
    }
    // Joining neighbours keeps a run of plain characters in one token, so "abc" typed without
    // quotes is one literal, not three.
    if (!tokens.empty() && tokens.back().kind == Raw::Literal) {
        tokens.back().text.append(text);
        return;
    }
    RawToken t;
    t.text = std::string(text);
    tokens.push_back(std::move(t));
}

void Add(std::vector<RawToken>& tokens, Raw kind, char symbol = 0, int count = 1) {
    RawToken t;
    t.kind = kind;
    t.symbol = symbol;
    t.count = count;
    tokens.push_back(std::move(t));
}

std::optional<FormatCondition> ParseCondition(std::string_view s) {
    using Op = FormatCondition::Op;
    // Two-character operators stand first because the first prefix that matches wins: with "<"
    // ahead of "<=", the code "<=5" would leave "=5", which is no number.
    static constexpr std::pair<std::string_view, Op> ops[] = {
        {"<=", Op::LessEqual}, {">=", Op::GreaterEqual}, {"<>", Op::NotEqual},
        {"<", Op::Less},       {">", Op::Greater},       {"=", Op::Equal},
    };
    for (const auto& [text, op] : ops) {
        if (s.starts_with(text)) {
            std::string_view rest = s.substr(text.size());
            while (!rest.empty() && rest.front() == ' ') {
                rest.remove_prefix(1);
            }
            // std::from_chars accepts a minus sign but no plus sign, so "+5" has to lose its plus
            // here.
            if (!rest.empty() && rest.front() == '+') {
                rest.remove_prefix(1);
            }
            double bound = 0;
            const auto res = std::from_chars(rest.data(), rest.data() + rest.size(), bound);
            // Without a readable number there is no condition at all. Text after the number is
            // ignored, so "<100x" still gives a bound of 100.
            if (res.ec != std::errc() || rest.empty()) {
                return std::nullopt;
            }
            return FormatCondition{op, bound};
        }
    }
    return std::nullopt;
}

// [Red], [$€-407], [<100], [hh]: colours and locales are skipped, a currency symbol is kept.
void LexBracket(std::string_view content, RawSection& section) {
    if (content.empty()) {
        return;
    }
    if (content.front() == '$') {
        const std::size_t dash = content.find('-');
        // Without a dash, dash - 1 is still a huge length and substr takes all the rest: "$kr"
        // gives "kr". For "$-419" the dash is at 1, the length is 0 and AddLiteral drops the empty
        // text.
        AddLiteral(section.tokens, content.substr(1, dash - 1));
        if (dash != std::string_view::npos && section.localeId == 0) {
            const std::string_view id = content.substr(dash + 1);
            std::uint32_t localeId = 0;
            const auto res = std::from_chars(id.data(), id.data() + id.size(), localeId, 16);
            // The id is hexadecimal and must fill the rest of the bracket; otherwise it stays 0,
            // meaning no locale, and a later tag in the section may still set it. "419" gives
            // 1049.
            section.localeId = res.ec == std::errc() && res.ptr == id.data() + id.size() ? localeId : 0;
        }
        return;
    }
    if (content.front() == '<' || content.front() == '>' || content.front() == '=') {
        // The first condition that parses wins; later ones in the same section are ignored.
        if (!section.condition) {
            section.condition = ParseCondition(content);
        }
        return;
    }
    const char letter = Lower(content.front());
    // The letters must all be the same, so "hh" is elapsed hours while a name such as "Magenta"
    // fails the test and leaves no token.
    const bool sameLetter = std::all_of(content.begin(), content.end(), [&](char c) { return Lower(c) == letter; });
    if (sameLetter && (letter == 'h' || letter == 'm' || letter == 's')) {
        const Raw kind = letter == 'h' ? Raw::ElapsedHour : letter == 'm' ? Raw::ElapsedMinute : Raw::ElapsedSecond;
        Add(section.tokens, kind, letter, static_cast<int>(content.size()));
    }
}

bool IsDateLetter(char lower) {
    return lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's' || lower == 'e' ||
           lower == 'b' || lower == 'g';
}

// Lexes one section starting at pos; stops after its ';' or at the end of the code.
RawSection LexSection(std::string_view code, std::size_t& pos) {
    // The order of the tests below matters, as several of them compete for the same letters.
    // Quotes, escapes and brackets consume their own content, so a ';' inside them doesn't end the
    // section.
    RawSection section;
    auto& tokens = section.tokens;
    while (pos < code.size()) {
        const char c = code[pos];
        const char lower = Lower(c);
        if (c == ';') {
            ++pos;
            section.endsWithSeparator = true;
            break;
        }
        if (c == '"') {
            const std::size_t end = code.find('"', pos + 1);
            const std::size_t stop = end == std::string_view::npos ? code.size() : end;
            AddLiteral(tokens, code.substr(pos + 1, stop - pos - 1));
            pos = stop == code.size() ? stop : stop + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++pos;
            // A backslash keeps the next character, an underscore replaces it by one space, and an
            // asterisk drops it. At the end of the code the length is 0, which leaves pos in
            // range.
            const std::size_t len = pos < code.size() ? Utf8Length(code, pos) : 0;
            if (c == '\\') {
                AddLiteral(tokens, code.substr(pos, len));
            } else if (c == '_') {
                AddLiteral(tokens, " ");
            }
            pos += len;
        } else if (c == '[') {
            const std::size_t end = code.find(']', pos + 1);
            const std::size_t stop = end == std::string_view::npos ? code.size() : end;
            LexBracket(code.substr(pos + 1, stop - pos - 1), section);
            pos = stop == code.size() ? stop : stop + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            Add(tokens, Raw::Digit, c);
            ++pos;
        } else if (c == '.' || c == ',' || c == '%' || c == '@') {
            Add(tokens, c == '.' ? Raw::Point : c == ',' ? Raw::Comma : c == '%' ? Raw::Percent : Raw::At, c);
            ++pos;
        } else if (c == '/') {
            Add(tokens, Raw::Slash, c);
            ++pos;
            // The first digit must be 1 to 9, because "/0" starts a placeholder denominator.
            if (pos < code.size() && code[pos] >= '1' && code[pos] <= '9') {
                std::size_t end = pos;
                // Nine digits at most, so the value (up to 999999999) fits the 32-bit number.
                while (end < code.size() && IsAsciiDigit(code[end]) && end - pos < 9) {
                    ++end;
                }
                RawToken t;
                t.kind = Raw::FixedDenom;
                t.text = std::string(code.substr(pos, end - pos));
                std::from_chars(code.data() + pos, code.data() + end, t.number);
                tokens.push_back(std::move(t));
                pos = end;
            }
        } else if (lower == 'e' && pos + 1 < code.size() && (code[pos + 1] == '+' || code[pos + 1] == '-')) {
            Add(tokens, Raw::Exponent, code[pos + 1]);
            tokens.back().text = std::string(1, c);
            pos += 2;
        } else if (MatchesNoCase(code, pos, "general")) {
            Add(tokens, Raw::General);
            pos += 7;
        } else if (MatchesNoCase(code, pos, "am/pm") || MatchesNoCase(code, pos, "a/p")) {
            // For "AM/PM" half is 2: text is "AM", text2 starts 3 characters on and is "PM", and 5
            // characters are consumed. For "a/p" half is 1 and 3 are consumed.
            const std::size_t half = MatchesNoCase(code, pos, "am/pm") ? 2 : 1;
            Add(tokens, Raw::AmPm);
            tokens.back().text = std::string(code.substr(pos, half));
            tokens.back().text2 = std::string(code.substr(pos + half + 1, half));
            pos += 2 * half + 1;
        } else if (IsDateLetter(lower)) {
            std::size_t end = pos;
            while (end < code.size() && Lower(code[end]) == lower) {
                ++end;
            }
            // The count is capped, but the text keeps the whole run, so a section that turns out
            // to be no date can still print it in full.
            Add(tokens, Raw::Letter, lower, static_cast<int>(std::min<std::size_t>(end - pos, 64)));
            tokens.back().text = std::string(code.substr(pos, end - pos));
            pos = end;
        } else {
            const std::size_t len = Utf8Length(code, pos);
            AddLiteral(tokens, code.substr(pos, len));
            pos += len;
        }
    }
    return section;
}

void PushLiteral(std::vector<FormatToken>& out, std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (!out.empty() && out.back().kind == TokenKind::Literal) {
        out.back().text.append(text);
        return;
    }
    FormatToken t;
    t.text = std::string(text);
    out.push_back(std::move(t));
}

FormatToken Token(TokenKind kind, const RawToken& raw) {
    FormatToken t;
    t.kind = kind;
    t.symbol = raw.symbol;
    t.count = raw.count;
    t.number = raw.number;
    t.text = raw.text;
    t.text2 = raw.text2;
    return t;
}

// The text a lexed token stands for when it is only literal in this kind of section.
std::string LiteralText(const RawToken& raw) {
    switch (raw.kind) {
    case Raw::Literal:
    case Raw::Letter:
    case Raw::FixedDenom:
        return raw.text;
    case Raw::Exponent:
        return raw.text + raw.symbol;
    case Raw::General:
        return "General";
    case Raw::AmPm:
        return raw.text + "/" + raw.text2;
    case Raw::ElapsedHour:
    case Raw::ElapsedMinute:
    case Raw::ElapsedSecond:
        return {};
    default:
        return std::string(1, raw.symbol);
    }
}

// The letters e, b and g don't make a date by themselves. In a section without y, m, d, h, s,
// AM/PM or an elapsed unit they fall back to literal text.
bool IsDateSection(const RawSection& raw) {
    return std::any_of(raw.tokens.begin(), raw.tokens.end(), [](const RawToken& t) {
        return (t.kind == Raw::Letter && t.symbol != 'e' && t.symbol != 'b' && t.symbol != 'g') ||
               t.kind == Raw::AmPm || t.kind == Raw::ElapsedHour || t.kind == Raw::ElapsedMinute ||
               t.kind == Raw::ElapsedSecond;
    });
}

// An m is reported as Month here; ResolveMinutes corrects it once its neighbours are known. A g
// must be filtered out by the caller, as the default would make it Second.
TokenKind DateLetterKind(char letter) {
    switch (letter) {
    case 'y':
    case 'e':
        return TokenKind::Year;
    case 'b':
        return TokenKind::BuddhistYear;
    case 'm':
        return TokenKind::Month;
    case 'd':
        return TokenKind::Day;
    case 'h':
        return TokenKind::Hour;
    default:
        return TokenKind::Second;
    }
}

bool HasKind(const std::vector<FormatToken>& tokens, TokenKind kind) {
    return std::any_of(tokens.begin(), tokens.end(), [kind](const FormatToken& t) { return t.kind == kind; });
}

// m and mm mean minutes right after an hour or right before a second (literals between them allowed),
// and in a code without days or years also right after a second ("s:m").
void ResolveMinutes(std::vector<FormatToken>& tokens) {
    // In "m/d h:mm" the first m has a day after it and stays a month, while the second finds the
    // hour across the literal ":" and becomes minutes. Any token other than a literal ends the
    // search on its side, AM/PM included.
    auto isDatePart = [](const FormatToken& t) { return t.kind != TokenKind::Literal; };
    const bool timeOnly = !HasKind(tokens, TokenKind::Day) && !HasKind(tokens, TokenKind::Year) &&
                          !HasKind(tokens, TokenKind::BuddhistYear);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Three or more letters are a month whatever stands beside them.
        if (tokens[i].kind != TokenKind::Month || tokens[i].count > 2) {
            continue;
        }
        // Ends one past the nearest date part before i, so 0 means there is none; next is the
        // index of the nearest one after i, or tokens.size().
        std::size_t prev = i;
        while (prev > 0 && !isDatePart(tokens[prev - 1])) {
            --prev;
        }
        std::size_t next = i + 1;
        while (next < tokens.size() && !isDatePart(tokens[next])) {
            ++next;
        }
        const bool afterHour =
            prev > 0 && (tokens[prev - 1].kind == TokenKind::Hour || tokens[prev - 1].kind == TokenKind::ElapsedHour);
        const bool beforeSecond = next < tokens.size() && (tokens[next].kind == TokenKind::Second ||
                                                           tokens[next].kind == TokenKind::ElapsedSecond);
        const bool afterSecond =
            timeOnly && prev > 0 &&
            (tokens[prev - 1].kind == TokenKind::Second || tokens[prev - 1].kind == TokenKind::ElapsedSecond);
        if (afterHour || beforeSecond || afterSecond) {
            tokens[i].kind = TokenKind::Minute;
        }
    }
}

// Beside [h], [m] or [s], a plain h, m or s of the same unit counts elapsed time too ("[h] h" shows
// 75 twice for 75 hours).
void ResolveElapsedUnits(std::vector<FormatToken>& tokens) {
    static constexpr std::pair<TokenKind, TokenKind> units[] = {{TokenKind::Hour, TokenKind::ElapsedHour},
                                                                {TokenKind::Minute, TokenKind::ElapsedMinute},
                                                                {TokenKind::Second, TokenKind::ElapsedSecond}};
    for (const auto& [plain, elapsed] : units) {
        if (HasKind(tokens, elapsed)) {
            for (FormatToken& t : tokens) {
                t.kind = t.kind == plain ? elapsed : t.kind;
            }
        }
    }
}

// Maps raw tokens one to one where it can, then settles what depends on neighbours. Digits,
// commas, slashes and percent signs have no date role and are printed as they are.
FormatSection BuildDateSection(const RawSection& raw) {
    FormatSection s;
    s.kind = FormatSection::Kind::Date;
    auto& out = s.tokens;
    const auto& in = raw.tokens;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const RawToken& t = in[i];
        if (t.kind == Raw::Letter) {
            // A g yields no token, not even its text.
            if (t.symbol != 'g') {
                FormatToken token = Token(DateLetterKind(t.symbol), t);
                if (t.symbol == 'e') {
                    // An e is a full year however many letters were written.
                    token.count = 4;
                }
                out.push_back(std::move(token));
            }
        } else if (t.kind == Raw::AmPm) {
            out.push_back(Token(TokenKind::AmPm, t));
            s.twelveHour = true;
        } else if (t.kind == Raw::ElapsedHour || t.kind == Raw::ElapsedMinute || t.kind == Raw::ElapsedSecond) {
            const TokenKind kind = t.kind == Raw::ElapsedHour     ? TokenKind::ElapsedHour
                                   : t.kind == Raw::ElapsedMinute ? TokenKind::ElapsedMinute
                                                                  : TokenKind::ElapsedSecond;
            out.push_back(Token(kind, t));
        } else if (t.kind == Raw::Point && !out.empty() &&
                   (out.back().kind == TokenKind::Second || out.back().kind == TokenKind::ElapsedSecond) &&
                   i + 1 < in.size() && in[i + 1].kind == Raw::Digit && in[i + 1].symbol == '0') {
            int count = 0;
            // Moves i past the zeros so that they aren't printed as literals too. For "ss.0000"
            // the token's count is 4, while secondDecimals stops at 3.
            while (i + 1 < in.size() && in[i + 1].kind == Raw::Digit && in[i + 1].symbol == '0') {
                ++count;
                ++i;
            }
            FormatToken token;
            token.kind = TokenKind::SecondFraction;
            token.count = std::min(count, 9);
            s.secondDecimals = std::max(s.secondDecimals, std::min(count, 3));
            out.push_back(std::move(token));
        } else if (t.kind == Raw::At) {
            out.push_back(Token(TokenKind::TextValue, t));
        } else {
            PushLiteral(out, LiteralText(t));
        }
    }
    // Minutes must be settled first: until then a plain m is still a Month, and
    // ResolveElapsedUnits would miss it beside [m].
    ResolveMinutes(out);
    ResolveElapsedUnits(out);
    s.names = raw.localeId != 0 ? DateNamesForLocaleId(raw.localeId) : nullptr;
    // One or two letters print a number; ddd and longer don't count here.
    s.showsDayOfMonth = std::any_of(out.begin(), out.end(),
                                    [](const FormatToken& t) { return t.kind == TokenKind::Day && t.count <= 2; });
    // A single literal beside the unit is enough to make this false: "[h]" qualifies, "[h]:mm"
    // doesn't.
    s.elapsedOnly =
        out.size() == 1 && (out[0].kind == TokenKind::ElapsedHour || out[0].kind == TokenKind::ElapsedMinute ||
                            out[0].kind == TokenKind::ElapsedSecond);
    return s;
}

bool IsRawDigit(const std::vector<RawToken>& in, std::size_t i) {
    return i < in.size() && in[i].kind == Raw::Digit;
}

// Classifies a comma: between two integer placeholders it groups thousands; right after a placeholder
// (or another scaling comma) it divides by 1000; anywhere else it is a literal comma.
enum class CommaRole : std::uint8_t { Grouping, Scale, Literal };

// Call it for the commas in order, with the same lastWasScale throughout, since a comma may depend
// on the one before. In "#,##0" the comma has digits on both sides and groups. In "0,," the first
// follows a digit and scales, and the second scales because the first did. Past intEnd a comma
// can't group, so the one in "0.0," scales.
CommaRole ClassifyComma(const std::vector<RawToken>& in, std::size_t i, std::size_t intEnd, bool& lastWasScale) {
    const auto begin = in.begin();
    const bool digitBefore = std::any_of(begin, begin + static_cast<std::ptrdiff_t>(i),
                                         [](const RawToken& t) { return t.kind == Raw::Digit; });
    const bool inInteger = i < intEnd;
    const bool digitAfter = inInteger && std::any_of(begin + static_cast<std::ptrdiff_t>(i) + 1,
                                                     begin + static_cast<std::ptrdiff_t>(intEnd),
                                                     [](const RawToken& t) { return t.kind == Raw::Digit; });
    if (digitBefore && digitAfter) {
        lastWasScale = false;
        return CommaRole::Grouping;
    }
    const bool follows = i > 0 && (in[i - 1].kind == Raw::Digit || (in[i - 1].kind == Raw::Comma && lastWasScale));
    lastWasScale = follows;
    return follows ? CommaRole::Scale : CommaRole::Literal;
}

// Adds the placeholder and its count together, so the section's digit counts stay in step with its
// tokens.
void AddNumberToken(FormatSection& s, const RawToken& t, TokenKind digitKind) {
    FormatToken token = Token(digitKind, t);
    if (digitKind == TokenKind::IntDigit) {
        ++s.intDigits;
    } else if (digitKind == TokenKind::DecDigit) {
        ++s.decDigits;
    } else if (digitKind == TokenKind::ExpDigit) {
        ++s.expDigits;
    } else if (digitKind == TokenKind::NumDigit) {
        ++s.numDigits;
    } else if (digitKind == TokenKind::DenDigit) {
        ++s.denDigits;
    }
    s.tokens.push_back(std::move(token));
}

// Tokens every number-like section shares: percent, General, @ and the literal rest.
void AddCommonToken(FormatSection& s, const RawToken& t) {
    if (t.kind == Raw::Percent) {
        // Two places to the right, so 0.25 under "0%" becomes 25. Each further percent sign adds
        // two more.
        s.pointShift += 2;
        PushLiteral(s.tokens, "%");
    } else if (t.kind == Raw::General) {
        s.hasGeneral = true;
        s.tokens.push_back(Token(TokenKind::General, t));
    } else if (t.kind == Raw::At) {
        s.tokens.push_back(Token(TokenKind::TextValue, t));
    } else {
        PushLiteral(s.tokens, LiteralText(t));
    }
}

// Both neighbours must touch the slash: "?/?" is a fraction, "0 / 0" isn't. The loop bounds
// guarantee a token on either side, which BuildFractionSection relies on.
std::optional<std::size_t> FindFractionSlash(const std::vector<RawToken>& in) {
    for (std::size_t i = 1; i + 1 < in.size(); ++i) {
        if (in[i].kind == Raw::Slash && in[i - 1].kind == Raw::Digit &&
            (in[i + 1].kind == Raw::Digit || in[i + 1].kind == Raw::FixedDenom)) {
            return i;
        }
    }
    return std::nullopt;
}

FormatSection BuildFractionSection(const RawSection& raw, std::size_t slash) {
    FormatSection s;
    s.kind = FormatSection::Kind::Fraction;
    const auto& in = raw.tokens;
    std::size_t numStart = slash;
    while (numStart > 0 && in[numStart - 1].kind == Raw::Digit) {
        --numStart;
    }
    bool lastWasScale = false;
    for (std::size_t i = 0; i < numStart; ++i) {
        if (in[i].kind == Raw::Digit) {
            AddNumberToken(s, in[i], TokenKind::IntDigit);
        } else if (in[i].kind == Raw::Comma) {
            const CommaRole role = ClassifyComma(in, i, numStart, lastWasScale);
            s.grouping = s.grouping || role == CommaRole::Grouping;
            if (role == CommaRole::Literal) {
                PushLiteral(s.tokens, ",");
            }
        } else {
            AddCommonToken(s, in[i]);
        }
    }
    for (std::size_t i = numStart; i < slash; ++i) {
        AddNumberToken(s, in[i], TokenKind::NumDigit);
    }
    FormatToken bar;
    bar.kind = TokenKind::FractionBar;
    s.tokens.push_back(std::move(bar));
    std::size_t i = slash + 1;
    if (in[i].kind == Raw::FixedDenom) {
        s.tokens.push_back(Token(TokenKind::FixedDenom, in[i]));
        ++i;
    } else {
        for (; IsRawDigit(in, i); ++i) {
            AddNumberToken(s, in[i], TokenKind::DenDigit);
        }
    }
    // Placeholders this far on no longer belong to the fraction and are printed as literal
    // characters.
    for (; i < in.size(); ++i) {
        AddCommonToken(s, in[i]);
    }
    return s;
}

FormatSection BuildNumberSection(const RawSection& raw) {
    FormatSection s;
    s.kind = FormatSection::Kind::Number;
    const auto& in = raw.tokens;
    const auto expIt = std::find_if(in.begin(), in.end(), [](const RawToken& t) { return t.kind == Raw::Exponent; });
    // A missing exponent gives in.size(), and a missing point gives expIdx, so the comparisons
    // below need no special case. "0.00E+00" has its point at 1 and its exponent at 4: one
    // integer, two decimal and two exponent digits. Without a point no digit can be a decimal.
    const std::size_t expIdx = static_cast<std::size_t>(expIt - in.begin());
    const auto pointIt = std::find_if(in.begin(), expIt, [](const RawToken& t) { return t.kind == Raw::Point; });
    const std::size_t pointIdx = static_cast<std::size_t>(pointIt - in.begin());
    bool hasPoint = false;
    bool lastWasScale = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const RawToken& t = in[i];
        if (t.kind == Raw::Digit) {
            const TokenKind kind = i < pointIdx ? TokenKind::IntDigit
                                   : i < expIdx ? TokenKind::DecDigit
                                                : TokenKind::ExpDigit;
            AddNumberToken(s, t, kind);
        } else if (t.kind == Raw::Point && i == pointIdx) {
            hasPoint = true;
            s.tokens.push_back(Token(TokenKind::Point, t));
        } else if (t.kind == Raw::Exponent && i == expIdx) {
            s.hasExponent = true;
            s.tokens.push_back(Token(TokenKind::ExpMark, t));
        } else if (t.kind == Raw::Comma && i < expIdx) {
            const CommaRole role = ClassifyComma(in, i, pointIdx, lastWasScale);
            s.grouping = s.grouping || role == CommaRole::Grouping;
            // Each scaling comma moves the point three places left: "0.0,," shifts by -6, so
            // 12300000 becomes 12.3.
            s.pointShift -= role == CommaRole::Scale ? 3 : 0;
            if (role == CommaRole::Literal) {
                PushLiteral(s.tokens, ",");
            }
        } else {
            AddCommonToken(s, t);
        }
    }
    const bool hasText = std::any_of(s.tokens.begin(), s.tokens.end(),
                                     [](const FormatToken& t) { return t.kind == TokenKind::TextValue; });
    // One @ makes the whole section a text section, even beside digit placeholders.
    if (hasText) {
        s.kind = FormatSection::Kind::Text;
    } else if (s.intDigits + s.decDigits == 0 && !hasPoint && !s.hasGeneral) {
        s.kind = FormatSection::Kind::Literal;
    }
    return s;
}

// A date takes precedence, so the slash in "d/m" is never tried as a fraction. A point or exponent
// anywhere rules a fraction out, and "0.0/0" becomes a number with a literal slash.
FormatSection BuildSection(const RawSection& raw) {
    FormatSection s;
    if (IsDateSection(raw)) {
        s = BuildDateSection(raw);
    } else if (const auto slash = FindFractionSlash(raw.tokens);
               slash && std::none_of(raw.tokens.begin(), raw.tokens.end(), [](const RawToken& t) {
                   return t.kind == Raw::Point || t.kind == Raw::Exponent;
               })) {
        s = BuildFractionSection(raw, *slash);
    } else {
        s = BuildNumberSection(raw);
    }
    // Set last, because assigning the builder's result replaces the whole section.
    s.condition = raw.condition;
    return s;
}

bool IsGeneralCode(std::string_view code) {
    while (!code.empty() && code.front() == ' ') {
        code.remove_prefix(1);
    }
    while (!code.empty() && code.back() == ' ') {
        code.remove_suffix(1);
    }
    // An empty or blank code counts as General. Anything beside the word, even a second section,
    // sends the code through the lexer.
    return code.empty() || (code.size() == 7 && MatchesNoCase(code, 0, "general"));
}

// The first count (at most three) sections' rules, sign aside.
std::vector<SectionRule> RulesOf(const std::vector<FormatSection>& sections, std::size_t count) {
    using Op = FormatCondition::Op;
    std::vector<SectionRule> rules(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& own = sections[i].condition;
        // A rule without a condition takes whatever reaches it. Unstated conditions depend on the
        // count: "0;0" gets >= 0 and < 0, "0;0;0" gets > 0, < 0 and the rest. With "[>100]0;0" the
        // second section takes the rest, not just negatives.
        if (own || i == 2 || count == 1 || (i == 1 && count == 2 && sections[0].condition)) {
            rules[i].condition = own;
        } else if (i == 0) {
            rules[i].condition = FormatCondition{count == 2 ? Op::GreaterEqual : Op::Greater, 0.0};
        } else {
            rules[i].condition = FormatCondition{Op::Less, 0.0};
        }
    }
    return rules;
}

// Rules are tried in order and the first match wins, so a value reaches a section when every
// earlier rule refuses it and its own accepts it. An earlier rule without a condition lets nothing
// through.
bool Reaches(const std::vector<SectionRule>& rules, std::size_t index, double value) {
    for (std::size_t i = 0; i < index; ++i) {
        if (!rules[i].condition || rules[i].condition->Matches(value)) {
            return false;
        }
    }
    return !rules[index].condition || rules[index].condition->Matches(value);
}

// A section shows a negative number without its sign when no positive number can reach it: the
// second of "0;0", but also "[<-10]0" or the rest after "[>=-1]0;". Conditions are half-lines and
// points, so one number inside each stretch between their positive bounds decides.
bool OnlyNonPositiveReach(const std::vector<SectionRule>& rules, std::size_t index) {
    // Later rules can't affect who reaches this one, so bounds are gathered up to index. For the
    // second section of "[>100]0;0" the probes are 50, 100 and 201; 50 gets there, so the sign
    // shows. For "0;0" the single probe 1 stops at the first section, and the second hides its
    // sign.
    std::vector<double> bounds;
    for (std::size_t i = 0; i <= index; ++i) {
        if (rules[i].condition && rules[i].condition->bound > 0) {
            bounds.push_back(rules[i].condition->bound);
        }
    }
    std::sort(bounds.begin(), bounds.end());
    std::vector<double> probes = {bounds.empty() ? 1.0 : bounds.front() / 2};
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        probes.push_back(bounds[i]);
        // Each bound is halved before adding, so the sum of two large ones can't overflow.
        probes.push_back(i + 1 < bounds.size() ? bounds[i] / 2 + bounds[i + 1] / 2 : bounds[i] * 2 + 1);
    }
    return std::none_of(probes.begin(), probes.end(), [&](double p) { return Reaches(rules, index, p); });
}

// Counting stops at the first text section, so "0;@" has one rule, which takes negative numbers as
// well and shows their sign. The result may therefore be shorter than the list of sections.
std::vector<SectionRule> SectionRules(const std::vector<FormatSection>& sections) {
    std::size_t count = 0;
    while (count < std::min<std::size_t>(sections.size(), 3) && sections[count].kind != FormatSection::Kind::Text) {
        ++count;
    }
    std::vector<SectionRule> rules = RulesOf(sections, count);
    for (std::size_t i = 0; i < count; ++i) {
        rules[i].showsSign = !OnlyNonPositiveReach(rules, i);
    }
    return rules;
}

} // namespace

// Compares exactly, with no tolerance. NaN fails each comparison except NotEqual.
bool FormatCondition::Matches(double value) const {
    switch (op) {
    case Op::Less:
        return value < bound;
    case Op::LessEqual:
        return value <= bound;
    case Op::Greater:
        return value > bound;
    case Op::GreaterEqual:
        return value >= bound;
    case Op::Equal:
        return value == bound;
    case Op::NotEqual:
        return value != bound;
    }
    return false;
}

ParsedFormat ParseFormatCode(std::string_view code) {
    ParsedFormat parsed;
    if (IsGeneralCode(code)) {
        // A General code returns before a section is added.
        return parsed;
    }
    std::size_t pos = 0;
    bool more = true;
    // A trailing ';' still opens one more, empty section: "0;" shows nothing for negative numbers.
    while (more && parsed.sections.size() < MaxSections) {
        const RawSection raw = LexSection(code, pos);
        more = raw.endsWithSeparator;
        parsed.sections.push_back(BuildSection(raw));
    }
    // Has to wait for the last section, because the default conditions depend on how many there
    // are.
    parsed.rules = SectionRules(parsed.sections);
    return parsed;
}

} // namespace quenlo
