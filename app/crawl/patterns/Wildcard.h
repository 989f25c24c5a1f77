#pragma once
// The wildcard match of the pattern lists: "?" any one character, "*" any run
// of characters (also none), "#" one digit, "[list]" one character of the
// list or its ranges, "[!list]" one character not in it; every other
// character matches itself, letter case included. The whole text must match.
#include <QString>
#include <vector>

namespace crawl {

// A pattern read once, to be tested against many texts. A pattern without
// wildcards is kept as its text (it matches that text only); a malformed one
// (an unclosed "[", a range running backwards) matches nothing.
class CompiledPattern {
public:
    explicit CompiledPattern(const QString& pattern);

    bool Matches(QStringView text) const;
    // True when the pattern matches exactly one text, Literal().
    bool IsLiteral() const { return m_Literal; }
    const QString& Literal() const { return m_Text; }
    bool Malformed() const { return m_Malformed; }

private:
    struct Token {
        enum Kind : unsigned char { Char, AnyOne, AnyRun, Digit, Set } kind = Char;
        bool negated = false;   // Set
        char16_t ch = 0;        // Char
        int first = 0, end = 0; // Set: its ranges in m_Ranges
    };
    bool MatchOne(const Token& t, QChar c) const;

    QString m_Text;              // the pattern; for a literal, its text
    std::vector<Token> m_Tokens; // "[]" (no character) is left out
    std::vector<std::pair<char16_t, char16_t>> m_Ranges;
    QString m_Prefix; // the plain characters every match starts with
    QString m_Needle; // the longest run of plain characters every match holds
    qsizetype m_MinLength = 0;
    bool m_Literal = false;
    bool m_Malformed = false;
};

// False for a malformed pattern (an unclosed "[", a range running backwards).
bool WildcardMatch(const QString& text, const QString& pattern);

} // namespace crawl
