#include "controls/GroupFrame.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using controls::GroupFrame;

TEST(GroupFrame, CarriesItsCaption)
{
    GroupFrame frame(QStringLiteral("Setup Vollmark"));
    EXPECT_EQ(frame.Caption(), QStringLiteral("Setup Vollmark"));
    frame.SetCaption(QString());
    EXPECT_EQ(frame.Caption(), QString());
    EXPECT_EQ(frame.title(), QString());
}

TEST(GroupFrame, ShowsAndHidesItsControls)
{
    QWidget window;
    auto* frame = new GroupFrame(QStringLiteral("Frame"), &window);
    auto* button = new QPushButton(QStringLiteral("Go"), frame);
    // isVisible() is false while any parent is hidden, so the window has to be shown first.
    window.show();
    EXPECT_TRUE(button->isVisible());
    frame->hide();
    EXPECT_FALSE(button->isVisible());
    frame->show();
    EXPECT_TRUE(button->isVisible());
}

TEST(GroupFrame, EnablesAndDisablesAllControlsAtOnce)
{
    GroupFrame frame(QStringLiteral("Frame"));
    auto* button = new QPushButton(&frame);
    auto* inner = new GroupFrame(QStringLiteral("Inner"), &frame);
    // Sits two levels down, so the switch has to pass through the inner frame as well.
    auto* label = new QLabel(inner);
    auto* keptOff = new QPushButton(&frame);
    // Qt remembers that this control was switched off by itself, apart from the state of its
    // parent.
    keptOff->setEnabled(false);

    frame.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(label->isEnabled());

    frame.setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    // A control switched off on its own stays off.
    EXPECT_FALSE(keptOff->isEnabled());
}

TEST(GroupFrame, MovesItsControlsAlong)
{
    QWidget window;
    auto* frame = new GroupFrame(QString(), &window);
    auto* button = new QPushButton(frame);
    button->setGeometry(10, 20, 30, 40);
    frame->setGeometry(100, 50, 200, 100);
    // The button keeps its place inside the frame: 100 + 10 across and 50 + 20 down.
    EXPECT_EQ(button->mapTo(&window, QPoint(0, 0)), QPoint(110, 70));
}

TEST(GroupFrame, BorderlessPageIsFilledWithItsBackColour)
{
    QWidget window;
    window.resize(200, 200);
    auto* frame = new GroupFrame(QStringLiteral("Caption that must not show"), &window);
    frame->setGeometry(0, 0, 100, 100);
    frame->SetBorderVisible(false);
    frame->SetBackColor(Qt::white);
    EXPECT_FALSE(frame->BorderVisible());
    EXPECT_EQ(frame->BackColor(), QColor(Qt::white));
    window.show();

    // No outline and no caption: every pixel is the back colour.
    const QImage image = frame->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Looks at every third row and column and stops at the first pixel that is not white.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(GroupFrame, FramedCaptionIsDrawn)
{
    QWidget window;
    // A row of wide letters gives plenty of dark pixels to find.
    auto* frame = new GroupFrame(QStringLiteral("WWWWWWWW"), &window);
    frame->setGeometry(0, 0, 200, 100);
    frame->SetBackColor(Qt::white);
    window.show();
    const QImage image = frame->grab().toImage();
    bool anyDark = false;
    for (int y = 0; y < image.height() && !anyDark; ++y)
        for (int x = 0; x < image.width() && !anyDark; ++x)
            anyDark = image.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(anyDark);
}

TEST(GroupFrame, ACaptionWiderThanTheFrameIsCutShortInsideIt)
{
    const QString caption =
        QStringLiteral("Get Images      USE THE SETUP TAB's Parse Pages FOR MULTIPLE PAGE "
                       "DOWNLOADS AND TO FOLLOW LINKS");
    GroupFrame frame(caption);
    const struct {
        int width;
        bool whole;
    } rows[] = {{frame.fontMetrics().horizontalAdvance(caption) + 80, true}, {200, false}, {60, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        frame.resize(row.width, 100);
        EXPECT_EQ(frame.Caption(), caption) << "the caption itself stays whole";
        EXPECT_TRUE(frame.rect().contains(frame.CaptionRect()))
            << frame.CaptionRect().right() << " past " << frame.width();
        if (row.whole) {
            EXPECT_EQ(frame.ShownCaption(), caption);
        } else {
            EXPECT_NE(frame.ShownCaption(), caption);
            EXPECT_TRUE(frame.ShownCaption().endsWith(QChar(0x2026))) << frame.ShownCaption().toStdString();
        }
    }
}
