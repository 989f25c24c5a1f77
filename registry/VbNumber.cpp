/*
 * Val first filters the text into a plain byte string, then takes either the radix path for an "&"
 * prefix or the decimal path, which collects just the characters strtod should see. RoundToLong is
 * independent of it and reports failure through nullopt, whereas Val yields 0 for unreadable text.
 */
#include "VbNumber.h"

#include <cfenv>
#include <cmath>
#include <string>

namespace VbNumber {

double Val(const QString& text)
{
    std::string s;
    s.reserve(size_t(text.size()));
    // Non-ASCII characters become \x01, which ends a number; plain narrowing would turn U+0131
    // into the digit '1'.
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            s += c.unicode() < 128 ? char(c.unicode()) : '\x01';
    size_t i = 0;

    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const bool hex = s[1] == 'H' || s[1] == 'h';
        std::uint64_t v = 0;
        for (i = 2; i < s.size(); ++i) {
            const char c = s[i];
            int digit;
            if (c >= '0' && c <= '7')
                digit = c - '0';
            else if (hex && c >= '8' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            v = v * (hex ? 16 : 8) + std::uint64_t(digit);
            // Stopping here keeps v far below the 64-bit limit however many digits follow.
            if (v > 0xFFFFFFFFull)
                break;
        }
        // Up to 16 bits reads as a signed 16-bit number, up to 32 as a signed 32-bit one.
        if (v <= 0xFFFF)
            return double(std::int16_t(std::uint16_t(v)));
        // So &HFFFF gives -1, but &H10000 gives 65536.
        return double(std::int32_t(std::uint32_t(v)));
    }

    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            number += s[i];
            digits = true;
        } else if (s[i] == '.' && !point) {
            number += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    // The exponent joins only if a digit follows, so "1E+" reads as 1; D is rewritten as e for
    // strtod, making "1.5D2" 150.
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent += s[j++];
        const size_t start = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            exponent += s[j++];
        if (j > start)
            number += exponent;
    }
    return std::strtod(number.c_str(), nullptr);
}

std::optional<std::int32_t> RoundToLong(double value)
{
    // NaN would pass both range comparisons below, so it must be stopped here.
    if (!std::isfinite(value))
        return std::nullopt;
    // nearbyint obeys the thread's rounding mode, so it is set and then restored for the caller.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    // Checked after rounding: 2147483647.4 fits, 2147483647.5 does not.
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        return std::nullopt;
    return std::int32_t(rounded);
}

} // namespace VbNumber
