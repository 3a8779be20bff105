#pragma once

// The bitmaps and tables the lossless encoders' round trips share: every held
// depth with known pixels, written and read back exactly.
#include "EncoderSupport.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <cstdint>

namespace test {

// Every held depth, with distinct known pixels: indices that run through the
// table, channels that differ from pixel to pixel, and at 32 bits a fourth
// byte that is alpha when `alpha` and junk otherwise. `noise` fills 8 bits
// and up from a pseudo-random sequence, so that zlib has work to do.
inline gfx::BitmapHandle MakeBitmap(int bpp, bool is565, bool alpha, int width, int height, bool noise = false)
{
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(width, height, bpp);
    if (!bmp)
        return bmp;
    if (bpp <= 8) {
        // 37, 101 and 53 are odd, so each channel alone tells all 256 entries apart.
        for (int i = 0; i < bmp->ColorCount(); ++i)
            bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(37 * i + 11), std::uint8_t(101 * i + 7),
                                                std::uint8_t(255 - 53 * i), 0};
    }
    if (is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return std::uint8_t(seed >> 24);
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < width; ++x) {
            const int n = y * width + x;
            switch (bpp) {
            case 1:
                row[x >> 3] |= std::uint8_t(((x ^ y ^ (x >> 2)) & 1) << (7 - (x & 7)));
                break;
            case 4:
                row[x >> 1] |= std::uint8_t(((3 * x + 5 * y) & 15) << ((x & 1) ? 0 : 4));
                break;
            case 8:
                row[x] = noise ? next() : std::uint8_t(11 * n + 3);
                break;
            case 16: {
                const unsigned r = (3 * x + 7 * y) & 31, b = (5 * x + 2 * y + 31) & 31;
                unsigned v = is565 ? r << 11 | ((9 * x + 13 * y) & 63) << 5 | b
                                   : r << 10 | ((9 * x + 13 * y) & 31) << 5 | b;
                if (noise) {
                    const unsigned low = next();
                    v = (low | unsigned(next()) << 8) & (is565 ? 0xFFFFu : 0x7FFFu);
                }
                row[2 * x] = std::uint8_t(v);
                row[2 * x + 1] = std::uint8_t(v >> 8);
                break;
            }
            case 24:
                row[3 * x] = noise ? next() : std::uint8_t(15 * x + 3 * y);
                row[3 * x + 1] = noise ? next() : std::uint8_t(200 - 9 * n);
                row[3 * x + 2] = noise ? next() : std::uint8_t(60 * y + 7 * x);
                break;
            case 32:
                row[4 * x] = noise ? next() : std::uint8_t(15 * x + 3 * y);
                row[4 * x + 1] = noise ? next() : std::uint8_t(200 - 9 * n);
                row[4 * x + 2] = noise ? next() : std::uint8_t(60 * y + 7 * x);
                // Alpha from 255 down through 0; junk that must be dropped otherwise.
                row[4 * x + 3] = noise ? next() : std::uint8_t(alpha ? 255 - 17 * (n % 16) : 0x5A + n);
                break;
            }
        }
    }
    return bmp;
}

// What every reader must see at (x, y): straight ARGB, opaque without alpha.
inline QRgb Expected(const gfx::Bitmap& bmp, bool alpha, int x, int y)
{
    const QRgb px = SourcePixel(bmp, x, y);
    return alpha && bmp.BitsPerPixel() == 32 ? px : px | 0xFF000000u;
}

inline QString Hex(QRgb v)
{
    return QString("%1").arg(v, 8, 16, QChar('0'));
}

inline void AddDepthColumns()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
}

// The round-trip table: the depth columns and "noise" (off here), each held depth at
// two odd widths, so that rows end inside a byte and need padding.
inline void AddRoundTripTable()
{
    AddDepthColumns();
    QTest::addColumn<bool>("noise");
    for (const HeldDepth& d : kHeldDepths) {
        for (QSize size : {QSize(5, 3), QSize(17, 2)}) {
            const QByteArray tag = QByteArray(d.name) + " " + QByteArray::number(size.width()) + "x" +
                                   QByteArray::number(size.height());
            QTest::newRow(tag.constData()) << d.bpp << d.is565 << d.alpha << size.width() << size.height() << false;
        }
    }
    // Alpha asked for on a depth that has none changes nothing.
    QTest::newRow("24-bit with the alpha mark") << 24 << false << true << 5 << 3 << false;
}

// What encode writes for bmp; empty, with the reason logged, when it fails.
template <class EncodeFn>
QByteArray EncodeWith(EncodeFn encode, const gfx::Bitmap& bmp, bool alpha)
{
    MemorySink sink;
    const codecs::Status s = encode(bmp, alpha, {}, sink);
    if (!s.ok())
        qWarning("%s", s.Message().c_str());
    return s.ok() ? sink.bytes : QByteArray();
}

// The current round-trip row's bitmap and what encode made of it.
struct RoundTripRow {
    int bpp;
    bool is565;
    bool alpha;
    int width;
    int height;
    gfx::BitmapHandle bmp;
    QByteArray file;
};

template <class EncodeFn>
RoundTripRow EncodeCurrentRow(EncodeFn encode)
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, noise);
    RoundTripRow row{bpp, is565, alpha, width, height, MakeBitmap(bpp, is565, alpha, width, height, noise), {}};
    if (row.bmp)
        row.file = EncodeWith(encode, *row.bmp, alpha);
    return row;
}

} // namespace test
