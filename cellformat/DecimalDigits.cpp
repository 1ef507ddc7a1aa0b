#include "cellformat/DecimalDigits.h"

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
    // Gather and round the digits here, so the string gets at most 15 and stays in its inline buffer.
    char digits[24];
    std::size_t count = 0;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p != '.') {
            digits[count++] = *p;
        }
    }
    // "e+05" or "e-310"
    const bool negative = p + 1 < res.ptr && p[1] == '-';
    int exponent = 0;
    for (p += 2; p < res.ptr; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    exponent = negative ? -exponent : exponent;
    if (count > 15) {
        const bool up = digits[15] >= '5';
        count = 15;
        for (std::size_t i = count; up && i-- > 0;) {
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0) {
                digits[0] = '1';
                ++exponent;
            }
        }
    }
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    d.digits.assign(digits, count);
    d.pointPos = exponent + 1;
    return d;
}

} // namespace quenlo
