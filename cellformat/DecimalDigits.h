#pragma once
// A non-negative number as at most 15 significant decimal digits, the precision a spreadsheet keeps.
// Formatting works on these digits instead of the double, so 0.1 + 0.2 is 0.3 and 1.005 rounds to
// 1.01 as the spreadsheet shows it. Percent and scaling commas move the decimal point exactly.

#include <string>

namespace quenlo {

struct DecimalDigits {
    std::string digits; // significant digits without leading or trailing zeros; empty for zero
    int pointPos = 0;   // value = 0.<digits> × 10^pointPos

    bool IsZero() const { return digits.empty(); }
    // Digit at the given power of ten ('0' outside the significant digits).
    char DigitAt(int power) const;
    // Rounds half away from zero to the given number of places after the point (may be negative).
    void RoundToPlaces(int places);
    // Rounds half away from zero to the given number of significant digits.
    void RoundToSignificant(int count);
    // The digits before the point, without leading zeros ("" for a value below one).
    std::string IntegerDigits() const;
};

// The decimal digits of |value| with 15 significant digits; value must be finite.
DecimalDigits ToDecimalDigits(double value);

} // namespace quenlo
