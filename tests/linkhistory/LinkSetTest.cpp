/*
 * Checks a set of links that compares without regard to letter case, yet keeps the order and
 * spelling in which the links came. Small cases come first, then a table of folding pairs, then
 * thousands of adds and removes that must leave order and lookups in step. Each test builds its
 * own set, so none depends on another.
 */
#include "app/linkhistory/LinkSet.h"

#include <gtest/gtest.h>

using linkhistory::LinkSet;

TEST(LinkSet, KeysIgnoreLetterCaseAndKeepTheFirstSpelling)
{
    LinkSet set;
    EXPECT_TRUE(set.Add(QStringLiteral("http://A.test/Page")));
    EXPECT_FALSE(set.Add(QStringLiteral("HTTP://a.test/page")));
    EXPECT_TRUE(set.Contains(QStringLiteral("http://a.TEST/PAGE")));
    EXPECT_EQ(set.Entries(), QStringList{QStringLiteral("http://A.test/Page")});
    EXPECT_TRUE(set.Add(QString::fromUtf8("http://a.test/\xc3\xa4rger")));
    EXPECT_TRUE(set.Contains(QString::fromUtf8("http://a.test/\xc3\x84RGER"))) << "not ASCII only";
}

TEST(LinkSet, RemovalKeepsTheOrderOfTheRest)
{
    LinkSet set;
    for (const char* l : {"a", "b", "c", "d"})
        set.Add(QLatin1String(l));
    EXPECT_TRUE(set.Remove(QStringLiteral("B")));
    EXPECT_FALSE(set.Remove(QStringLiteral("b")));
    // b was removed through the spelling B, so this counts as a new add and goes to the end, not
    // back to its old second place.
    set.Add(QStringLiteral("b"));
    EXPECT_EQ(set.Entries(), (QStringList{"a", "c", "d", "b"}));
    EXPECT_EQ(set.Count(), 4);
    EXPECT_EQ(set.First(), QStringLiteral("a"));
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.Contains(QStringLiteral("a")));
}

TEST(LinkSet, HashesAgreeWithTheComparisonAcrossScripts)
{
    // The pair @[`{ and `{@[ differs by 0x20 in each character, the same distance as between A and
    // a, yet it must not match: only letters fold.
    struct Case {
        const char* added;
        const char* looked;
        bool found;
    } cases[] = {
        {"http://a.test/ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "http://A.TEST/abcdefghijklmnopqrstuvwxyz@[`{",
         true},
        {"@[`{", "`{@[", false},
        {"http://a.test/\xc3\x84rger-BIG", "HTTP://A.TEST/\xc3\xa4RGER-big", true},
        {"\xe2\x84\xaa"
         "elvin",
         "kelvin", true}, // the Kelvin sign folds to k
        {"kelvin",
         "\xe2\x84\xaa"
         "ELVIN",
         true},
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", true}, // a letter pair outside the basic plane
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        LinkSet set;
        set.Add(QString::fromUtf8(c.added));
        EXPECT_EQ(set.Contains(QString::fromUtf8(c.looked)), c.found);
        // The second spelling is added only when it was not found, so Add and Contains must agree
        // on what counts as the same link.
        EXPECT_EQ(set.Add(QString::fromUtf8(c.looked)), !c.found);
    }
}

TEST(LinkSet, ManyAddsAndRemovesKeepOrderAndLookups)
{
    LinkSet set;
    for (int i = 0; i < 5000; ++i)
        set.Add(QStringLiteral("http://s.test/%1").arg(i));
    // The even numbers go, through upper-case spellings, which leaves 1, 3 and so on up to 4999:
    // 2500 links.
    for (int i = 0; i < 5000; i += 2)
        ASSERT_TRUE(set.Remove(QStringLiteral("HTTP://S.TEST/%1").arg(i)));
    EXPECT_EQ(set.Count(), 2500);
    EXPECT_EQ(set.First(), QStringLiteral("http://s.test/1"));
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(set.Contains(QStringLiteral("http://s.test/%1").arg(i)), i % 2 == 1) << i;
    const QStringList entries = set.Entries();
    ASSERT_EQ(entries.size(), 2500);
    EXPECT_EQ(entries.last(), QStringLiteral("http://s.test/4999"));
    // Taken from the front one by one, as the link queue does.
    for (int i = 1; i < 5000; i += 2) {
        ASSERT_EQ(set.First(), QStringLiteral("http://s.test/%1").arg(i));
        set.Remove(set.First());
    }
    EXPECT_TRUE(set.IsEmpty());
}
