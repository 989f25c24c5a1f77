#include "app/crawl/patterns/Wildcard.h"
#include "app/crawl/patterns/ListModel.h"

#include <gtest/gtest.h>

struct WildcardCase {
    const char* text;
    const char* pattern;
    bool matches;
};

const WildcardCase kCases[] = {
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

TEST(Wildcard, MatchesTheWholeTextWithTheUsualWildcards)
{
    for (const WildcardCase& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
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

// A pattern read once and kept answers as a fresh reading does, alone in a
// list or behind entries that match nothing.
TEST(Wildcard, APatternListAnswersAsEachPatternDoes)
{
    for (const WildcardCase& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        const QString text = QString::fromUtf8(c.text), pattern = QString::fromUtf8(c.pattern);
        const crawl::CompiledPattern compiled(pattern);
        EXPECT_EQ(compiled.Matches(text), c.matches);
        EXPECT_EQ(compiled.Matches(text), crawl::WildcardMatch(text, pattern))
            << "again from the same reading";

        crawl::ListModel list;
        list.AddItem(QStringLiteral("never-[0-9]"));
        list.AddItem(QStringLiteral("zz-no-such-text"));
        EXPECT_EQ(list.FirstMatch(text), -1);
        list.AddItem(pattern); // added after the list was read
        EXPECT_EQ(list.FirstMatch(text), c.matches ? 2 : -1);
        crawl::ListModel fresh;
        fresh.AddItem(pattern);
        EXPECT_EQ(fresh.FirstMatch(text), c.matches ? 0 : -1);
    }
}

// The first matching entry in the list's order is the one named, whether it
// is plain text or has wildcards, and whatever comes and goes before it.
TEST(Wildcard, APatternListNamesItsFirstMatchingEntry)
{
    crawl::ListModel list;
    for (const char* p :
         {"http://a.test/x.html", "*b.test*", "http://a.test/*", "http://a.test/x.html", "[", "*"})
        list.AddItem(QString::fromUtf8(p));
    struct Case {
        const char* text;
        int first;
    };
    const Case cases[] = {
        {"http://a.test/x.html", 0},
        {"http://b.test/x.html", 1},
        {"http://a.test/y.html", 2},
        {"other", 5},
        {"[", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FirstMatch(QString::fromUtf8(c.text)), c.first) << c.text;

    list.RemoveItem(0); // the second plain copy is now the first of its text
    EXPECT_EQ(list.FirstMatch(QStringLiteral("http://a.test/x.html")), 1) << "the wildcard entry before it";
    list.RemoveItem(1); // "http://a.test/*"
    EXPECT_EQ(list.FirstMatch(QStringLiteral("http://a.test/x.html")), 1) << "the plain copy";
    EXPECT_EQ(list.FirstMatch(QStringLiteral("http://a.test/y.html")), 3);
    list.Clear();
    EXPECT_EQ(list.FirstMatch(QStringLiteral("other")), -1);
    list.AddItem(QStringLiteral("oth?r"));
    EXPECT_EQ(list.FirstMatch(QStringLiteral("other")), 0);
}

// Each entry is read as a pattern once, however many texts are tested;
// only an entry added later is read, and a list that is never asked reads
// nothing.
TEST(Wildcard, APatternListReadsEachEntryOnce)
{
    crawl::ListModel list;
    for (int i = 0; i < 200; ++i)
        list.AddItem(QStringLiteral("*/banner-%1/*").arg(i));
    EXPECT_EQ(list.PatternsCompiled(), 0);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(list.FirstMatch(QStringLiteral("http://s.test/banner-%1/x.html").arg(i)), i < 200 ? i : -1);
    EXPECT_EQ(list.PatternsCompiled(), 200);
    list.AddItem(QStringLiteral("*.gif"));
    list.RemoveItem(0);
    EXPECT_EQ(list.FirstMatch(QStringLiteral("a.gif")), 199);
    EXPECT_EQ(list.FirstMatch(QStringLiteral("http://s.test/banner-1/x.html")), 0);
    EXPECT_EQ(list.PatternsCompiled(), 201);
}
