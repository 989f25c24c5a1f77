/*
 * Runs the wildcard matcher over a table of texts and patterns, then over one very long text. Each
 * row states whether the whole text must match, so a pattern that fits only the start of a text
 * counts as a miss. One loop checks all rows, and a new rule needs only a new row.
 */
#include "app/crawl/patterns/Wildcard.h"

#include <gtest/gtest.h>

struct WildcardCase {
    const char* text;
    const char* pattern;
    bool matches;
};

TEST(Wildcard, MatchesTheWholeTextWithTheUsualWildcards)
{
    // In "a[]b" the empty list takes up no character, so "ab" matches. The first "!" of "[!!]"
    // negates and the second is the listed character, so "a!" fails. The "b" after \xa4 is a
    // literal of its own because a hex escape would otherwise swallow it as another digit.
    const WildcardCase cases[] = {
        // Literals: whole text, letter case counts.
        {"http://a.test/", "http://a.test/", true},
        {"http://a.test/x", "http://a.test/", false},
        {"HTTP://a.test/", "http://a.test/", false},
        {"", "", true},
        {"a", "", false},
        // ? and *
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"ac", "a*c", true},
        {"abbbc", "a*c", true},
        {"abcd", "a*c", false},
        {"http://site.test/gallery/1.html", "*gallery*", true},
        {"http://site.test/gal/1.html", "*gallery*", false},
        {"", "*", true},
        {"aaa", "**a", true},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        // # is one digit
        {"img12.jpg", "img##.jpg", true},
        {"img1a.jpg", "img##.jpg", false},
        {"img1.jpg", "img##.jpg", false},
        // Lists, ranges and their negation
        {"b.jpg", "[abc].jpg", true},
        {"d.jpg", "[abc].jpg", false},
        {"m.jpg", "[a-z].jpg", true},
        {"M.jpg", "[a-z].jpg", false},
        {"M.jpg", "[a-zA-Z].jpg", true},
        {"d.jpg", "[!abc].jpg", true},
        {"a.jpg", "[!abc].jpg", false},
        {"-", "[-a]", true},
        {"-", "[a-]", true},
        {"!", "a[!]", false},
        {"a!", "a[!!]", false},
        {"a?", "a[?]", true},
        {"ab", "a[?]", false},
        {"a*", "a[*]", true},
        {"a#", "a[#]", true},
        {"a[", "a[[]", true},
        {"ab", "a[]b", true},
        {"a]", "a]", true},
        // Malformed patterns match nothing.
        {"a[", "a[", false},
        {"b", "[z-a]", false},
        // Non-ASCII characters are characters like any other.
        {"\xc3\xa4"
         "b",
         "?b", true},
        {"\xc3\xa4", "[\xc3\xa0-\xc3\xbf]", true},
    };
    for (const WildcardCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        // Decoding as UTF-8 turns the two bytes of \xc3\xa4 into one character, which is why a
        // single "?" can take it.
        EXPECT_EQ(crawl::WildcardMatch(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.matches);
    }
}

TEST(Wildcard, LongTextsNeedNoRecursion)
{
    const QString text = QString(100000, QLatin1Char('a')) + QLatin1Char('b');
    EXPECT_TRUE(crawl::WildcardMatch(text, QStringLiteral("*a*b")));
    // The text holds no "c", so the matcher has to give up after 100001 characters instead of
    // stopping at an early success.
    EXPECT_FALSE(crawl::WildcardMatch(text, QStringLiteral("*a*c")));
}
