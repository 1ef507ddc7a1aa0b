/*
 * Turns a finite number into text through the section of a parsed format that takes it, or as
 * General when there is none. FormatNumber picks the section by its rule, then passes the
 * magnitude and a separate sign decision to the number or fraction renderer; dates get the signed
 * value, as their rules on negatives differ. Each renderer first settles the rounded digits, then
 * decides on the minus sign, and then walks the tokens in order, appending to one string. Rounding
 * has to come first because a carry can add a digit and a value can round to zero, which shows no
 * sign.
 */
#include "cellformat/FormatRender.h"

#include "cellformat/DecimalDigits.h"
#include "cellformat/FormatDate.h"

#include <algorithm>
#include <cmath>

namespace quenlo {

namespace {

using Kind = FormatSection::Kind;

// Lays digits out over right-aligned placeholders: the leftmost placeholder also takes every digit
// the others have no room for; 0 pads with a zero, ? with a space, # with nothing.
class RightAligned {
public:
    RightAligned(std::string digits, int placeholders, const std::string* group)
        : text_(std::move(digits)), size_(static_cast<int>(text_.size())), placeholders_(placeholders),
          group_(group) {}
    // The integer part of a decimal, read in place.
    RightAligned(const DecimalDigits& decimal, int placeholders, const std::string* group)
        : decimal_(&decimal), size_(std::max(0, decimal.pointPos)), placeholders_(placeholders), group_(group) {}

    // Call once per placeholder, from left to right: next_ counts the calls and gives the power of
    // ten each one stands for. With 12345 over four placeholders the first call has power 3, so it
    // writes the surplus 1 (power 4) and then its own 2; the later calls write 3, 4 and 5.
    void Emit(char symbol, std::string& out) {
        const int power = placeholders_ - 1 - next_;
        if (next_ == 0) {
            for (int p = size_ - 1; p > power; --p) {
                EmitDigit(DigitAt(p), p, out);
            }
        }
        ++next_;
        if (power < size_) {
            EmitDigit(DigitAt(power), power, out);
        } else if (symbol == '0') {
            EmitDigit('0', power, out);
        } else if (symbol == '?') {
            // Where a group separator would follow this digit, a second space takes its place, so
            // that short and long numbers still line up.
            out += group_ && power > 0 && power % 3 == 0 ? "  " : " ";
        }
    }

    // Every digit, for a format that has no placeholder before its decimal point.
    void EmitAll(std::string& out) {
        for (int p = size_ - 1; p >= 0; --p) {
            EmitDigit(DigitAt(p), p, out);
        }
    }

private:
    char DigitAt(int power) const {
        return decimal_ ? decimal_->DigitAt(power) : text_[static_cast<std::size_t>(size_ - 1 - power)];
    }

    void EmitDigit(char digit, int power, std::string& out) const {
        out += digit;
        // The separator follows a digit that has a multiple of three digits after it: 1234567 gets
        // one after the 1 (power 6) and one after the 4 (power 3), and none after the units digit.
        if (group_ && power > 0 && power % 3 == 0) {
            out += *group_;
        }
    }

    // Set when the digits are read from a decimal, which must then outlive this object and keep
    // its pointPos, since size_ is taken from it once, in the constructor. When null, the digits
    // come from text_.
    const DecimalDigits* decimal_ = nullptr;
    // Must stay declared before size_: members are initialised in this order, and the first
    // constructor takes size_ from text_ after the move.
    std::string text_;
    int size_;
    int placeholders_;
    const std::string* group_; // nullptr: no grouping
    int next_ = 0;
};

// Fills a placeholder that has no digit; a # adds nothing.
void EmitPad(char symbol, std::string& out) {
    if (symbol == '0') {
        out += '0';
    } else if (symbol == '?') {
        out += ' ';
    }
}

// Division rounding down for negative a too, where plain / would round towards zero: FloorDiv(-1,
// 3) is -1, not 0. b must be positive.
int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Splits the digits into a mantissa for the placeholders and a power of ten. With k placeholders
// before the point the power is a multiple of k (##0.0E+0 is engineering notation).
int ScaleForExponent(const FormatSection& s, DecimalDigits& d) {
    if (d.IsZero()) {
        return 0;
    }
    // A format without integer placeholders still steps by single powers, which also keeps the
    // divisor above zero.
    const int k = std::max(1, s.intDigits);
    const int exponent = d.pointPos - 1;
    // For 12345 in ##0.0E+0, k is 3 and exponent 4, so power is 3 and the mantissa 12.345, which
    // rounds to 12.3.
    int power = FloorDiv(exponent, k) * k;
    d.pointPos -= power;
    d.RoundToPlaces(s.decDigits);
    const int rounded = d.pointPos + power - 1;
    if (!d.IsZero() && rounded != exponent) {
        // Rounding carried into a new digit (9.99 to 10.0): place the point again.
        const int newPower = FloorDiv(rounded, k) * k;
        // The point moves by the difference of the two powers, so the value stays the same. 999.96
        // in ##0.0E+0 rounds to 1000.0 with power 0; the new power is 3 and the mantissa becomes
        // 1.0.
        d.pointPos += power - newPower;
        power = newPower;
    }
    return power;
}

// Whether a # after the point would show nothing, so the point itself is left out ("0.##" shows 5).
bool PointShowsNothing(const FormatSection& s, int sigDecimals) {
    // A format that ends in a bare point, such as "0.", keeps it; so does a number that has
    // decimals left to show.
    if (s.decDigits == 0 || sigDecimals > 0) {
        return false;
    }
    return std::all_of(s.tokens.begin(), s.tokens.end(),
                       [](const FormatToken& t) { return t.kind != TokenKind::DecDigit || t.symbol == '#'; });
}

const std::string* GroupOf(const FormatSection& s, const NumberSymbols& symbols) {
    return s.grouping ? &symbols.group : nullptr;
}

// Takes the magnitude only; showSign says whether a minus may be written. The percent and comma
// shift is applied before rounding, so 0.256 in 0% becomes 25.6 and then 26.
void RenderNumberSection(const FormatSection& s, double absValue, bool showSign, const NumberSymbols& symbols,
                         std::string& out) {
    DecimalDigits d = ToDecimalDigits(absValue);
    if (!d.IsZero()) {
        d.pointPos += s.pointShift;
    }
    // A General token with no digit placeholders beside it prints the value itself, so the digits
    // are not rounded and the sign is judged by absValue instead.
    const bool generalOnly = s.hasGeneral && s.intDigits + s.decDigits == 0;
    const int power = s.hasExponent ? ScaleForExponent(s, d) : 0;
    if (!s.hasExponent && !generalOnly) {
        d.RoundToPlaces(s.decDigits);
    }
    // Tested after rounding, so that -0.004 in 0.00 shows 0.00 and not -0.00.
    if (showSign && (generalOnly ? absValue != 0 : !d.IsZero())) {
        out += '-';
    }
    if (s.hasExponent && d.IsZero()) {
        d.pointPos = 1; // a mantissa always shows its units digit: 0.00E+00, not .00E+00
    }
    // Built after the last change to d, because it reads pointPos here and keeps it.
    RightAligned integer(d, s.intDigits, GroupOf(s, symbols));
    // Holds the magnitude of the power; its sign is written by the ExpMark token.
    RightAligned exponent(s.hasExponent ? std::to_string(std::abs(power)) : std::string(), s.expDigits, nullptr);
    // Decimals up to the last digit held, counting zeros right after the point: 0.05 has the digit
    // 5 and pointPos -1, which gives 2. Placeholders beyond these are padded by their symbol.
    const int sigDecimals = std::max(0, static_cast<int>(d.digits.size()) - d.pointPos);
    const bool omitPoint = PointShowsNothing(s, sigDecimals);
    int decimal = 0;
    for (const FormatToken& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::IntDigit:
            integer.Emit(t.symbol, out);
            break;
        case TokenKind::Point:
            // No IntDigit token will write the integer part in this format, so it has to go out
            // here: 12.5 in .0 shows 12.5, while 0.5 shows .5.
            if (s.intDigits == 0) {
                integer.EmitAll(out);
            }
            if (!omitPoint) {
                out += symbols.decimal;
            }
            break;
        case TokenKind::DecDigit:
            if (decimal < sigDecimals) {
                out += d.DigitAt(-1 - decimal);
            } else {
                EmitPad(t.symbol, out);
            }
            ++decimal;
            break;
        case TokenKind::ExpMark:
            out += t.text;
            // A negative power shows its minus under both E+ and E-; the symbol decides only
            // whether a positive or zero power gets a plus.
            if (power < 0) {
                out += '-';
            } else if (t.symbol == '+') {
                out += '+';
            }
            break;
        case TokenKind::ExpDigit:
            exponent.Emit(t.symbol, out);
            break;
        case TokenKind::General:
            out += GeneralNumberText(absValue, symbols);
            break;
        case TokenKind::Literal:
            out += t.text;
            break;
        default:
            break;
        }
    }
}

// The fraction num/den closest to x with den <= maxDen (continued fractions and their semiconvergents).
void Approximate(double x, long long maxDen, long long& num, long long& den) {
    // h1/k1 is the latest convergent and h0/k0 the one before it, starting from the usual seeds
    // 1/0 and 0/1. The first pass gives the whole part of x over 1.
    long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double r = x;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(r);
        if (a > 1e15) {
            break;
        }
        const auto ai = static_cast<long long>(a);
        const long long h2 = ai * h1 + h0;
        const long long k2 = ai * k1 + k0;
        if (k2 > maxDen) {
            // The next convergent is too fine, so the largest step t that keeps the denominator
            // within maxDen is tried. For 0.14159 and maxDen 99, 1/7 would be followed by 15/106;
            // t is (99 - 1) / 7 = 14, giving 14/99, which is closer than 1/7 and replaces it.
            const long long t = k1 > 0 ? (maxDen - k0) / k1 : 0;
            const long long hs = t * h1 + h0;
            const long long ks = t * k1 + k0;
            const auto error = [x](long long p, long long q) {
                return std::fabs(x - static_cast<double>(p) / static_cast<double>(q));
            };
            if (t > 0 && (k1 == 0 || error(hs, ks) < error(h1, k1))) {
                h1 = hs;
                k1 = ks;
            }
            break;
        }
        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
        const double f = r - a;
        // A remainder this small is taken as rounding noise and the fraction as exact; it also
        // keeps the division below from dividing by zero. 0.25 stops here with 1/4.
        if (f < 1e-12) {
            break;
        }
        r = 1.0 / f;
    }
    num = h1;
    den = std::max<long long>(k1, 1);
}

// whole is a double because a cell value can be far beyond the range of long long. It stays 0 when
// the format has no whole part, and num may then exceed den.
struct Fraction {
    double whole = 0;
    long long num = 0;
    long long den = 1;
};

// With integer placeholders the whole part is split off first; without them 2.5 in ?/? becomes
// 5/2. A fixedDen of 0 means the denominator is free.
Fraction MakeFraction(const FormatSection& s, double absValue, std::uint32_t fixedDen) {
    Fraction f;
    double part = absValue;
    if (s.intDigits > 0) {
        f.whole = std::floor(absValue);
        part = absValue - f.whole;
    }
    if (part * 1e6 > 9e15) {
        // Too large to have a fractional part worth showing.
        f.num = static_cast<long long>(std::llround(part));
        return f;
    }
    if (fixedDen > 0) {
        // Exactly half way rounds down, as LibreOffice does: 2.25 in halves shows as 2.
        f.den = fixedDen;
        f.num = static_cast<long long>(std::ceil(part * fixedDen - 0.5));
    } else {
        // The bound is the largest number the placeholders can hold: two give 99. Placeholders
        // after the seventh do not raise it.
        long long maxDen = 1;
        for (int i = 0; i < std::min(s.denDigits, 7); ++i) {
            maxDen *= 10;
        }
        Approximate(part, std::max<long long>(maxDen - 1, 1), f.num, f.den);
    }
    // The fraction rounded up to one whole: 2.99 in # ?/? gives 2 and 1/1, which becomes 3 with
    // num 0 and so a hidden fraction.
    if (s.intDigits > 0 && f.num == f.den) {
        f.whole += 1;
        f.num = 0;
    }
    return f;
}

// Zero has no integer digits, and a whole number 0 must still be seen, even over a #.
std::string WholeDigits(double whole) {
    const std::string digits = ToDecimalDigits(whole).IntegerDigits();
    return digits.empty() ? "0" : digits;
}

void RenderFractionSection(const FormatSection& s, double absValue, bool showSign, const NumberSymbols& symbols,
                           std::string& out) {
    std::uint32_t fixedDen = 0;
    for (const FormatToken& t : s.tokens) {
        fixedDen = t.kind == TokenKind::FixedDenom ? t.number : fixedDen;
    }
    const Fraction f = MakeFraction(s, absValue, fixedDen);
    // A whole number shows no fraction, only spaces where it would stand.
    const bool hideFraction = s.intDigits > 0 && f.num == 0;
    // Looks at the rounded parts, so -0.01 in # ?/?, which comes out as 0, has no minus.
    if (showSign && (f.whole != 0 || f.num != 0)) {
        out += '-';
    }
    // A zero whole part beside a visible fraction is passed on as no digits, so 0.5 in # ?/? shows
    // no 0 before the 1/2, while 0 in 0 ?/? still pads with a zero. With the fraction hidden, the
    // 0 is all there is to show.
    const bool wholeShown = f.whole != 0 || hideFraction;
    RightAligned integer(wholeShown ? WholeDigits(f.whole) : std::string(), s.intDigits, GroupOf(s, symbols));
    RightAligned numerator(std::to_string(f.num), s.numDigits, nullptr);
    const std::string den = std::to_string(f.den);
    int denIndex = 0;
    for (const FormatToken& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::IntDigit:
            integer.Emit(t.symbol, out);
            break;
        case TokenKind::NumDigit:
            if (hideFraction) {
                // A 0 placeholder is blanked like a ?, so that no zeros stand where the fraction
                // is hidden; a # leaves no space.
                EmitPad(t.symbol == '#' ? '#' : '?', out);
            } else {
                numerator.Emit(t.symbol, out);
            }
            break;
        case TokenKind::FractionBar:
            out += hideFraction ? ' ' : '/';
            break;
        case TokenKind::DenDigit: {
            // index is this placeholder's position from zero; denIndex is then one past it, so it
            // equals denDigits at the last one.
            const auto index = static_cast<std::size_t>(denIndex++);
            if (hideFraction) {
                EmitPad(t.symbol == '#' ? '#' : '?', out);
            } else if (index < den.size()) {
                // The denominator is left-aligned; its last placeholder takes any digits left over.
                out += denIndex == s.denDigits ? den.substr(index) : den.substr(index, 1);
            } else {
                // Padding comes after the digits here, so a 0 gives a space: a zero would turn 1/4
                // into 1/40.
                EmitPad(t.symbol == '0' ? '?' : t.symbol, out);
            }
            break;
        }
        case TokenKind::FixedDenom:
            if (!hideFraction) {
                out += t.text;
            }
            break;
        case TokenKind::General:
            out += GeneralNumberText(absValue, symbols);
            break;
        case TokenKind::Literal:
            out += t.text;
            break;
        default:
            break;
        }
    }
}

void RenderLiterals(const FormatSection& s, std::string& out) {
    for (const FormatToken& t : s.tokens) {
        if (t.kind == TokenKind::Literal) {
            out += t.text;
        }
    }
}

// A null section means that no rule took the value; the caller then falls back to General.
struct Chosen {
    const FormatSection* section = nullptr;
    bool showSign = true;
};

// The first rule that fits wins, and one without a condition takes whatever reaches it, so the
// order of the rules matters. Rule i belongs to section i, so there must not be more rules than
// sections.
Chosen ChooseSection(const ParsedFormat& format, double value) {
    for (std::size_t i = 0; i < format.rules.size(); ++i) {
        const SectionRule& rule = format.rules[i];
        if (!rule.condition || rule.condition->Matches(value)) {
            return {&format.sections[i], rule.showsSign};
        }
    }
    return {};
}

// Unlike the other renderers, this takes the signed value, and showSign is the section's own flag,
// not yet combined with the sign of the value.
void RenderDate(const FormatSection& s, double value, bool showSign, bool date1904, const NumberSymbols& symbols,
                std::string& out) {
    // The 1900 system has no negative dates, whatever the section; the 1904 system shows them with a
    // minus sign unless the section is the one for negative numbers. A lone elapsed count ([s]) is
    // no date and shows its sign in both.
    if (value < 0 && !date1904 && !s.elapsedOnly) {
        out += UnshowableDateText;
        return;
    }
    // Rendered apart from out, so that the minus can be put in front once the date is known to be
    // showable.
    std::string text;
    if (!RenderDateSection(s, std::fabs(value), date1904, symbols.decimal, text)) {
        out += UnshowableDateText;
        return;
    }
    if (value < 0 && showSign) {
        out += '-';
    }
    out += text;
}

} // namespace

// Writes its own minus for a negative value, so callers that have already placed a sign pass the
// magnitude. Group separators are not used here.
std::string GeneralNumberText(double value, const NumberSymbols& symbols) {
    if (!std::isfinite(value)) {
        return "#NUM!";
    }
    DecimalDigits d = ToDecimalDigits(value);
    std::string out = value < 0 && !d.IsZero() ? "-" : "";
    if (d.IsZero()) {
        return "0";
    }
    // The power of ten of the first digit: 0.05 has pointPos -1 and so exponent -2.
    const int exponent = d.pointPos - 1;
    const int size = static_cast<int>(d.digits.size());
    // Plain notation from 1E-4 up to 16 integer digits, and down to 1E-9 while the number needs at
    // most 16 decimals; scientific beyond, as LibreOffice and Excel show a General cell.
    const bool plain =
        (exponent >= -4 && exponent <= 15) || (exponent >= -9 && exponent < -4 && size - d.pointPos <= 16);
    if (plain && exponent == 15) {
        // Sixteen integer digits are shown whole, as the double holds them.
        out += std::to_string(static_cast<long long>(std::llround(std::fabs(value))));
        return out;
    }
    if (plain) {
        // The zeros between the point and the first digit are not among the digits: 0.00000015 has
        // the digits 15 and pointPos -6, so six zeros are added.
        if (d.pointPos <= 0) {
            out += '0';
            out += symbols.decimal;
            out.append(static_cast<std::size_t>(-d.pointPos), '0');
            out += d.digits;
        } else {
            out += d.IntegerDigits();
            if (size > d.pointPos) {
                out += symbols.decimal;
                out += d.digits.substr(static_cast<std::size_t>(d.pointPos));
            }
        }
        return out;
    }
    out += d.digits[0];
    if (size > 1) {
        out += symbols.decimal;
        out += d.digits.substr(1);
    }
    out += exponent < 0 ? "E-" : "E+";
    // Pads the exponent to two digits. One-digit exponents that get this far are -5 to -9, from
    // numbers needing more than 16 decimals, and show as E-05 to E-09.
    if (exponent > -10 && exponent < 10) {
        out += '0';
    }
    out += std::to_string(std::abs(exponent));
    return out;
}

// Infinities and NaN are answered first, as no section could lay them out. For a section that
// takes only negative numbers the rule can switch the minus off, so the format's own text, such as
// brackets, marks them instead.
std::string FormatNumber(const ParsedFormat& format, double value, bool date1904, const NumberSymbols& symbols) {
    if (!std::isfinite(value)) {
        return "#NUM!";
    }
    if (format.sections.empty()) {
        return GeneralNumberText(value, symbols);
    }
    const Chosen chosen = ChooseSection(format, value);
    if (!chosen.section) {
        return GeneralNumberText(value, symbols);
    }
    const FormatSection& s = *chosen.section;
    const bool showSign = chosen.showSign && value < 0;
    std::string out;
    switch (s.kind) {
    case Kind::Number:
        RenderNumberSection(s, std::fabs(value), showSign, symbols, out);
        break;
    case Kind::Fraction:
        RenderFractionSection(s, std::fabs(value), showSign, symbols, out);
        break;
    case Kind::Date:
        RenderDate(s, value, chosen.showSign, date1904, symbols, out);
        break;
    case Kind::Text:
        out = GeneralNumberText(value, symbols);
        break;
    case Kind::Literal:
        // Nothing of the value is shown here, not even its sign.
        RenderLiterals(s, out);
        break;
    }
    return out;
}

} // namespace quenlo
