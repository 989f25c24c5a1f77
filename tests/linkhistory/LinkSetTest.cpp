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

// Links of every shape, with a site kept once or not: each is found however
// its letters are written and comes back as the bytes it was added with.
TEST(LinkSet, LinksOfEveryShapeComeBackAsAdded)
{
    const QByteArray longHost = "http://" + QByteArray(300, 'h') + ".test/page";
    const QByteArray longPath = "http://a.test/" + QByteArray(20000, 'p');
    struct Case {
        QByteArray added;
        QByteArray looked; // the same link in other letters
    } cases[] = {
        {"http://a.test/page", "HTTP://A.TEST/PAGE"},
        {"HTTP://A.Test/Other", "http://a.test/other"}, // the same site spelled another way
        {"http://a.test", "http://A.test"},             // a site and nothing after it
        {"http://a.test?q=1", "http://A.TEST?Q=1"},
        {"https://b.test#view", "https://B.test#VIEW"},
        {"ftp://x", "FTP://X"},     // too short to keep once
        {"page.html", "PAGE.HTML"}, // no site at all
        {"mailto:someone@a.test", "MAILTO:SOMEONE@A.TEST"},
        {"averyveryverylongscheme://a.test/x", "AVERYVERYVERYLONGSCHEME://A.test/x"},
        {longHost, longHost.toUpper()},
        {longPath, longPath.toUpper()},
        {"http://b\xc3\xbc"
         "cher.test/\xc3\x84rger",
         "HTTP://B\xc3\x9c"
         "CHER.TEST/\xc3\xa4RGER"},
        {"http://a.test/\xff\xfe", "http://A.TEST/\xff\xfe"}, // not UTF-8: kept as its bytes
        {"", ""},
    };
    LinkSet set;
    QList<QByteArray> added;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added.left(60).toStdString());
        EXPECT_TRUE(set.AddUtf8(c.added));
        added << c.added;
        EXPECT_FALSE(set.AddUtf8(c.looked));
        EXPECT_TRUE(set.Contains(QString::fromUtf8(c.looked)));
    }
    EXPECT_EQ(set.Count(), qsizetype(std::size(cases)));
    EXPECT_EQ(set.EntryBytes(), added);
    EXPECT_FALSE(set.Contains(QStringLiteral("http://a.test/pag")));
    EXPECT_FALSE(set.Contains(QStringLiteral("http://a.test.page")));
    EXPECT_FALSE(set.Contains(QStringLiteral("http://a.tes/tpage")));
    // Taken out one by one, the rest are still found.
    for (qsizetype i = 0; i < added.size(); ++i) {
        ASSERT_TRUE(set.Remove(QString::fromUtf8(cases[i].looked))) << i;
        for (qsizetype j = 0; j < added.size(); ++j)
            ASSERT_EQ(set.Contains(QString::fromUtf8(cases[j].added)), j > i) << i << " " << j;
    }
    EXPECT_TRUE(set.IsEmpty());
}

// More sites than the set keeps once: the links of the later ones keep
// their whole text, and every link is still found, in order, after many
// removals have made the set pack its records again.
TEST(LinkSet, MoreSitesThanAreKeptOnce)
{
    LinkSet set;
    const int sites = 70000;
    auto link = [](int i) { return QStringLiteral("http://site%1.test/page%2").arg(i).arg(i % 7); };
    for (int i = 0; i < sites; ++i)
        ASSERT_TRUE(set.Add(link(i)));
    for (int i = 0; i < sites; ++i)
        ASSERT_TRUE(set.Add(QStringLiteral("http://site%1.test/more").arg(i)));
    for (int i = 0; i < sites; ++i)
        ASSERT_TRUE(set.Contains(link(i).toUpper())) << i;
    for (int i = 0; i < sites; ++i)
        ASSERT_TRUE(set.Remove(QStringLiteral("HTTP://SITE%1.TEST/MORE").arg(i))) << i;
    EXPECT_EQ(set.Count(), sites);
    const QStringList entries = set.Entries();
    ASSERT_EQ(entries.size(), sites);
    for (int i = 0; i < sites; i += 101)
        EXPECT_EQ(entries[i], link(i));
    EXPECT_EQ(set.First(), link(0));
    EXPECT_FALSE(set.Contains(QStringLiteral("http://site1.test/more")));
}
