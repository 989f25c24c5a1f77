#include "app/linkhistory/LinkSet.h"

#include <gtest/gtest.h>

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
    set.Add(QStringLiteral("b"));
    EXPECT_EQ(set.Entries(), (QStringList{"a", "c", "d", "b"}));
    EXPECT_EQ(set.Count(), 4);
    EXPECT_EQ(set.First(), QStringLiteral("a"));
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.Contains(QStringLiteral("a")));
}
