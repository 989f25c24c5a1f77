#pragma once
// Reading numbers out of texts the way the settings and installer scripts
// have always been read: the number a text begins with, and its rounding to
// a whole 32-bit number.
#include <QString>
#include <cstdint>
#include <optional>

namespace VbNumber {

// The number at the start of `text`, 0 when it begins with none. Spaces,
// tabs and line feeds are skipped wherever they stand; a sign, digits, one
// decimal point and an exponent (E or D) are read; "&H" and "&O" start a
// hexadecimal or octal whole number.
double Val(const QString& text);

// `value` rounded to a whole number, halves to the even neighbour; nullopt
// when that lies outside the signed 32-bit range.
std::optional<std::int32_t> RoundToLong(double value);

} // namespace VbNumber
