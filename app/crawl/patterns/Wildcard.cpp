/*
 * Turns a wildcard pattern into tokens once, then tests texts against them. The constructor parses
 * the pattern, drops what it parsed if that is malformed, and otherwise derives a minimum length,
 * a prefix and the longest plain run. Matches answers malformed and literal patterns directly,
 * uses the derived values to reject texts cheaply, and walks the tokens for the rest, with
 * MatchOne judging single characters. WildcardMatch parses its pattern on each call, so a kept
 * CompiledPattern suits repeated tests better.
 */
#include "app/crawl/patterns/Wildcard.h"

namespace crawl {

CompiledPattern::CompiledPattern(const QString& pattern) : m_Text(pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        Token t;
        if (c == QLatin1Char('?')) {
            t.kind = Token::AnyOne;
        } else if (c == QLatin1Char('*')) {
            if (!m_Tokens.empty() && m_Tokens.back().kind == Token::AnyRun)
                continue; // "**" is "*"
            t.kind = Token::AnyRun;
        } else if (c == QLatin1Char('#')) {
            t.kind = Token::Digit;
        } else if (c == QLatin1Char('[')) {
            // The first "]" closes the list, so "[]]" is an empty list followed by a plain "]".
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0) {
                m_Malformed = true;
                break;
            }
            qsizetype from = i + 1;
            i = close;
            if (from == close)
                continue; // "[]" stands for no character at all
            t.kind = Token::Set;
            // "[!]" gives a negated set without ranges, which matches any one character.
            if (pattern[from] == QLatin1Char('!')) {
                t.negated = true;
                ++from;
            }
            t.first = int(m_Ranges.size());
            for (qsizetype j = from; j < close; ++j) {
                // "-" first or last in the list stands for itself.
                if (j + 2 < close && pattern[j + 1] == QLatin1Char('-')) {
                    if (pattern[j + 2] < pattern[j]) {
                        m_Malformed = true;
                        break;
                    }
                    // In "[a-c-]", a to c becomes one range and the last "-" a range of itself.
                    m_Ranges.emplace_back(pattern[j].unicode(), pattern[j + 2].unicode());
                    j += 2;
                } else {
                    m_Ranges.emplace_back(pattern[j].unicode(), pattern[j].unicode());
                }
            }
            // The break above left only the range loop; this one ends the parse.
            if (m_Malformed)
                break;
            t.end = int(m_Ranges.size());
        } else {
            t.ch = c.unicode();
        }
        m_Tokens.push_back(t);
    }
    if (m_Malformed) {
        m_Tokens.clear();
        m_Ranges.clear();
        return;
    }

    // What every match must hold, to turn most texts away without a walk.
    bool plainSoFar = true;
    QString run;
    const auto endRun = [&] {
        if (run.size() > m_Needle.size())
            m_Needle = run;
        run.clear();
    };
    for (const Token& t : m_Tokens) {
        // Each token but "*" takes exactly one character: "ab*cde#" needs at least 6, starts with
        // "ab" and holds "cde".
        if (t.kind != Token::AnyRun)
            ++m_MinLength;
        if (t.kind == Token::Char) {
            run += QChar(t.ch);
            if (plainSoFar)
                m_Prefix += QChar(t.ch);
        } else {
            plainSoFar = false;
            endRun();
        }
    }
    // A run that reaches the end of the pattern has no later token to close it.
    endRun();
    // An empty pattern is literal too and matches only the empty text.
    m_Literal = plainSoFar;
    if (m_Literal) {
        // Only the text is needed ("a[]b" is the plain "ab"); a list of
        // thousands of addresses keeps nothing else of them.
        if (m_Prefix.size() != m_Text.size())
            m_Text = m_Prefix; // else the same text, shared with the list's entry
        m_Tokens = {};
        m_Prefix.clear();
        m_Needle.clear();
    }
}

bool CompiledPattern::MatchOne(const Token& t, QChar c) const
{
    switch (t.kind) {
    case Token::Char:
        return t.ch == c.unicode();
    case Token::AnyOne:
        return true;
    case Token::Digit:
        // Only ASCII digits count, not those of other scripts.
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    case Token::Set: {
        bool in = false;
        for (int r = t.first; r < t.end; ++r)
            if (c.unicode() >= m_Ranges[size_t(r)].first && c.unicode() <= m_Ranges[size_t(r)].second) {
                in = true;
                break;
            }
        return in != t.negated;
    }
    default:
        return false;
    }
}

bool CompiledPattern::Matches(QStringView text) const
{
    if (m_Malformed)
        return false;
    if (m_Literal)
        return text == m_Text;
    if (text.size() < m_MinLength || !text.startsWith(m_Prefix) ||
        (!m_Needle.isEmpty() && !text.contains(m_Needle)))
        return false;

    // Greedy walk that backtracks only to the last "*": linear in practice,
    // and without recursion however long the text.
    const qsizetype count = qsizetype(m_Tokens.size());
    qsizetype ti = 0, pi = 0;
    qsizetype starToken = -1, starText = 0;
    // For "a*bc" and "abxbc", the "*" first takes nothing and "b" matches, but "x" is not "c". The
    // walk returns to the token after "*", lets the "*" take one character more each time, and
    // matches "bc" from position 3.
    while (ti < text.size()) {
        if (pi < count && m_Tokens[size_t(pi)].kind == Token::AnyRun) {
            starToken = pi++;
            starText = ti;
        } else if (pi < count && MatchOne(m_Tokens[size_t(pi)], text[ti])) {
            ++pi;
            ++ti;
        } else if (starToken >= 0) {
            pi = starToken + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    // A "*" left over may match nothing; any other token left means the text ended too soon.
    while (pi < count && m_Tokens[size_t(pi)].kind == Token::AnyRun)
        ++pi;
    return pi == count;
}

bool WildcardMatch(const QString& text, const QString& pattern)
{
    return CompiledPattern(pattern).Matches(text);
}

} // namespace crawl
