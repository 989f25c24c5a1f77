/*
 * Converts by way of one inch: twips times dpi over 1440, rounded to the nearest whole number; the
 * overloads without a dpi ask LogicalDpi on each call.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace controls::Twips {

double LogicalDpi()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return FallbackDpi;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 0.0;
    return dpi > 0.0 ? dpi : FallbackDpi;
}

int ToPixels(double twips, double dpi)
{
    // At 96 dpi a pixel is 15 twips, so 100 twips (6.67) become 7 pixels; halves round away from
    // zero.
    return static_cast<int>(std::lround(twips * dpi / PerInch));
}

int ToPixels(double twips)
{
    return ToPixels(twips, LogicalDpi());
}

int FromPixels(double pixels, double dpi)
{
    return static_cast<int>(std::lround(pixels * PerInch / dpi));
}

int FromPixels(double pixels)
{
    return FromPixels(pixels, LogicalDpi());
}

QRect ToPixels(int left, int top, int width, int height)
{
    const double dpi = LogicalDpi();
    return QRect(ToPixels(left, dpi), ToPixels(top, dpi), ToPixels(width, dpi), ToPixels(height, dpi));
}

} // namespace controls::Twips
