// The old-links compiler: its string and sort routines, the automatic split,
// and whole compiles of real files in a temporary folder, read back by the
// visited-link lists.
#include "app/linkhistory/LinkCompiler.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "SmallVolume.h"
#include "app/linkhistory/OldLinks.h"
#include "platform/Desktop.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using linkhistory::LinkSet;
using linkhistory::OldLinks;

using namespace StringManipulation;

namespace {

class RecordingDesktop final : public platform::IDesktop {
public:
    RecordingDesktop() { platform::SetDesktop(this); }
    ~RecordingDesktop() override { platform::SetDesktop(nullptr); }
    bool Open(const QString& path) override
    {
        opened << path;
        return true;
    }
    QStringList opened;
};

// ---- string routines ----

struct NthCase {
    const char* text;
    const char* find;
    int n;
    int position;
    const char* after;
    const char* before;
};

class NthLastTest : public ::testing::TestWithParam<NthCase> {};

TEST_P(NthLastTest, PositionAndBothSides)
{
    const NthCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString find = QString::fromUtf8(c.find);
    EXPECT_EQ(FindNthLastOccurrence(text, find, c.n), c.position);
    EXPECT_EQ(TextAfterNthLast(text, find, c.n), QString::fromUtf8(c.after));
    EXPECT_EQ(TextBeforeNthLast(text, find, c.n), QString::fromUtf8(c.before));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NthLastTest,
    ::testing::Values(NthCase{"http://a.test/b/c.html", "/", 0, 16, "c.html", "http://a.test/b"},
                      NthCase{"http://a.test/b/c.html", "/", 1, 14, "b/c.html", "http://a.test"},
                      NthCase{"http://a.test/b/c.html", "/", 2, 7, "a.test/b/c.html", "http:/"},
                      NthCase{"http://a.test/b/c.html", "/", 3, 6, "/a.test/b/c.html", "http:"},
                      // n = k names no occurrence, nor does n above k or below 0
                      NthCase{"http://a.test/b/c.html", "/", 4, 0, "http://a.test/b/c.html", "0"},
                      NthCase{"http://a.test/b/c.html", "/", 9, 0, "http://a.test/b/c.html", "0"},
                      NthCase{"http://a.test/b/c.html", "/", -1, 0, "http://a.test/b/c.html", "0"},
                      NthCase{"no slash here", "/", 0, 0, "no slash here", "0"},
                      NthCase{"", "/", 0, 0, "", "0"}, NthCase{"a/b", "", 0, 0, "a/b", "0"},
                      NthCase{"/", "/", 0, 1, "", ""}, NthCase{"a//b", "//", 0, 2, "b", "a"},
                      // each search starts one after the last find, so finds overlap
                      NthCase{"aaaa", "aa", 0, 3, "", "aa"}, NthCase{"aaaa", "aa", 2, 1, "aa", ""},
                      NthCase{"x::y::z", "::", 1, 2, "y::z", "x"}));

// ---- sorting ----

QStringList Sorted(QStringList list)
{
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return list;
}

TEST(QuickSortRangeTest, SortsByCharacterCodesWithLetterCaseCounting)
{
    const QList<QStringList> cases = {
        {},
        {"one"},
        {"b", "a"},
        {"b", "B", "a", "A", "_", "1"},
        {"http://b/", "http://a/z", "http://a/", "http://A/", "about:blank", "http://a/y"},
        {"c", "c", "a", "c", "b", "a"},
        {"5", "4", "3", "2", "1", "0"},
    };
    for (const QStringList& input : cases) {
        QStringList list = input;
        if (!list.isEmpty())
            Module1::QuickSortRange(list, 0, list.size() - 1);
        EXPECT_EQ(list, Sorted(input)) << ::testing::PrintToString(input);
    }
}

TEST(QuickSortRangeTest, SortsOnlyTheGivenRange)
{
    QStringList list{"z", "d", "c", "b", "a", "0"};
    Module1::QuickSortRange(list, 1, 4);
    EXPECT_EQ(list, (QStringList{"z", "a", "b", "c", "d", "0"}));
}

TEST(QuickSortRangeTest, MiddleIndexRoundsHalvesToEven)
{
    EXPECT_EQ(Module1::detail::MiddleIndex(0, 4), 2);
    EXPECT_EQ(Module1::detail::MiddleIndex(0, 1), 0); // 0.5 → 0
    EXPECT_EQ(Module1::detail::MiddleIndex(1, 2), 2); // 1.5 → 2
    EXPECT_EQ(Module1::detail::MiddleIndex(2, 3), 2); // 2.5 → 2
    EXPECT_EQ(Module1::detail::MiddleIndex(3, 4), 4); // 3.5 → 4
}

// McIlroy's adversary: values are fixed only when the sort compares them, so
// that every middle pivot is the smallest of what is left. The resulting
// order drives the sort to its deepest split at every step.
QList<int> AdversaryOrder(int n)
{
    QList<int> value(n, -1); // -1: still "gas", not yet fixed
    int solid = 0;
    int candidate = 0;
    QList<int> positions(n);
    for (int i = 0; i < n; ++i)
        positions[i] = i;
    auto below = [&](int a, int b) {
        if (value[a] < 0 && value[b] < 0) {
            if (a == candidate)
                value[a] = solid++;
            else
                value[b] = solid++;
        }
        if (value[a] < 0)
            candidate = a;
        else if (value[b] < 0)
            candidate = b;
        const int va = value[a] < 0 ? n : value[a];
        const int vb = value[b] < 0 ? n : value[b];
        return va < vb;
    };
    Module1::detail::QuickSort(positions, 0, n - 1, below);
    for (int& v : value)
        if (v < 0)
            v = solid++;
    return value;
}

// Runs `work` on a thread with a small stack: a sort recursing once per
// element would overflow it.
void OnSmallStack(const std::function<void()>& work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(128 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(60000));
}

TEST(QuickSortRangeTest, DeepInputsKeepTheStackShallow)
{
    const int n = 4000;
    QList<QStringList> inputs;
    QStringList ascending, descending, equal, adversary, random;
    const QList<int> order = AdversaryOrder(n);
    for (int i = 0; i < n; ++i) {
        ascending << QStringLiteral("http://site.test/%1").arg(i, 6, 10, QLatin1Char('0'));
        descending.prepend(ascending.last());
        equal << QStringLiteral("same");
        adversary << QStringLiteral("%1").arg(order[i], 6, 10, QLatin1Char('0'));
        random << QString::number(QRandomGenerator::global()->bounded(1000000));
    }
    inputs << ascending << descending << equal << adversary << random;
    for (const QStringList& input : std::as_const(inputs)) {
        QStringList list = input;
        OnSmallStack([&] { Module1::QuickSortRange(list, 0, list.size() - 1); });
        EXPECT_EQ(list, Sorted(input));
    }
}

TEST(SortCollectionTest, RebuildsTheKeyedListInSortedOrder)
{
    LinkSet list;
    for (const char* link : {"http://b.test/", "http://A.test/", "http://a.test/x", "about:blank"})
        list.Add(QLatin1String(link));
    Module1::SortCollection(list);
    EXPECT_EQ(list.Entries(),
              (QStringList{"about:blank", "http://A.test/", "http://a.test/x", "http://b.test/"}));
    EXPECT_TRUE(list.Contains(QStringLiteral("HTTP://B.TEST/")));
    LinkSet empty;
    Module1::SortCollection(empty);
    EXPECT_TRUE(empty.IsEmpty());
}

// ---- the compiler ----

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = m_Dir.path() + QLatin1Char('/');
        m_Links = std::make_unique<OldLinks>([this] { return m_Folder; });
    }

    void Write(const QString& name, const QStringList& lines)
    {
        QFile f(m_Folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& line : lines)
            f.write(line.toUtf8() + "\r\n");
    }
    QByteArray Read(const QString& name)
    {
        QFile f(m_Folder + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList ReadBack()
    {
        return OldLinks::ReadCompiledLinks(m_Folder + QLatin1String(OldLinks::kCompiledFile));
    }

    std::unique_ptr<LinkCompiler> Compiler()
    {
        auto compiler = std::make_unique<LinkCompiler>(*m_Links, m_Folder);
        QObject::connect(compiler.get(), &LinkCompiler::Compiled, [this] { ++m_Compiled; });
        return compiler;
    }

    testsupport::ScriptedPrompt m_Prompt;
    RecordingDesktop m_Desktop;
    QTemporaryDir m_Dir;
    QString m_Folder;
    std::unique_ptr<OldLinks> m_Links;
    int m_Compiled = 0;
};

TEST_F(CompilerTest, LinksDifferingInTheirLastSegmentShareOneGroup)
{
    Write(QStringLiteral("OldLinks.List"),
          {"http://a.test/summerholidays/2.html", "http://a.test/summerholidays/1.html", "about:blank"});
    auto compiler = Compiler();
    ASSERT_TRUE(compiler->Start());
    EXPECT_EQ(compiler->Heads(), (QStringList{"http://a.test/summerholidays"}));
    EXPECT_EQ(compiler->Tails(0), (QStringList{"1.html", "2.html"}));
    EXPECT_EQ(Read(QStringLiteral("CompiledOldLinks.List")),
              QByteArray("http://a.test/summerholidays/\r\n  1.html\r\n  2.html\r\n"));
    EXPECT_EQ(compiler->Label1(), QStringLiteral("100%"));
    // The written file opens in the editor and the menu entry is told to go.
    EXPECT_EQ(m_Desktop.opened, (QStringList{m_Folder + "CompiledOldLinks.List"}));
    EXPECT_EQ(m_Compiled, 1);
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
    // The old links file itself stays as it was.
    EXPECT_TRUE(Read(QStringLiteral("OldLinks.List")).contains("about:blank"));
}

TEST_F(CompilerTest, AboutBlankAloneWritesAnEmptyFile)
{
    Write(QStringLiteral("OldLinks.List"), {"about:blank"});
    auto compiler = Compiler();
    ASSERT_TRUE(compiler->Start());
    EXPECT_EQ(Read(QStringLiteral("CompiledOldLinks.List")), QByteArray());
    EXPECT_TRUE(compiler->Heads().isEmpty());
}

TEST_F(CompilerTest, LinksWithoutAUsableHeadNeitherLoopNorGetLost)
{
    // No slash at all, only the scheme's slashes, and a back count carried
    // over from a deeper link: every one ends at back count 0 or below.
    Write(QStringLiteral("OldLinks.List"),
          {"http://deep.test/a/b/c/d/e.html", "http://bare.test", "noslash", "mailto:x@y.test", "http://"});
    auto compiler = Compiler();
    QTimer watchdog;
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        compiler->Abort();
    });
    watchdog.start(20000);
    ASSERT_TRUE(compiler->Start());
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(compiler->HeadlessLinks(),
              (QStringList{"http://", "http://bare.test", "mailto:x@y.test", "noslash"}));
    QStringList back = ReadBack();
    back.sort();
    EXPECT_EQ(back, (QStringList{"http://", "http://bare.test", "http://deep.test/a/b/c/d/e.html",
                                 "mailto:x@y.test", "noslash"}));
}

TEST_F(CompilerTest, AHeadInsideTheSchemeIsSplitAgainOneSlashLater)
{
    // With the back count at 2 the head is "http:", at 1 "http:/"; the
    // compiler lowers it to 0, where the host is the head.
    Write(QStringLiteral("OldLinks.List"), {"http://a.test/x", "http://b.test/y"});
    auto compiler = Compiler();
    QStringList handled;
    QObject::connect(compiler.get(), &LinkCompiler::StateChanged, [&] {
        if (handled.isEmpty() || handled.last() != compiler->Label6())
            handled << compiler->Label6();
    });
    compiler->SetText1(QStringLiteral("2"));
    ASSERT_TRUE(compiler->Start());
    EXPECT_EQ(compiler->Heads(), (QStringList{"http://a.test", "http://b.test"}));
    EXPECT_EQ(compiler->BackCount(), 0);
    EXPECT_EQ(handled.mid(1, 3), (QStringList{"http:", "http:/", "http://a.test"}));
}

TEST_F(CompilerTest, StopsForEveryNewHeadWithTheNextItemsShown)
{
    QStringList links;
    for (int i = 0; i < 60; ++i)
        links << QStringLiteral("http://a.test/g/%1.html").arg(i, 2, 10, QLatin1Char('0'));
    links << QStringLiteral("http://b.test/h/1.html");
    Write(QStringLiteral("OldLinks.List"), links);
    auto compiler = Compiler();
    QList<QStringList> stops;
    QObject::connect(compiler.get(), &LinkCompiler::ListChanged, [&] {
        if (!compiler->List1().isEmpty())
            stops << compiler->List1();
    });
    ASSERT_TRUE(compiler->Start());
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].size(), 51); // the entry and the 50 after it
    EXPECT_EQ(stops[0].first(), links.first());
    EXPECT_EQ(stops[1], (QStringList{"http://b.test/h/1.html"})); // up to the end of the list
    // Many items under one folder keep the folder; a lone item is raised to its site.
    EXPECT_EQ(compiler->Heads(), (QStringList{"http://a.test/g", "http://b.test"}));
    EXPECT_FALSE(compiler->StoppedVisible());
    EXPECT_FALSE(compiler->FoundVisible());
    EXPECT_TRUE(compiler->List1().isEmpty());
}

TEST_F(CompilerTest, TenThousandLinksReadBackExactlyAsTheWorkList)
{
    // Old links: 40 sites × 5 folders × 50 pages less a few, a few odd ones
    // and duplicates in other capitals; compiled links already known.
    QStringList old;
    for (int s = 0; s < 40; ++s)
        for (int f = 0; f < 5; ++f)
            for (int p = 0; p < 50; ++p)
                old << QStringLiteral("http://site%1.test/folder%2/page%3.html").arg(s).arg(f).arg(p);
    old = old.mid(0, 9990);
    old << "about:blank"
        << "http://bare.test"
        << "http://site1.test/"
        << "http://site2.test/deep/a/b/c/d/e/f/"
        << "noslash"
        << "HTTP://SITE0.TEST/FOLDER0/PAGE0.HTML"
        << "http://site3.test/folder1/page1.html?x=/y";
    Write(QStringLiteral("OldLinks.List"), old);
    Write(QStringLiteral("CompiledOldLinks.List"), {"http://compiled.test/", "  one.html", "  two.html",
                                                    "http://site0.test/folder0/", "  page1.html"});
    m_Links->LoadOldLinks();

    auto compiler = Compiler();
    ASSERT_TRUE(compiler->Start());
    const QStringList work = compiler->WorkList();
    EXPECT_EQ(work.size(), 9990 + 6 + 2);
    EXPECT_EQ(work, Sorted(work));

    QStringList expected = work;
    expected.removeAll(QStringLiteral("about:blank"));
    QStringList back = ReadBack();
    EXPECT_EQ(back.size(), expected.size());
    back.sort(Qt::CaseSensitive);
    expected.sort(Qt::CaseSensitive);
    EXPECT_EQ(back, expected);
    EXPECT_LT(compiler->Heads().size(), LinkCompiler::kMaxGroups);
    // The visited-link lists load it as they load any compiled file.
    OldLinks reloaded([this] { return m_Folder; });
    reloaded.LoadOldLinks();
    EXPECT_EQ(reloaded.CompiledList().Count(), expected.size());
    EXPECT_TRUE(reloaded.IsKnownLink(QStringLiteral("http://compiled.test/two.html")));
}

TEST_F(CompilerTest, AFullGroupTableEndsTheRunWithoutWriting)
{
    // 5002 sites with a page each make one group more than the table holds.
    QStringList old;
    for (int s = 0; s < LinkCompiler::kMaxGroups + 1; ++s)
        old << QStringLiteral("http://s%1.test/a/p.html").arg(s, 5, 10, QLatin1Char('0'));
    Write(QStringLiteral("OldLinks.List"), old);
    Write(QStringLiteral("CompiledOldLinks.List"), {"http://keep.test/", "  me"});
    auto compiler = Compiler();
    EXPECT_FALSE(compiler->Start());
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QStringLiteral("Subscript out of range"));
    EXPECT_EQ(Read(QStringLiteral("CompiledOldLinks.List")), QByteArray("http://keep.test/\r\n  me\r\n"));
    EXPECT_EQ(m_Compiled, 0);
    EXPECT_TRUE(m_Desktop.opened.isEmpty());
}

TEST_F(CompilerTest, AGroupTakesAtMost14999Tails)
{
    QStringList old;
    for (int p = 0; p < 15000; ++p)
        old << QStringLiteral("http://one.test/g/%1").arg(p, 5, 10, QLatin1Char('0'));
    Write(QStringLiteral("OldLinks.List"), old);
    auto compiler = Compiler();
    EXPECT_FALSE(compiler->Start());
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(Read(QStringLiteral("CompiledOldLinks.List")), QByteArray("<missing>"));

    old.removeLast();
    Write(QStringLiteral("OldLinks.List"), old);
    m_Prompt.Clear();
    EXPECT_TRUE(compiler->Start());
    EXPECT_EQ(compiler->Tails(0).size(), 14999);
}

TEST_F(CompilerTest, AbortWhileRunningWritesNothing)
{
    QStringList old;
    for (int p = 0; p < 500; ++p)
        old << QStringLiteral("http://one.test/g%1/x").arg(p);
    Write(QStringLiteral("OldLinks.List"), old);
    auto compiler = Compiler();
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(compiler->Running());
        EXPECT_FALSE(compiler->Start()); // a second Start while one runs is ignored
        compiler->Abort();
    });
    EXPECT_FALSE(compiler->Start());
    EXPECT_FALSE(compiler->Running());
    EXPECT_EQ(Read(QStringLiteral("CompiledOldLinks.List")), QByteArray("<missing>"));
}

TEST_F(CompilerTest, PrepareSavesTheNewLinksAndBacksUpBothFiles)
{
    Write(QStringLiteral("OldLinks.List"), {"http://a.test/1"});
    Write(QStringLiteral("CompiledOldLinks.List"), {"http://c.test/", "  x"});
    Write(QStringLiteral("Backup_OldLinks.List"), {"stale"});
    m_Links->RecordVisitedLink(QStringLiteral("http://a.test/2"));
    LinkCompiler::PrepareCompile(*m_Links, m_Folder);
    EXPECT_EQ(Read(QStringLiteral("OldLinks.List")), QByteArray("http://a.test/1\r\nhttp://a.test/2\r\n"));
    EXPECT_EQ(Read(QStringLiteral("Backup_OldLinks.List")), Read(QStringLiteral("OldLinks.List")));
    EXPECT_EQ(Read(QStringLiteral("Backup_CompiledOldLinks.List")), QByteArray("http://c.test/\r\n  x\r\n"));

    // Missing files are no failure; a missing source leaves its old backup.
    QFile::remove(m_Folder + "CompiledOldLinks.List");
    LinkCompiler::PrepareCompile(*m_Links, m_Folder);
    EXPECT_EQ(Read(QStringLiteral("Backup_CompiledOldLinks.List")), QByteArray("http://c.test/\r\n  x\r\n"));
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(CompilerTest, OpenNewReadsTheCompiledFormatIntoList1)
{
    QFile f(m_Folder + "TempLinks.List");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("  lonely\r\nhttp://a.test/\r\n  x.html\r\n     y.html \r\nhttp://b.test/\r\n  z\r\n  Z\r\n");
    f.close();
    auto compiler = Compiler();
    compiler->ShowItems({QStringLiteral("old")});
    compiler->OpenNew();
    // Heads are taken unchanged and tails lose their leading spaces only;
    // the keyed list keeps the first of two spellings.
    const QStringList expected{"lonely", "http://a.test/x.html", "http://a.test/y.html ", "http://b.test/z"};
    EXPECT_EQ(compiler->TempLinks().Entries(), expected);
    EXPECT_EQ(compiler->List1(), expected);
    QFile::remove(m_Folder + "TempLinks.List");
    compiler->OpenNew();
    EXPECT_TRUE(compiler->List1().isEmpty());
}

TEST_F(CompilerTest, OpenListOpensTheOldLinksFile)
{
    Compiler()->OpenList();
    EXPECT_EQ(m_Desktop.opened, (QStringList{m_Folder + "OldLinks.List"}));
}

// ---- the automatic split and the back count box ----

struct AutoSplitCase {
    const char* name;
    QStringList shown;
    QStringList groups; // heads that have a group already
    int back;           // the box's value before the call
    int expectedBack;
    const char* head; // Text3 after the call
    QList<bool> selected;
    bool found;
};

class AutoSplitTest : public CompilerTest, public ::testing::WithParamInterface<AutoSplitCase> {};

TEST_P(AutoSplitTest, ProposesABackCount)
{
    const AutoSplitCase& c = GetParam();
    // Groups come from a compile of three links under each head (a last
    // segment long enough keeps the head where it is).
    QStringList seeds;
    for (const QString& head : c.groups)
        seeds << head + QStringLiteral("/s1") << head + QStringLiteral("/s2") << head + QStringLiteral("/s3");
    Write(QStringLiteral("OldLinks.List"), seeds);
    auto compiler = Compiler();
    ASSERT_TRUE(compiler->Start());
    for (const QString& head : c.groups)
        ASSERT_TRUE(compiler->HasGroup(head)) << head.toStdString();

    compiler->ShowItems(c.shown);
    compiler->SetText1(QStringLiteral("7"));
    compiler->SetText1(QString::number(c.back));
    EXPECT_TRUE(compiler->ShowAutoSplit());
    EXPECT_EQ(compiler->BackCount(), c.expectedBack);
    EXPECT_EQ(compiler->Text3(), QString::fromUtf8(c.head));
    EXPECT_EQ(compiler->List1Selected(), c.selected);
    EXPECT_EQ(compiler->FoundVisible(), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoSplitTest,
    ::testing::Values(
        // Several items under one folder with a long name: the folder stays the head.
        AutoSplitCase{
            "SharedFolder",
            {"http://a.test/gallery/1.html", "http://a.test/gallery/2.html", "http://a.test/gallery/3.html"},
            {},
            0,
            0,
            "http://a.test/gallery",
            {true, true, true},
            false},
        // Items spread over short folders of one site: raised to the site.
        AutoSplitCase{"SpreadFolders",
                      {"http://a.test/f1/1.html", "http://a.test/f2/1.html", "http://a.test/f3/1.html"},
                      {},
                      0,
                      1,
                      "http://a.test",
                      {true, true, true},
                      false},
        // One item per site: raising reaches "http:/" at back count 1 and
        // falls back to 0.
        AutoSplitCase{"OneItemPerSite",
                      {"http://a.test/1.html", "http://b.test/1.html"},
                      {},
                      0,
                      0,
                      "http://a.test",
                      {true, false},
                      false},
        // An existing group is found: "Found" shows and its items are selected.
        AutoSplitCase{"ExistingGroup",
                      {"http://a.test/gallery/9.html", "http://a.test/gallery/8.html", "http://b.test/x"},
                      {"http://a.test/gallery"},
                      0,
                      0,
                      "http://a.test/gallery",
                      {true, true, false},
                      true},
        // A lone deep link is raised until the split would leave the
        // scheme's last slash, and stops at the last back count with one.
        AutoSplitCase{"LoneDeepLink", {"http://a.test/b/c/d.html"}, {}, 0, 3, "http:/", {true}, false},
        // No slash at all: nothing to raise.
        AutoSplitCase{"NoSlash", {"noslash"}, {}, 0, 0, "", {false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompilerTest, TheBackCountBoxRecomputesHeadTailAndSelection)
{
    auto compiler = Compiler();
    compiler->ShowItems({"http://a.test/g/1.html", "http://a.test/g/2.html", "http://a.test/h/1.html"});
    QList<LinkCompiler::Focus> focus;
    QObject::connect(compiler.get(), &LinkCompiler::FocusRequested,
                     [&](LinkCompiler::Focus f) { focus << f; });

    compiler->SetText1(QStringLiteral("1"));
    EXPECT_EQ(compiler->Text3(), QStringLiteral("http://a.test"));
    EXPECT_EQ(compiler->Text2(), QStringLiteral("g/1.html"));
    EXPECT_EQ(compiler->List1Selected(), (QList<bool>{true, true, true}));
    EXPECT_EQ(focus.last(), LinkCompiler::Focus::BackCount);

    compiler->SetText1(QStringLiteral("-3")); // below 0 becomes "0"
    EXPECT_EQ(compiler->Text1(), QStringLiteral("0"));
    EXPECT_EQ(compiler->Text3(), QStringLiteral("http://a.test/g"));
    EXPECT_EQ(compiler->Text2(), QStringLiteral("1.html"));
    EXPECT_EQ(compiler->List1Selected(), (QList<bool>{true, true, false}));

    compiler->SetText1(QStringLiteral("9")); // past every slash: no head
    EXPECT_EQ(compiler->Text3(), QString());
    EXPECT_EQ(compiler->Text2(), QStringLiteral("http://a.test/g/1.html"));
    EXPECT_EQ(compiler->List1Selected(), (QList<bool>{false, false, false}));
    EXPECT_FALSE(compiler->FoundVisible());

    compiler->SetText1(QStringLiteral("x")); // not a number: back count 0
    EXPECT_EQ(compiler->BackCount(), 0);
    EXPECT_EQ(compiler->Text3(), QStringLiteral("http://a.test/g"));
}

TEST_F(CompilerTest, GoSetsTheFlagAndDisablesItself)
{
    auto compiler = Compiler();
    EXPECT_TRUE(compiler->GoEnabled());
    compiler->Go();
    EXPECT_FALSE(compiler->GoEnabled());
}

} // namespace

// The compiled file is replaced whole or not at all: on a full volume the
// compile says it cannot write it, and the old file stays as it was.
TEST_F(CompilerTest, AFullVolumeKeepsTheOldCompiledFileAndSaysSo)
{
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    m_Folder = volume.Path() + QLatin1Char('/');
    QStringList old;
    for (int p = 0; p < 1000; ++p)
        old << QStringLiteral("http://one.test/g/%1").arg(p, 4, 10, QLatin1Char('0'));
    Write(QStringLiteral("OldLinks.List"), old);
    Write(QStringLiteral("CompiledOldLinks.List"), {"http://kept.test/", "  a", "  b"});
    const QByteArray before = Read(QStringLiteral("CompiledOldLinks.List"));
    ASSERT_TRUE(volume.FillLeaving(0));
    auto compiler = Compiler();
    EXPECT_FALSE(compiler->Start());
    EXPECT_EQ(m_Compiled, 0);
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_TRUE(m_Prompt.Messages()[0].text.startsWith(QLatin1String("Cannot write ")))
        << m_Prompt.Messages()[0].text.toStdString();
    EXPECT_EQ(Read(QStringLiteral("CompiledOldLinks.List")), before);
    EXPECT_TRUE(m_Desktop.opened.isEmpty()) << "nothing is opened in the editor";

    volume.FreeFiller();
    m_Prompt.Clear();
    auto again = Compiler();
    EXPECT_TRUE(again->Start());
    EXPECT_EQ(ReadBack().size(), 1000);
}
