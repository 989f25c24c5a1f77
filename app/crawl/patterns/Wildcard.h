#pragma once
// The wildcard match of the pattern lists: "?" any one character, "*" any run
// of characters (also none), "#" one digit, "[list]" one character of the
// list or its ranges, "[!list]" one character not in it; every other
// character matches itself, letter case included. The whole text must match.
#include <QString>

namespace crawl {

// False for a malformed pattern (an unclosed "[", a range running backwards).
bool WildcardMatch(const QString& text, const QString& pattern);

} // namespace crawl
