// The main window's layout by widget geometry: at its minimum size and at
// its default size no two visible controls of one parent overlap, texts fit
// their labels, and a restored window lies wholly on the screen. ctest runs
// these at 100 %, 150 % and 200 % scale (QT_SCALE_FACTOR) on a screen of
// 1920 x 1080 pixels, and at 200 % on one of 1280 x 1024.
#include "MainWindowFixture.h"
#include "app/window/frmSplash.h"
#include "controls/GroupFrame.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

namespace Twips = controls::Twips;

namespace {

class frmMainLayoutTest : public MainWindowFixture {
protected:
    // Every parent whose children the window places itself.
    QList<QWidget*> Parents()
    {
        QList<QWidget*> parents{window->centralWidget(), window->statusBar(), Child<QWidget>("SetupPage")};
        for (int i = 0; i < 3; ++i)
            parents << window->findChild<QWidget*>(QStringLiteral("Frame1_%1").arg(i));
        return parents;
    }

    // Shows each tab in turn and reports what overlaps, what is cut, and
    // what lies outside its parent.
    void ExpectTidy(const char* where)
    {
        SCOPED_TRACE(where);
        const QString size = QStringLiteral("%1x%2").arg(window->width()).arg(window->height());
        for (int tab = 0; tab < 3; ++tab) {
            ShowTab(tab);
            QCoreApplication::processEvents();
            for (QWidget* parent : Parents()) {
                if (!parent->isVisible())
                    continue;
                EXPECT_EQ(frmMain::OverlappingSiblings(parent), QStringList())
                    << "tab " << tab << ", " << parent->objectName().toStdString() << " at "
                    << size.toStdString();
                for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (child->isHidden() || child->isWindow())
                        continue;
                    // A frame's controls stand below its caption.
                    auto* frame = qobject_cast<controls::GroupFrame*>(parent);
                    const QRect inside = frame ? frame->contentsRect() : parent->rect();
                    EXPECT_TRUE(inside.contains(child->geometry()) || parent == Child<QWidget>("SetupPage"))
                        << frmMain::Describe(child).toStdString() << " outside "
                        << parent->objectName().toStdString();
                    if (auto* button = qobject_cast<QPushButton*>(child)) {
                        EXPECT_GE(button->width(),
                                  button->fontMetrics().horizontalAdvance(button->text()) + 6)
                            << "cut: " << frmMain::Describe(button).toStdString();
                    }
                    // Panel 1 lies under the progress bar, which covers its text.
                    static const QStringList shrinking{"Panel1"};
                    if (auto* label = qobject_cast<QLabel*>(child);
                        label && !label->wordWrap() && !label->text().contains(QLatin1Char('\n')) &&
                        !shrinking.contains(label->objectName())) {
                        EXPECT_GE(label->contentsRect().width(),
                                  label->fontMetrics().horizontalAdvance(label->text()))
                            << "cut: " << frmMain::Describe(label).toStdString();
                    }
                }
            }
            // The Setup page lies in its scroll area; the window shows all of it
            // or scrolls. Its buttons show their texts whole.
            auto* page = Child<QWidget>("SetupPage");
            for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!child->isHidden()) {
                    EXPECT_TRUE(page->rect().contains(child->geometry()))
                        << frmMain::Describe(child).toStdString();
                }
                if (auto* button = qobject_cast<QPushButton*>(child); button && !button->isHidden()) {
                    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 6)
                        << "cut: " << frmMain::Describe(button).toStdString();
                }
            }
            // The frame shows its caption inside itself, cut short where it is
            // too narrow.
            for (int i = 0; i < 3; ++i) {
                auto* frame = window->findChild<controls::GroupFrame*>(QStringLiteral("Frame1_%1").arg(i));
                EXPECT_TRUE(frame->rect().contains(frame->CaptionRect()))
                    << "caption of frame " << i << " at " << size.toStdString();
            }
        }
        // The duplicate count shares no row with the number box, nor stands
        // between the box and its caption: it reads as no label of the box.
        {
            const QRect count = Child<QLabel>("Label15")->geometry();
            const QRect box = Child<QWidget>("txtParseNum")->geometry();
            EXPECT_FALSE(count.top() <= box.bottom() && box.top() <= count.bottom())
                << "on the number box's row: " << frmMain::Describe(Child<QLabel>("Label15")).toStdString();
            EXPECT_LT(count.bottom(), box.top() - 2 * count.height())
                << frmMain::Describe(Child<QLabel>("Label15")).toStdString();
        }
        // The progress bar covers panel 1, whose own text never shows beside it.
        EXPECT_EQ(Child<QLabel>("Panel1")->palette().color(QPalette::WindowText).alpha(), 0);
        // The status bar can be seen in the window.
        EXPECT_TRUE(window->statusBar()->isVisible());
        EXPECT_LE(window->statusBar()->geometry().bottom(), window->height());
    }

    QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The size a first start opens with, before any place was stored.
    static QSize StartSize()
    {
        const basRegistrySettings::WindowPosition first;
        return {Twips::ToPixels(first.Width), Twips::ToPixels(first.Height)};
    }
};

} // namespace

TEST_F(frmMainLayoutTest, NothingOverlapsAtTheMinimumAndTheDefaultSize)
{
    StoreParsePage(0, QStringLiteral("http://gallery.test/with/a/long/address/"), 3);
    ASSERT_TRUE(Start());
    // A selected parse page shows its depth beside the heading.
    ShowTab(2);
    ClickRow(List("lstParsePages"), 0);
    ASSERT_EQ(Child<QLabel>("Label13")->text(), QStringLiteral("3"));
    Child<QLabel>("Label15")->setText(QStringLiteral("Duplicate Files = 1"));

    const QSize minimum = window->minimumSize();
    EXPECT_LE(minimum.width(), Screen().width());
    EXPECT_LE(minimum.height(), Screen().height());
    window->resize(minimum);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), minimum);
    ExpectTidy("minimum size");

    // A smaller size is refused.
    window->resize(minimum - QSize(100, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), minimum);

    // The default size, as far as the screen allows.
    const QSize designed(Twips::ToPixels(frmMain::FrameDesignWidth + frmMain::FrameWidthMargin),
                         Twips::ToPixels(frmMain::FrameDesignHeight + frmMain::FrameHeightMargin));
    window->resize(designed.boundedTo(Screen().size()));
    QCoreApplication::processEvents();
    ExpectTidy("default size");

    // A large window spreads the controls out and still keeps them apart.
    window->resize(Screen().size());
    QCoreApplication::processEvents();
    ExpectTidy("screen size");
}

// The size a first start opens with shows the whole Setup tab: every list
// and box without scrolling, the status bar's texts whole.
TEST_F(frmMainLayoutTest, TheFirstStartsSizeShowsTheSetupTabWithoutScrolling)
{
    StoreParsePage(0, QStringLiteral("http://gallery.test/"), 2);
    ASSERT_TRUE(Start());
    const QSize first = StartSize();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (!Screen().size().boundedTo(first + frame).isValid() ||
        first.width() + frame.width() > Screen().width() ||
        first.height() + frame.height() > Screen().height())
        GTEST_SKIP() << "the screen is smaller than the first start's window";
    window->resize(first);
    ShowTab(2);
    QCoreApplication::processEvents();
    ASSERT_EQ(window->size(), first);
    auto* scroll = Child<QScrollArea>("SetupScroll");
    auto* page = Child<QWidget>("SetupPage");
    EXPECT_EQ(page->size(), scroll->viewport()->size()) << "the page fits the frame";
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (const char* name : {"cmdDir", "lstExcludedLikeImages", "UndoShow", "txtFilePath", "lstParsePages"}) {
        QWidget* control = Child<QWidget>(name);
        EXPECT_TRUE(scroll->viewport()->rect().contains(
            QRect(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size())))
            << frmMain::Describe(control).toStdString();
    }
    ExpectTidy("first start's size");
}

TEST_F(frmMainLayoutTest, TheSetupPageScrollsInASmallWindowAndFillsALargeOne)
{
    ASSERT_TRUE(Start());
    ShowTab(2);
    auto* scroll = Child<QScrollArea>("SetupScroll");
    auto* page = Child<QWidget>("SetupPage");
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    const QSize pageAtMinimum = page->size();
    EXPECT_TRUE(page->width() > scroll->viewport()->width() || page->height() > scroll->viewport()->height())
        << "the smallest window shows part of the page";
    window->resize(Screen().size());
    QCoreApplication::processEvents();
    if (scroll->width() >= pageAtMinimum.width() && scroll->height() >= pageAtMinimum.height()) {
        EXPECT_EQ(page->size(), scroll->viewport()->size()) << "a page that fits fills the frame";
    }
}

TEST_F(frmMainLayoutTest, ARestoredWindowLiesWhollyOnTheScreen)
{
    const QRect screen = Screen();
    const int width = Twips::FromPixels(qMin(screen.width(), 700));
    const int height = Twips::FromPixels(qMin(screen.height(), 500));
    // Partly past the right and the bottom edge, and larger than the screen.
    const struct {
        const char* label;
        int left, top, width, height;
    } rows[] = {
        {"past the right and bottom", Twips::FromPixels(screen.right() - 100),
         Twips::FromPixels(screen.bottom() - 80), width, height},
        {"larger than the screen", 0, 0, Twips::FromPixels(screen.width() * 2),
         Twips::FromPixels(screen.height() * 2)},
        {"off at the left and top", -Twips::FromPixels(300), -Twips::FromPixels(200), width, height},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Set("\\Position", "Left", QString::number(row.left));
        Set("\\Position", "Top", QString::number(row.top));
        Set("\\Position", "Width", QString::number(row.width));
        Set("\\Position", "Height", QString::number(row.height));
        ASSERT_TRUE(Start());
        EXPECT_TRUE(screen.contains(window->frameGeometry()) && screen.contains(window->geometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        EXPECT_TRUE(window->statusBar()->isVisible());
        window.reset();
    }
}

TEST_F(frmMainLayoutTest, TheExitWindowShowsItsTextsWhole)
{
    frmSplash splash;
    auto* label = splash.findChild<QLabel*>(QStringLiteral("lblExit"));
    ASSERT_NE(label, nullptr);
    EXPECT_GE(splash.width(), Twips::ToPixels(frmSplash::DesignWidth));
    for (const char* text :
         {"Exiting", "Saving... 34%", "Saving... 100%", "Trash... 100%", "Saving Old... 100%"}) {
        splash.SetText(QLatin1String(text));
        splash.show();
        QCoreApplication::processEvents();
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << text;
    }
}

// With VOLLMARK_SHOT naming a folder, the three tabs at the minimum and the
// default size are saved there as pictures, to be looked at.
TEST_F(frmMainLayoutTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("VOLLMARK_SHOT");
    if (folder.isEmpty())
        GTEST_SKIP() << "VOLLMARK_SHOT is not set";
    StoreParsePage(0, QStringLiteral("http://gallery.test/"), 2);
    StoreParsePage(1, QStringLiteral("http://gallery.test/albums/"), 1, false);
    ASSERT_TRUE(Start());
    ShowTab(2);
    ClickRow(List("lstParsePages"), 0);
    const QString scale = qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")
                              ? QStringLiteral("1")
                              : qEnvironmentVariable("QT_SCALE_FACTOR");
    const QSize designed(Twips::ToPixels(frmMain::FrameDesignWidth + frmMain::FrameWidthMargin),
                         Twips::ToPixels(frmMain::FrameDesignHeight + frmMain::FrameHeightMargin));
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"minimum", window->minimumSize()},
                 {"first", StartSize().boundedTo(Screen().size())},
                 {"designed", designed.boundedTo(Screen().size())}};
    const char* tabs[] = {"View", "Get", "Setup"};
    for (const auto& size : sizes) {
        window->resize(size.size);
        for (int tab = 0; tab < 3; ++tab) {
            ShowTab(tab);
            QTest::qWait(50);
            window->grab().save(QStringLiteral("%1/main-%2-%3-scale%4.png")
                                    .arg(folder, QLatin1String(tabs[tab]), QLatin1String(size.name), scale));
        }
    }
}
