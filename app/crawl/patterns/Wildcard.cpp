/*
 * Tests a whole text against a pattern in two steps. Parse turns the pattern into tokens, or gives
 * nothing for a malformed one, which WildcardMatch answers with false. WildcardMatch then walks
 * text and tokens side by side and asks MatchOne about one character at a time, while it handles
 * runs itself.
 */
#include "app/crawl/patterns/Wildcard.h"

#include <QList>
#include <optional>

namespace crawl {

namespace {

struct Token {
    enum Kind { Literal, AnyOne, AnyRun, Digit, Set, Empty } kind = Literal;
    QChar ch;                              // Literal
    bool negated = false;                  // Set
    QList<std::pair<QChar, QChar>> ranges; // Set: single characters are ranges of one
};

std::optional<QList<Token>> Parse(const QString& pattern)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        Token t;
        if (c == QLatin1Char('?')) {
            t.kind = Token::AnyOne;
        } else if (c == QLatin1Char('*')) {
            if (!tokens.isEmpty() && tokens.last().kind == Token::AnyRun)
                continue; // "**" is "*"
            t.kind = Token::AnyRun;
        } else if (c == QLatin1Char('#')) {
            t.kind = Token::Digit;
        } else if (c == QLatin1Char('[')) {
            // The first "]" ends the list, so a list cannot hold "]" itself: "[]a]" is the empty
            // list followed by the literals "a" and "]".
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                return std::nullopt;
            QString list = pattern.mid(i + 1, close - i - 1);
            i = close;
            if (list.isEmpty()) {
                t.kind = Token::Empty; // "[]" matches no character at all
                tokens.append(t);
                continue;
            }
            t.kind = Token::Set;
            if (list.startsWith(QLatin1Char('!'))) {
                t.negated = true;
                list.remove(0, 1);
            }
            // After a range the next character starts afresh: "[a-c-e]" gives the range a to c,
            // then "-" and "e" on their own.
            for (qsizetype j = 0; j < list.size(); ++j) {
                // "-" first or last in the list stands for itself.
                if (j + 2 < list.size() && list[j + 1] == QLatin1Char('-')) {
                    if (list[j + 2] < list[j])
                        return std::nullopt;
                    t.ranges.append({list[j], list[j + 2]});
                    j += 2;
                } else {
                    t.ranges.append({list[j], list[j]});
                }
            }
        } else {
            t.ch = c;
        }
        tokens.append(t);
    }
    return tokens;
}

bool MatchOne(const Token& t, QChar c)
{
    switch (t.kind) {
    case Token::Literal:
        return t.ch == c;
    case Token::AnyOne:
        return true;
    case Token::Digit:
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    case Token::Set: {
        bool in = false;
        for (const auto& r : t.ranges)
            if (c >= r.first && c <= r.second) {
                in = true;
                break;
            }
        return in != t.negated;
    }
    default:
        return false;
    }
}

} // namespace

bool WildcardMatch(const QString& text, const QString& pattern)
{
    auto parsed = Parse(pattern);
    if (!parsed)
        return false;
    QList<Token> tokens;
    // An empty list takes no character, so it is dropped here and "a[]b" matches "ab".
    for (const Token& t : *parsed)
        if (t.kind != Token::Empty)
            tokens.append(t);

    // Greedy walk that backtracks only to the last "*": linear in practice,
    // and without recursion however long the text.
    qsizetype ti = 0, pi = 0;
    qsizetype starToken = -1, starText = 0;
    while (ti < text.size()) {
        if (pi < tokens.size() && tokens[pi].kind == Token::AnyRun) {
            // The run takes no characters at first; its place and the text position are kept for a
            // retry.
            starToken = pi++;
            starText = ti;
        } else if (pi < tokens.size() && MatchOne(tokens[pi], text[ti])) {
            ++pi;
            ++ti;
        } else if (starToken >= 0) {
            // The last run takes one character more and the tokens after it start again. "*ab" on
            // "aab" fails at the second "a", goes back with starText 1 and then matches.
            pi = starToken + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    // With the text used up, runs left over match nothing: "ab*" matches "ab", and "*" matches an
    // empty text.
    while (pi < tokens.size() && tokens[pi].kind == Token::AnyRun)
        ++pi;
    return pi == tokens.size();
}

} // namespace crawl
