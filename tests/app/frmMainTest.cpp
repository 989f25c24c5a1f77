/*
 * Checks the main window's captions, tabs, frames, status bar and clock against fixed
 * expectations. The fixture builds and shows a new window for each test that uses it, and the
 * tests find its widgets by object name, drive them with clicks and resizes, and read back text
 * and geometry. Tab index and frame index are the same number throughout, so tab 1 belongs to
 * Frame1_1. The resize checks run once per size in a table, and the last test needs no window
 * because it calls the clock's formatting function directly.
 */
#include "app/window/frmMain.h"
#include "FindChild.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "controls/GroupFrame.h"
#include "controls/Twips.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable names for the window sizes of the resize table.
void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << "x" << size.height();
}

using controls::GroupFrame;
namespace Twips = controls::Twips;

namespace {

// Indexed by frame number. The comparison is exact, so the spelling and the run of spaces must
// match what the window sets.
const QString kFrameCaptions[] = {
    QStringLiteral("View Images Recieved"),
    QStringLiteral("Get Images      USE THE SETUP TAB's Parse Pages FOR MULTIPLE PAGE DOWNLOADS AND TO "
                   "FOLLOW LINKS"),
    QStringLiteral("Setup Vollmark"),
};

class frmMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layout needs no real browser: a static host keeps these fast.
        window = std::make_unique<frmMain>([] { return std::make_unique<crawl::StaticBrowserHost>(); });
        // A child counts as visible only when its window is shown too, so without this
        // VisibleFrames would always return an empty list.
        window->show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test measures a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T> T* Child(const QString& name) { return testsupport::Child<T>(window.get(), name); }
    GroupFrame* Frame(int index) { return Child<GroupFrame>(QStringLiteral("Frame1_%1").arg(index)); }
    QTabBar* Tabs() { return Child<QTabBar>(QStringLiteral("TabStrip1")); }

    void ClickTab(int index)
    {
        QTabBar* tabs = Tabs();
        // tabRect and mouseClick both use the tab bar's own coordinates, so the centre needs no
        // mapping. A real click also tests the wiring from tab to frame, which setting the index
        // in code would not do for the mouse.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Which of the three frames can be seen.
    QList<int> VisibleFrames()
    {
        QList<int> visible;
        for (int i = 0; i < 3; ++i)
            if (Frame(i)->isVisible())
                visible << i;
        return visible;
    }

    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(frmMainTest, IsTheVollmarkWindow)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("frmMain"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vollmark"));
}

TEST_F(frmMainTest, TabsInOrder)
{
    QTabBar* tabs = Tabs();
    ASSERT_EQ(tabs->count(), 3);
    // The ampersand is part of the stored text: Qt underlines the letter after it and makes it the
    // tab's shortcut.
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("&View"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("&Get"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("&Setup"));
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(frmMainTest, FramesCarryTheirCaptionsExactly)
{
    for (int i = 0; i < 3; ++i) {
        GroupFrame* frame = Frame(i);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->Caption(), kFrameCaptions[i]) << "frame " << i;
    }
    // The search goes through all descendants, so a fourth GroupFrame nested anywhere in the
    // window would fail here.
    EXPECT_EQ(window->findChildren<GroupFrame*>().size(), 3);
}

TEST_F(frmMainTest, BrowserPlaceIsKeptInTheGetFrame)
{
    auto* browser = Child<QWidget>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->parentWidget(), Frame(1));
    // With the static host the place is a plain QWidget; the exact class name shows that no
    // browser view was put there.
    EXPECT_STREQ(browser->metaObject()->className(), "QWidget");
    EXPECT_GT(browser->width(), 0);
    EXPECT_GT(browser->height(), 0);
    // geometry() is relative to the parent, which was just checked to be this frame, so the two
    // rectangles share one origin.
    EXPECT_TRUE(Frame(1)->rect().contains(browser->geometry()));
}

TEST_F(frmMainTest, StartsOnTheViewFrame)
{
    EXPECT_EQ(VisibleFrames(), QList<int>{0});
}

TEST_F(frmMainTest, ClickingATabShowsOnlyItsFrame)
{
    // Forward, back and repeated clicks.
    for (int tab : {1, 2, 0, 2, 2, 1, 0}) {
        // The sequence clicks tab 2 twice running. QTabBar reports no change for the second click,
        // and the frame must still be showing afterwards.
        ClickTab(tab);
        EXPECT_EQ(Tabs()->currentIndex(), tab);
        EXPECT_EQ(VisibleFrames(), QList<int>{tab}) << "after clicking tab " << tab;
    }
}

TEST_F(frmMainTest, StartsWithFramesOfTheDesignedSize)
{
    // Converting the window's size to twips and back may cost a pixel.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Frame(i)->width(), Twips::ToPixels(frmMain::FrameDesignWidth), 1);
        EXPECT_NEAR(Frame(i)->height(), Twips::ToPixels(frmMain::FrameDesignHeight), 1);
    }
}

// Adds a QSize parameter to the window fixture, so each size in the table runs as a test of its
// own with a new window.
class frmMainResizeTest : public frmMainTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(frmMainResizeTest, FramesFollowTheWindowSize)
{
    window->resize(GetParam());
    // Runs the event loop once so that pending resize and layout events are handled before
    // anything is measured.
    QTest::qWait(0);
    // Reads the size back instead of using the parameter, since the window may not have taken the
    // size it was asked for.
    const int widthTwips = Twips::FromPixels(window->width());
    const int heightTwips = Twips::FromPixels(window->height());
    // The frames are 220 twips narrower and 1520 twips lower than the window, never below zero. At
    // 15 twips to a pixel, a window 90 pixels high gives 1350 - 1520 = -170, so the expected
    // height is 0.
    const QSize expected(Twips::ToPixels(qMax(0, widthTwips - 220)),
                         Twips::ToPixels(qMax(0, heightTwips - 1520)));
    const QRect first = Frame(0)->geometry();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Frame(i)->size(), expected)
            << "frame " << i << " in a window of " << window->width() << "x" << window->height();
        // Equal geometry means the frames lie on top of each other, so switching tabs never moves
        // the picture.
        EXPECT_EQ(Frame(i)->geometry(), first) << "frame " << i;
    }
    EXPECT_EQ(Tabs()->width(), window->width());
    // Where the frames have room, they stand below the tabs and above the
    // status bar.
    if (expected.height() > 0) {
        const QRect inWindow(Frame(0)->mapTo(window.get(), QPoint(0, 0)), Frame(0)->size());
        EXPECT_GE(inWindow.top(), Tabs()->mapTo(window.get(), QPoint(0, Tabs()->height())).y());
        EXPECT_LE(inWindow.bottom(), window->statusBar()->y());
        EXPECT_GE(inWindow.left(), 0);
        EXPECT_LE(inWindow.right(), window->width());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, frmMainResizeTest,
                         ::testing::Values(QSize(1024, 768), QSize(800, 600), QSize(1600, 1200),
                                           QSize(641, 479), QSize(300, 90))); // too small for the frames

TEST_F(frmMainTest, StatusBarHasSevenPanels)
{
    const QString texts[] = {"Progress Bar", "Downloading", "Browser Status", "Program Status", "Last Moved",
                             "Moved To",     "Time"};
    QStatusBar* bar = window->statusBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("StatusBar1"));
    EXPECT_EQ(bar->findChildren<QLabel*>().size(), 7);
    // Starts at -1 so that a first panel at x = 0 passes. QRect::right() is the last column
    // inside: a panel at 0 that is 100 wide ends at 99, and the next must start at 100 or later.
    int lastRight = -1;
    for (int i = 0; i < 7; ++i) {
        auto* panel = bar->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i + 1));
        ASSERT_NE(panel, nullptr) << "Panel" << i + 1;
        EXPECT_EQ(panel->text(), texts[i]) << "Panel" << i + 1;
        EXPECT_TRUE(panel->isVisible());
        EXPECT_GT(panel->x(), lastRight) << "panels stand in order, side by side";
        lastRight = panel->geometry().right();
    }
}

TEST_F(frmMainTest, StatusPanelsShareTheWidthInProportion)
{
    window->resize(1200, 700);
    QTest::qWait(0);
    QStatusBar* bar = window->statusBar();
    // Takes the panel's number from 1, and returns a double so that the ratios below are not cut
    // to whole numbers.
    auto width = [&](int n) {
        return double(bar->findChild<QLabel*>(QStringLiteral("Panel%1").arg(n))->width());
    };
    // Panel 1 is the yardstick: the other widths are judged as multiples of it.
    const double unit = width(1);
    ASSERT_GT(unit, 0);
    const double shares[] = {1, 2, 1, 2, 4, 4};
    for (int n = 1; n <= 6; ++n) {
        auto* panel = bar->findChild<QLabel*>(QStringLiteral("Panel%1").arg(n));
        // A panel whose share would cut its heading keeps the width the
        // heading needs; every other panel keeps its share.
        if (panel->width() <= panel->minimumWidth()) {
            // Being at the minimum is accepted only if the share really was too narrow. With a
            // unit of 80 and a share of 2, the minimum must exceed 1.85 * 80 = 148.
            EXPECT_GT(panel->minimumWidth(), (shares[n - 1] - 0.15) * unit) << "Panel" << n;
        } else {
            EXPECT_NEAR(width(n) / unit, shares[n - 1], 0.15) << "Panel" << n;
        }
        if (n > 1 && n < 5) {
            // contentsRect leaves out the label's frame and margins, so this measures the room the
            // text really has.
            EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
                << "Panel" << n << " shows its heading whole";
        }
    }
    // The clock keeps room for its text.
    EXPECT_GE(width(7), Twips::ToPixels(1000));
}

TEST_F(frmMainTest, ClockWritesTheTimeIntoPanel7)
{
    auto* timer = Child<QTimer>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());

    auto* panel = Child<QLabel>(QStringLiteral("Panel7"));
    const QTime before = QTime::currentTime();
    // The panel holds its heading until the clock first writes to it. With a one-second interval,
    // three seconds leave room for a late tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->text() != QStringLiteral("Time"); }, 3000));
    const QTime after = QTime::currentTime();

    QStringList candidates;
    // The tick came somewhere between the two readings, so each second in that span is accepted,
    // with one more at either end. From 10:00:00.5 to 10:00:01.5 that gives four texts, 09:59:59
    // to 10:00:02.
    for (QTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1))
        candidates << frmMain::ClockText(t);
    EXPECT_TRUE(candidates.contains(panel->text())) << panel->text().toStdString();
}

TEST(frmMainClock, ShowsSecondsButNoTimeZone)
{
    const QString text = frmMain::ClockText(QTime(13, 5, 9));
    EXPECT_TRUE(text.contains(QStringLiteral("05"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("09"))) << text.toStdString();
    QString rest = text;
    // The system locale may write an AM or PM mark, which is allowed. Once it is removed, any
    // letter left over would have to come from something else, such as a time zone name.
    rest.remove(QLocale::system().amText()).remove(QLocale::system().pmText());
    for (const QChar c : rest)
        EXPECT_FALSE(c.isLetter()) << text.toStdString();
}
