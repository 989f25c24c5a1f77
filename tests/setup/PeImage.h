#pragma once
// Builds the smallest Windows program image that carries a version resource,
// so version texts can be tested without shipping binaries.
#include <QByteArray>
#include <QtEndian>
#include <cstdint>

namespace setuptest {

inline void Put16(QByteArray& b, int at, std::uint16_t v)
{
    qToLittleEndian(v, b.data() + at);
}
inline void Put32(QByteArray& b, int at, std::uint32_t v)
{
    qToLittleEndian(v, b.data() + at);
}

// A PE32 (or with `plus` a PE32+) image whose version resource holds the file
// version a.b.c.d; `trailer` bytes follow the section, so images of the same
// version and size can differ.
inline QByteArray PeImage(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                          bool plus = false, const QByteArray& trailer = QByteArray())
{
    QByteArray img(0x400, '\0');
    img[0] = 'M';
    img[1] = 'Z';
    Put32(img, 0x3C, 0x40);
    img[0x40] = 'P';
    img[0x41] = 'E';
    const int coff = 0x44;
    const int optionalSize = plus ? 240 : 224;
    Put16(img, coff + 0, plus ? 0x8664 : 0x14c);
    Put16(img, coff + 2, 1);
    Put16(img, coff + 16, std::uint16_t(optionalSize));
    const int optional = coff + 20;
    Put16(img, optional, plus ? 0x20b : 0x10b);
    Put32(img, optional + (plus ? 108 : 92), 16);
    const int directories = optional + (plus ? 112 : 96);
    const std::uint32_t rsrcRva = 0x1000;
    const int rsrc = 0x200;
    Put32(img, directories + 16, rsrcRva);
    Put32(img, directories + 20, 0x200);
    const int section = optional + optionalSize;
    memcpy(img.data() + section, ".rsrc", 5);
    Put32(img, section + 8, 0x200);
    Put32(img, section + 12, rsrcRva);
    Put32(img, section + 16, 0x200);
    Put32(img, section + 20, rsrc);
    // Type directory -> RT_VERSION -> name 1 -> language 0x409 -> data entry.
    Put16(img, rsrc + 14, 1);
    Put32(img, rsrc + 16, 16);
    Put32(img, rsrc + 20, 0x80000000u | 0x18);
    Put16(img, rsrc + 0x18 + 14, 1);
    Put32(img, rsrc + 0x18 + 16, 1);
    Put32(img, rsrc + 0x18 + 20, 0x80000000u | 0x30);
    Put16(img, rsrc + 0x30 + 14, 1);
    Put32(img, rsrc + 0x30 + 16, 0x409);
    Put32(img, rsrc + 0x30 + 20, 0x48);
    const int info = rsrc + 0x58;
    Put32(img, rsrc + 0x48, rsrcRva + 0x58);
    Put32(img, rsrc + 0x48 + 4, 40 + 52);
    Put16(img, info, 40 + 52);
    Put16(img, info + 2, 52);
    const char key[] = "VS_VERSION_INFO";
    for (int i = 0; key[i]; ++i)
        Put16(img, info + 6 + 2 * i, std::uint16_t(key[i]));
    Put32(img, info + 40, 0xFEEF04BD);
    Put32(img, info + 44, 0x10000);
    Put32(img, info + 48, (std::uint32_t(a) << 16) | b);
    Put32(img, info + 52, (std::uint32_t(c) << 16) | d);
    return img + trailer;
}

} // namespace setuptest
