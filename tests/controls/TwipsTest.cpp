#include "controls/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <ostream>

namespace Twips = controls::Twips;

struct TwipsRow {
    double twips;
    double dpi;
    int pixels;
};

void PrintTo(const TwipsRow& row, std::ostream* os)
{
    *os << row.twips << " twips at " << row.dpi << " dpi -> " << row.pixels << " px";
}

class TwipsTable : public ::testing::TestWithParam<TwipsRow> {};

TEST_P(TwipsTable, ConvertsAtTheGivenResolution)
{
    const TwipsRow row = GetParam();
    EXPECT_EQ(Twips::ToPixels(row.twips, row.dpi), row.pixels);
}

INSTANTIATE_TEST_SUITE_P(Rows, TwipsTable,
                         ::testing::Values(TwipsRow{0, 96, 0}, TwipsRow{1440, 96, 96}, TwipsRow{15, 96, 1},
                                           TwipsRow{7, 96, 0}, TwipsRow{8, 96, 1}, // rounds to nearest
                                           TwipsRow{220, 96, 15}, TwipsRow{1520, 96, 101},
                                           TwipsRow{9510, 96, 634}, TwipsRow{1440, 120, 120},
                                           TwipsRow{1440, 144, 144}, TwipsRow{1095, 144, 110},
                                           TwipsRow{-1440, 96, -96}));

TEST(Twips, PixelsBackToTwips)
{
    EXPECT_EQ(Twips::FromPixels(96, 96), 1440);
    EXPECT_EQ(Twips::FromPixels(1, 96), 15);
    EXPECT_EQ(Twips::FromPixels(120, 120), 1440);
    EXPECT_EQ(Twips::FromPixels(0, 96), 0);
    // A round trip is exact at 96 dpi, where a pixel is 15 twips.
    for (int px : {0, 1, 37, 634, 2000})
        EXPECT_EQ(Twips::ToPixels(Twips::FromPixels(px, 96), 96), px);
}

TEST(Twips, UsesTheScreensLogicalResolution)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(Twips::LogicalDpi(), screen->logicalDotsPerInch());
    const double dpi = screen->logicalDotsPerInch();
    EXPECT_EQ(Twips::ToPixels(4800), Twips::ToPixels(4800, dpi));
    EXPECT_EQ(Twips::ToPixels(120, 4200, 9315, 255),
              QRect(Twips::ToPixels(120, dpi), Twips::ToPixels(4200, dpi), Twips::ToPixels(9315, dpi),
                    Twips::ToPixels(255, dpi)));
}
