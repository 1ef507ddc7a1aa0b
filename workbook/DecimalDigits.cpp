#include "workbook/DecimalDigits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quenlo {

namespace {

void TrimZeros(DecimalDigits& d) {
    std::size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        d.digits.clear();
        d.pointPos = 0;
        return;
    }
    d.digits.erase(0, first);
    d.pointPos -= static_cast<int>(first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// Keeps the first `keep` digits, rounding half away from zero on the digit after them.
void RoundAtIndex(DecimalDigits& d, int keep) {
    const int size = static_cast<int>(d.digits.size());
    if (keep >= size) {
        return;
    }
    if (keep < 0) {
        d.digits.clear();
        d.pointPos = 0;
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.pointPos;
        }
    }
    TrimZeros(d);
}

} // namespace

char DecimalDigits::DigitAt(int power) const {
    const int index = pointPos - 1 - power;
    if (index < 0 || index >= static_cast<int>(digits.size())) {
        return '0';
    }
    return digits[static_cast<std::size_t>(index)];
}

void DecimalDigits::RoundToPlaces(int places) {
    if (!IsZero()) {
        RoundAtIndex(*this, pointPos + places);
    }
}

void DecimalDigits::RoundToSignificant(int count) {
    if (!IsZero()) {
        RoundAtIndex(*this, count);
    }
}

std::string DecimalDigits::IntegerDigits() const {
    if (pointPos <= 0) {
        return {};
    }
    std::string out = digits.substr(0, static_cast<std::size_t>(pointPos));
    out.append(static_cast<std::size_t>(pointPos) - out.size(), '0');
    return out;
}

DecimalDigits ToDecimalDigits(double value) {
    DecimalDigits d;
    value = std::fabs(value);
    if (value == 0.0 || !std::isfinite(value)) {
        return d;
    }
    // The shortest digits that read back as this double, rounded to 15: the decimal number a writer
    // stored (0.30000000000000004 is 0.3), fast to find. This differs from rounding the exact binary
    // value only when those digits end in exactly ...50 past the 15th, where it rounds up as one reads it.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    d.digits.reserve(17);
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            d.digits.push_back(c);
        }
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    d.pointPos = exponent + 1;
    TrimZeros(d);
    d.RoundToSignificant(15);
    return d;
}

} // namespace quenlo
