#pragma once
// Window designs are measured in twips (1440 to the inch); these convert them
// to pixels of the screen's logical resolution and back. Without a screen
// (command-line use, before the application exists) 96 dpi is assumed.
#include <QRect>

namespace controls::Twips {

inline constexpr int PerInch = 1440;
inline constexpr double FallbackDpi = 96.0;

// Logical dots per inch of the primary screen, or FallbackDpi.
double LogicalDpi();

int ToPixels(double twips, double dpi);
int ToPixels(double twips);
int FromPixels(double pixels, double dpi);
int FromPixels(double pixels);

// A designed rectangle (left, top, width, height in twips) in pixels; each
// number is rounded on its own, as the designed values are.
QRect ToPixels(int left, int top, int width, int height);

} // namespace controls::Twips
