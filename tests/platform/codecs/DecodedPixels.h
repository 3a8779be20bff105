#pragma once

// A decoded bitmap's pixels as R, G, B, A whatever its held depth, so that a test can
// compare them with another decoder's output.

#include "platform/pixels/Bitmap.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <array>
#include <cstdint>

using Rgba = std::array<int, 4>;

inline Rgba RgbaAt(const gfx::Bitmap& bmp, int x, int y)
{
    const std::uint8_t* row = bmp.Row(y);
    auto fromTable = [&](int index) {
        const gfx::RGBQuad c = bmp.ColorTable()[index];
        return Rgba{c.red, c.green, c.blue, 255};
    };
    switch (bmp.BitsPerPixel()) {
    case 1: return fromTable((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return fromTable((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8: return fromTable(row[x]);
    case 24: return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    case 32: return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    default: return {-1, -1, -1, -1};
    }
}

// Top row first, as dwebp -pam writes its pixels; 32-bit bitmaps without alpha count as opaque.
inline QByteArray RgbaMd5(const gfx::Bitmap& bmp, bool hasAlpha)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(bmp.Width()) * bmp.Height() * 4);
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const Rgba p = RgbaAt(bmp, x, y);
            for (int i = 0; i < 4; ++i)
                bytes.append(char(i == 3 && !hasAlpha ? 255 : p[std::size_t(i)]));
        }
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}
