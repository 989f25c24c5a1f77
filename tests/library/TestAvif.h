#pragma once
// AVIF pictures made while a test runs, encoded by libavif.
#include <QByteArray>
#include <QImage>

namespace librarytest {

// `image` as an AVIF file (lossless-ish quality, 8 bits, 4:4:4). `turns`
// stores an 'irot' box of that many anti-clockwise quarter turns, `mirror`
// an 'imir' box of that mode (-1: none). Empty when encoding failed.
QByteArray MakeAvif(const QImage& image, int turns = 0, int mirror = -1);

// A picture of one colour with a white block in its top-left quarter, so
// that orientation can be told.
QImage MarkedPicture(int width, int height, QColor colour);

} // namespace librarytest
