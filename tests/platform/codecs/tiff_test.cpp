/*
 * Writes small TIFFs with libtiff, decodes them from memory through codecs::DecodeTiff and
 * compares the pixels with colours worked out separately. A Layout drives both sides: Write packs
 * the values of SampleAt or FloatAt into a file, and Expected computes the colours from the same
 * functions, so no pixels need to be stored. Further tests use known L*a*b* colours, ImageMagick's
 * conversion, digests of public files, an embedded profile and damaged input. The tests share a
 * temporary directory but do not depend on each other's files.
 */
#include "DecodedPixels.h"
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using codecs::DecodedImage;
using codecs::Status;
using codecs::StatusCode;

namespace {

// How a fixture is written by libtiff itself.
struct Layout {
    // The rows of decodes_data fill these fields by position, so moving or inserting one changes
    // what the rows mean. L{} is plain 8-bit RGB in strips.
    int photometric = PHOTOMETRIC_RGB;
    int bps = 8;
    // Counts the extra sample too: RGBA has 4 with extra set, CMYK has 4 with extra left at -1.
    int spp = 3;
    int extra = -1; // the extra sample's type, -1 for none
    bool separate = false;
    // TIFF wants tile sides in multiples of 16.
    int tile = 0;   // tile width and height; 0 for strips
    int format = SAMPLEFORMAT_UINT;
    int compression = COMPRESSION_NONE;
    bool smooth = false; // a gradient rather than noise, for lossy compression
};

// Neither side is a multiple of the tile sizes, 16 and 32, so tiles overhang the right and bottom
// edges. At 1 bit a row of 37 takes 5 bytes with 3 bits unused, and 19 rows in strips of 5 leave a
// last strip of 4.
constexpr int kWidth = 37;
constexpr int kHeight = 19;

// The shift is done in 64 bits because bps reaches 32, where a 32-bit shift would be undefined.
std::uint64_t MaxOf(int bps) { return (std::uint64_t(1) << bps) - 1; }

// Each sample's stored value; premultiplied colour never exceeds its alpha.
std::uint64_t SampleAt(const Layout& l, int x, int y, int s)
{
    // Needs no mask at 8 bits: the largest value, at x = 36, y = 18 and s = 2, is 108 + 36 + 80 =
    // 224.
    if (l.smooth)
        return std::uint64_t(x * 3 + y * 2 + s * 40);
    // A fixed function of the position, so PackRow and Expected get the same value whenever they
    // ask.
    std::uint64_t v = (std::uint64_t(x) * 7919 + std::uint64_t(y) * 104729 + std::uint64_t(s) * 1299709) * 2654435761u;
    // Low bits of a product depend only on the low bits of its factors; bit 0 would be a mere
    // checkerboard. The bits from 13 up are mixed better.
    v = (v >> 13) & MaxOf(std::min(l.bps, 32));
    if (l.extra == EXTRASAMPLE_ASSOCALPHA) {
        // Alpha takes three values by column, at 8 bits 255, 192 and 129. It never reaches 0, so
        // the colour can be recovered, and the remainder by alpha + 1 keeps colour within 0 to
        // alpha.
        const std::uint64_t alpha = MaxOf(l.bps) - (std::uint64_t(x) % 3) * (MaxOf(l.bps) / 4);
        return s == l.spp - 1 ? alpha : v % (alpha + 1);
    }
    return v;
}

// As stored: single precision.
double FloatAt(int x, int y, int s) { return double(float((x * 31 + y * 17 + s * 7) % 1001) / 1000.0f); }

// Scales to 0..255 and rounds to nearest by adding half the divisor: the 2-bit value 1 gives (255
// + 1) / 3 = 85. The product fits in 64 bits even for 32-bit samples.
int To8(std::uint64_t v, int bps) { return int((v * 255 + MaxOf(bps) / 2) / MaxOf(bps)); }

// The colour the sample values stand for, worked out plainly from their definitions.
Rgba Expected(const Layout& l, int x, int y, const std::vector<Rgba>& palette)
{
    // Brings a sample to 0..1. Float samples are in that range already.
    auto norm = [&](int s) {
        return l.format == SAMPLEFORMAT_IEEEFP ? FloatAt(x, y, s) : double(SampleAt(l, x, y, s)) / double(MaxOf(l.bps));
    };
    auto round8 = [](double v) { return int(std::lround(v * 255)); };
    switch (l.photometric) {
    // The palette is already at 8 bits; sample 0 is the index into it.
    case PHOTOMETRIC_PALETTE: return palette[std::size_t(SampleAt(l, x, y, 0))];
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: {
        // Integer samples are rounded in integer arithmetic, free of floating-point error at the
        // halves.
        int g = l.format == SAMPLEFORMAT_IEEEFP ? round8(norm(0)) : To8(SampleAt(l, x, y, 0), l.bps);
        if (l.photometric == PHOTOMETRIC_MINISWHITE)
            g = 255 - g;
        // The grey is not divided by alpha, so this covers straight alpha only, which is what the
        // grey row with alpha uses.
        return {g, g, g, l.extra >= 0 ? round8(norm(1)) : 255};
    }
    case PHOTOMETRIC_SEPARATED: {
        // Samples are amounts of ink, and black scales what the other three leave. With cyan and
        // black both 51 of 255, red is 0.8 * 0.8 * 255 = 163.2, so 163. The fourth sample is ink,
        // not alpha, hence the opaque result.
        const double k = 1 - norm(3);
        return {round8((1 - norm(0)) * k), round8((1 - norm(1)) * k), round8((1 - norm(2)) * k), 255};
    }
    default: {
        if (l.extra < 0)
            return {round8(norm(0)), round8(norm(1)), round8(norm(2)), 255};
        const double a = norm(3);
        // Associated alpha is divided out, since the expected colours are straight: 64 stored with
        // alpha 192 gives 1/3, which is 85. The test for a > 0 avoids a division by zero.
        auto straight = [&](double c) { return l.extra == EXTRASAMPLE_ASSOCALPHA ? (a > 0 ? c / a : 0) : c; };
        return {round8(straight(norm(0))), round8(straight(norm(1))), round8(straight(norm(2))), round8(a)};
    }
    }
}

// Packs one row of one plane (all samples when contiguous), high bit first, as TIFF stores it.
void PackRow(const Layout& l, int y, int x0, int columns, int plane, std::vector<std::uint8_t>& out)
{
    // With separate planes a row holds one sample per pixel, that of the given plane; otherwise
    // the pixel's samples lie side by side.
    const int first = l.separate ? plane : 0;
    const int count = l.separate ? 1 : l.spp;
    const std::size_t bits = std::size_t(columns) * std::size_t(count) * std::size_t(l.bps);
    // Rounds up to whole bytes, as each TIFF row starts on a byte: 37 RGB pixels at 10 bits are
    // 1110 bits, so 139 bytes. The zero fill matters because the bit loop below only sets bits.
    out.assign((bits + 7) / 8, 0);
    std::size_t bit = 0;
    for (int x = x0; x < x0 + columns; ++x) {
        for (int s = first; s < first + count; ++s) {
            // Columns past the right edge of a tile repeat the last real one. The tile at 32, 16
            // wide, repeats column 36 from column 37 on.
            const int cx = std::min(x, kWidth - 1);
            if (l.format == SAMPLEFORMAT_IEEEFP) {
                // FloatAt already rounded to single precision, so the cast loses nothing and
                // Expected sees the value that is stored.
                const float f = float(FloatAt(cx, y, s));
                std::memcpy(out.data() + bit / 8, &f, 4);
                bit += 32;
                continue;
            }
            const std::uint64_t v = SampleAt(l, cx, y, s);
            // libtiff takes 16- and 32-bit samples as native integers and handles the byte order
            // of the file itself, so these are not packed bit by bit.
            if (l.bps == 16 || l.bps == 32) {
                std::memcpy(out.data() + bit / 8, &v, std::size_t(l.bps / 8)); // the machine's order
                bit += std::size_t(l.bps);
                continue;
            }
            // Packs the other depths across byte boundaries: the 12-bit value 0xABC at the start
            // of a row gives the bytes AB and C0, and the next sample continues in the low half of
            // the second.
            for (int i = l.bps - 1; i >= 0; --i, ++bit)
                out[bit / 8] = std::uint8_t(out[bit / 8] | ((v >> i) & 1) << (7 - bit % 8));
        }
    }
}

// Fills maps with the 16-bit colour map for libtiff and returns the same colours at 8 bits for
// Expected.
std::vector<Rgba> MakePalette(const Layout& l, std::vector<std::uint16_t> maps[3])
{
    const std::size_t n = std::size_t(1) << l.bps;
    std::vector<Rgba> colours;
    for (int c = 0; c < 3; ++c)
        maps[c].resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Rgba rgba{0, 0, 0, 255};
        for (int c = 0; c < 3; ++c) {
            // The multiplier is odd, so within a channel no two entries share a 16-bit value.
            const auto v = std::uint16_t((i * 40503u + std::size_t(c) * 21011u) & 0xFFFF);
            maps[c][i] = v;
            // Rounds to nearest: entry 1 has 40503 in the first channel, which becomes 158.
            rgba[std::size_t(c)] = int((v * 255u + 32767u) / 65535u);
        }
        colours.push_back(rgba);
    }
    return colours;
}

// An unreadable file gives an empty array, just like an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the bytes of the finished file, or an empty array if the file could not be opened or a
// write failed. palette is set for palette layouts and left alone otherwise.
QByteArray Write(const QString& path, const Layout& l, std::vector<Rgba>& palette)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    // libtiff fixes the layout at the first write of pixels, so the tags that describe it must all
    // be set before that.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.spp);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.format);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    // These two tags belong to the JPEG codec and exist only once the compression is set. With
    // JPEGCOLORMODE_RGB libtiff takes RGB rows and converts them to YCbCr itself, which is why
    // Expected can treat this layout as RGB.
    if (l.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // The default is 2 x 2 subsampling, which groups samples in blocks. With 1 x 1 each pixel has
    // its own Y, Cb and Cr, as PackRow lays them out.
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression != COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (l.extra >= 0) {
        const std::uint16_t type = std::uint16_t(l.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    std::vector<std::uint16_t> maps[3];
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        palette = MakePalette(l, maps);
        // libtiff reads 2^bps entries from each array, so BITSPERSAMPLE must be set first and
        // agree with the size of the maps.
        TIFFSetField(tif, TIFFTAG_COLORMAP, maps[0].data(), maps[1].data(), maps[2].data());
    }
    const int planes = l.separate ? l.spp : 1;
    std::vector<std::uint8_t> row;
    bool ok = true;
    if (l.tile) {
        // Both must be set before TIFFTileSize, which derives the buffer size from them.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < kHeight; ty += l.tile)
                for (int tx = 0; tx < kWidth; tx += l.tile) {
                    // Clears what the previous tile left, because rows below the image are not
                    // packed: the tiles at row 16 hold 3 real rows and 13 of zeros.
                    std::fill(tile.begin(), tile.end(), 0);
                    const std::size_t rowBytes = std::size_t(TIFFTileRowSize(tif));
                    for (int r = 0; r < l.tile && ty + r < kHeight; ++r) {
                        PackRow(l, ty + r, tx, l.tile, p, row);
                        // Copies no more than the smaller of the two sizes, so neither buffer is
                        // overrun.
                        std::memcpy(tile.data() + std::size_t(r) * rowBytes, row.data(), std::min(rowBytes, row.size()));
                    }
                    // After a failure the remaining writes are skipped, but the loops still end
                    // normally and the handle is closed.
                    ok = ok && TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p)) >= 0;
                }
    } else {
        // JPEG strips must hold whole blocks, which are 16 rows high with 2 x 2 subsampling; the
        // short strip at the end is allowed.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.compression == COMPRESSION_JPEG ? 16 : 5);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < kHeight; ++y) {
                PackRow(l, y, 0, kWidth, p, row);
                ok = ok && TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(p)) >= 0;
            }
    }
    // Closing writes the directory, so the file can be read back only after this.
    TIFFClose(tif);
    return ok ? ReadAll(path) : QByteArray();
}

// A temporary passed as bytes, as in Decode(Write(...), img), lives until the call returns, so src
// can read from it throughout.
Status Decode(const QByteArray& bytes, DecodedImage& out)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    return codecs::DecodeTiff(src, out);
}

// A one-pixel TIFF whose directory then claims another size.
QByteArray Claiming(const QString& path, std::uint32_t width, std::uint32_t height)
{
    std::vector<Rgba> none;
    // The default layout, so the file really holds 37 x 19 RGB pixels whatever size is claimed for
    // it below.
    Layout tiny;
    QByteArray bytes = Write(path, tiny, none);
    // The code below patches little-endian files only, which begin with "II"; 8 bytes is the
    // length of the header.
    if (bytes.size() < 8 || bytes[0] != 'I')
        return {};
    // Reads n bytes at an offset, lowest first: 00 01 gives 256, the ImageWidth tag.
    auto le = [&](qsizetype at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | std::uint8_t(bytes[at + i]);
        return v;
    };
    // Bytes 4 to 7 of the header hold the offset of the directory, which starts with a 2-byte
    // count of its entries.
    const qsizetype ifd = qsizetype(le(4, 4));
    const int entries = int(le(ifd, 2));
    for (int i = 0; i < entries; ++i) {
        // An entry takes 12 bytes: tag in 2, type in 2, count in 4 and value in 4. Entry 3 thus
        // starts 38 bytes into the directory.
        const qsizetype e = ifd + 2 + qsizetype(i) * 12;
        const std::uint32_t tag = le(e, 2);
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH)
            continue;
        const std::uint32_t v = tag == TIFFTAG_IMAGEWIDTH ? width : height;
        // A 16-bit type could not hold a claim of 100000, so the entry becomes LONG and all four
        // value bytes are rewritten: A0 86 01 00. The count stays as it was.
        bytes[e + 2] = char(TIFF_LONG);
        bytes[e + 3] = 0;
        for (int k = 0; k < 4; ++k)
            bytes[e + 8 + k] = char((v >> (8 * k)) & 0xFF);
    }
    return bytes;
}

// 16-bit CIE L*a*b* as TIFF stores it: L* in 0..65535, a* and b* signed in 1/256 steps.
QByteArray WriteLab(const QString& path, const std::vector<std::array<double, 3>>& colours)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(colours.size()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    std::vector<std::uint16_t> row;
    for (const auto& c : colours) {
        // Lightness 53.585 is stored as 35117.
        row.push_back(std::uint16_t(std::lround(c[0] / 100 * 65535)));
        // Goes through a signed 16-bit value so that negatives keep their two's complement bits:
        // -107.8602 becomes -27612, stored as 37924.
        row.push_back(std::uint16_t(std::int16_t(std::lround(c[1] * 256))));
        row.push_back(std::uint16_t(std::int16_t(std::lround(c[2] * 256))));
    }
    const bool ok = TIFFWriteScanline(tif, row.data(), 0, 0) >= 0;
    TIFFClose(tif);
    return ok ? ReadAll(path) : QByteArray();
}

} // namespace

// Lets a QVariant hold a Layout, which the addColumn and QFETCH calls for it need. It must stand
// at global scope and before that use.
Q_DECLARE_METATYPE(Layout)

class TiffTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("tolerance");
        auto row = [](const char* name, Layout l, int bpp, int tolerance = 0) {
            QTest::newRow(name) << l << bpp << tolerance;
        };
        using L = Layout;
        // The third argument is the depth the bitmap must have: 1 bit stays 1, 2 bits widen to 4,
        // deeper grey ends at 8, colour at 24, and an extra sample makes it 32.
        row("bilevel, min-is-white", L{PHOTOMETRIC_MINISWHITE, 1, 1}, 1);
        row("grey 2-bit", L{PHOTOMETRIC_MINISBLACK, 2, 1}, 4);
        row("grey 4-bit, tiled", L{PHOTOMETRIC_MINISBLACK, 4, 1, -1, false, 16}, 4);
        row("grey 8-bit, LZW", L{PHOTOMETRIC_MINISBLACK, 8, 1, -1, false, 0, SAMPLEFORMAT_UINT, COMPRESSION_LZW}, 8);
        row("grey 12-bit", L{PHOTOMETRIC_MINISBLACK, 12, 1}, 8);
        row("grey 16-bit, min-is-white", L{PHOTOMETRIC_MINISWHITE, 16, 1}, 8);
        row("grey 32-bit", L{PHOTOMETRIC_MINISBLACK, 32, 1}, 8);
        row("grey float", L{PHOTOMETRIC_MINISBLACK, 32, 1, -1, false, 0, SAMPLEFORMAT_IEEEFP}, 8);
        row("grey with alpha", L{PHOTOMETRIC_MINISBLACK, 8, 2, EXTRASAMPLE_UNASSALPHA}, 32);
        row("palette 2-bit", L{PHOTOMETRIC_PALETTE, 2, 1}, 4);
        row("palette 4-bit", L{PHOTOMETRIC_PALETTE, 4, 1}, 4);
        row("palette 8-bit, deflate", L{PHOTOMETRIC_PALETTE, 8, 1, -1, false, 0, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE}, 8);
        row("RGB 8-bit", L{}, 24);
        row("RGB 8-bit, tiled, LZW", L{PHOTOMETRIC_RGB, 8, 3, -1, false, 16, SAMPLEFORMAT_UINT, COMPRESSION_LZW}, 24);
        row("RGB 8-bit, planes", L{PHOTOMETRIC_RGB, 8, 3, -1, true}, 24);
        // Tiles of 32 need two across and one down, in each of three planes, so six tiles in all.
        row("RGB 16-bit, tiled planes, deflate",
            L{PHOTOMETRIC_RGB, 16, 3, -1, true, 32, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE}, 24);
        row("RGB 10-bit", L{PHOTOMETRIC_RGB, 10, 3}, 24);
        row("RGB float", L{PHOTOMETRIC_RGB, 32, 3, -1, false, 0, SAMPLEFORMAT_IEEEFP}, 24);
        row("RGBA 8-bit, straight", L{PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA}, 32);
        row("RGBA 8-bit, premultiplied", L{PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA}, 32);
        row("RGBA 16-bit, premultiplied planes", L{PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_ASSOCALPHA, true}, 32);
        row("CMYK 8-bit", L{PHOTOMETRIC_SEPARATED, 8, 4}, 24);
        row("CMYK 16-bit, planes", L{PHOTOMETRIC_SEPARATED, 16, 4, -1, true}, 24);
        // Lossy, and converted by libtiff's JPEG codec; the tolerance is the compression's.
        row("YCbCr JPEG", L{PHOTOMETRIC_YCBCR, 8, 3, -1, false, 0, SAMPLEFORMAT_UINT, COMPRESSION_JPEG, true}, 24, 12);
    }

    void decodes()
    {
        QFETCH(Layout, layout);
        QFETCH(int, bpp);
        QFETCH(int, tolerance);
        std::vector<Rgba> palette;
        // The tag serves as the file name, so it must be unique and free of slashes.
        const QByteArray bytes = Write(dir_.filePath(QTest::currentDataTag()), layout, palette);
        QVERIFY(!bytes.isEmpty());
        DecodedImage img;
        const Status s = Decode(bytes, img);
        QVERIFY2(s.ok(), s.Message().c_str());
        const gfx::Bitmap& bmp = *img.bitmap;
        QCOMPARE(bmp.Width(), kWidth);
        QCOMPARE(bmp.Height(), kHeight);
        QCOMPARE(bmp.BitsPerPixel(), bpp);
        // CMYK rows have four samples but no extra one, so their black must not be taken for
        // alpha.
        QCOMPARE(img.hasAlpha, layout.extra >= 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgba want = Expected(layout, x, y, palette);
                const Rgba got = RgbaAt(bmp, x, y);
                for (std::size_t c = 0; c < 4; ++c) {
                    if (std::abs(got[c] - want[c]) > tolerance)
                        QFAIL(qPrintable(QString("pixel %1,%2 channel %3: %4, not %5").arg(x).arg(y).arg(c).arg(got[c]).arg(want[c])));
                }
            }
        }
    }

    // Colours whose L*a*b* values (D65) are known, stored at 16 bits, come back as those colours.
    void lab_to_srgb()
    {
        // The two lists are paired by position, and WriteLab puts the colours side by side in a
        // single row.
        const std::vector<std::array<double, 3>> lab = {
            {53.2408, 80.0925, 67.2032}, {87.7347, -86.1827, 83.1793}, {32.2970, 79.1875, -107.8602},
            {100, 0, 0}, {53.5850, 0, 0}, {0, 0, 0}};
        const std::vector<Rgba> srgb = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                        {255, 255, 255, 255}, {128, 128, 128, 255}, {0, 0, 0, 255}};
        DecodedImage img;
        const Status s = Decode(WriteLab(dir_.filePath("lab.tif"), lab), img);
        QVERIFY2(s.ok(), s.Message().c_str());
        for (int x = 0; x < int(srgb.size()); ++x) {
            const Rgba got = RgbaAt(*img.bitmap, x, 0);
            // One level of slack covers the rounding of the stored values and constants. Alpha is
            // not compared.
            for (std::size_t c = 0; c < 3; ++c)
                QVERIFY2(std::abs(got[c] - srgb[std::size_t(x)][c]) <= 1, qPrintable(QString("colour %1").arg(x)));
        }
    }

    // ImageMagick's own L*a*b* TIFF of a photograph, against its own conversion to sRGB.
    void lab_matches_imagemagick()
    {
        const QString convert = QStandardPaths::findExecutable("convert");
        if (convert.isEmpty())
            QSKIP("ImageMagick's convert is not installed (Debian package imagemagick)");
        const QString lab = dir_.filePath("rose-lab.tif");
        // "rose:" is an image built into ImageMagick, so no input file is needed. A program that
        // fails to start gives a nonzero result as well.
        QCOMPARE(QProcess::execute(convert, {"rose:", "-colorspace", "Lab", "-depth", "16", lab}), 0);
        QProcess magick;
        // "rgb:-" sends bare R, G, B bytes without a header to standard output.
        magick.start(convert, {lab, "-colorspace", "sRGB", "-depth", "8", "rgb:-"});
        QVERIFY(magick.waitForFinished(60000));
        const QByteArray theirs = magick.readAllStandardOutput();

        DecodedImage img;
        const Status s = Decode(ReadAll(lab), img);
        QVERIFY2(s.ok(), s.Message().c_str());
        const gfx::Bitmap& bmp = *img.bitmap;
        // Must come before the loop, which indexes theirs by the size of our bitmap.
        QCOMPARE(theirs.size(), qsizetype(bmp.Width()) * bmp.Height() * 3);
        // Keeps the largest difference over the whole picture, so the message tells how far off
        // the result is.
        int worst = 0;
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(RgbaAt(bmp, x, y)[std::size_t(c)]
                                                     - int(std::uint8_t(theirs[(qsizetype(y) * bmp.Width() + x) * 3 + c]))));
        QVERIFY2(worst <= 2, qPrintable(QString("off by %1").arg(worst)));
    }

    // libtiff's reader for what only it converts: YCbCr without JPEG.
    void ycbcr_through_libtiff()
    {
        // Expected is no help here, since its default case would read these samples as RGB; the
        // test does the conversion itself.
        Layout l{PHOTOMETRIC_YCBCR, 8, 3};
        std::vector<Rgba> none;
        DecodedImage img;
        const Status s = Decode(Write(dir_.filePath("ycbcr.tif"), l, none), img);
        QVERIFY2(s.ok(), s.Message().c_str());
        QCOMPARE(img.bitmap->BitsPerPixel(), 24);
        // Samples 4 rows by 8 columns, 32 pixels in all.
        for (int y = 0; y < kHeight; y += 6) {
            for (int x = 0; x < kWidth; x += 5) {
                const double Y = double(SampleAt(l, x, y, 0)), cb = double(SampleAt(l, x, y, 1)) - 128,
                             cr = double(SampleAt(l, x, y, 2)) - 128;
                // The usual full-range YCbCr equations, with chroma centred on 128. Y 100 and Cr
                // 178 give red 170.1. Noise often lands outside the RGB cube, hence the clamp
                // before comparing.
                const double rgb[3] = {Y + 1.402 * cr, Y - 0.344136 * cb - 0.714136 * cr, Y + 1.772 * cb};
                const Rgba got = RgbaAt(*img.bitmap, x, y);
                for (std::size_t c = 0; c < 3; ++c)
                    QVERIFY(std::abs(got[c] - int(std::lround(std::clamp(rgb[c], 0.0, 255.0)))) <= 2);
            }
        }
    }

    // Public files (fuzz/corpus/tiff/README.md). The digests are of our R, G, B, A rows, checked
    // when recorded against tiff2rgba's output once its premultiplying is undone (within 1 level:
    // it truncates 16-bit samples and colour maps where ours rounds) or, for the 64-bit floats
    // libtiff's RGBA reader refuses, against ImageMagick's.
    void public_samples_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QByteArray>("md5");
        auto row = [](const char* file, int w, int h, int bpp, bool alpha, const char* md5) {
            QTest::newRow(file) << QString(file) << w << h << bpp << alpha << QByteArray(md5);
        };
        // libwebp's grid, the same pixels as its lossless_vec_1_0.webp.
        row("grid.tiff", 16, 16, 32, true, "3267997b9f2232350be2780fd6b1cdad");
        // This file and the next hold the same picture in two encodings, so they share a digest.
        row("miniswhite-1c-1b.tiff", 157, 151, 1, false, "ba734338509bd5a3d7cc04a295bb0037");
        row("palette-1c-1b.tiff", 157, 151, 1, false, "ba734338509bd5a3d7cc04a295bb0037");
        row("palette-1c-4b.tiff", 157, 151, 4, false, "48d620494113a22835edcaf642424463");
        row("minisblack-1c-16b.tiff", 157, 151, 8, false, "63d365dfb69b8a153792c0ea4bcc3e19");
        row("minisblack-2c-8b-alpha.tiff", 64, 64, 32, true, "7d1abf25ed277f9a0caa5a0c1beea02e");
        row("test_float64_predictor2_le_lzw.tif", 20, 20, 8, false, "11cbcc854cb2cb64dffae1ba9ba471fe");
        row("quad-tile.jpg.tiff", 512, 384, 24, false, "7b654a1b777a3b6e6ab9613b0abcdb83");
        // Through libtiff's RGBA reader: old-style JPEG with 2 x 2 subsampling, and LogLuv.
        row("ojpeg_zackthecat_subsamp22_single_strip.tiff", 234, 213, 24, false, "e93d4d72c97690a64d26af81037fb3e4");
        row("logluv-3c-16b.tiff", 1, 1, 24, false, "bbd822615535efc59c0719b820e06fd9");
        // Two pages: the first is shown.
        row("test_two_ifds.tif", 1, 1, 8, false, "2ae8f425cac5506caccd875b48e8c8f5");
    }

    void public_samples()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bpp);
        QFETCH(bool, alpha);
        QFETCH(QByteArray, md5);
        // A file that is not found yields an empty path, and the open below then fails with the
        // file's name.
        QFile f(QFINDTESTDATA("../../../fuzz/corpus/tiff/" + file));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray bytes = f.readAll();
        // DecodeTiff is called directly in this test, so the signature check needs a call of its
        // own.
        QVERIFY(codecs::IsTiffSignature(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        DecodedImage img;
        const Status s = Decode(bytes, img);
        QVERIFY2(s.ok(), s.Message().c_str());
        // Size, depth and alpha come first because a digest mismatch alone would not tell what
        // differs.
        QCOMPARE(img.bitmap->Width(), width);
        QCOMPARE(img.bitmap->Height(), height);
        QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
        QCOMPARE(img.hasAlpha, alpha);
        QCOMPARE(RgbaMd5(*img.bitmap, alpha), md5);
    }

    // The profile a TIFF carries reaches the metadata as it is stored.
    void keeps_icc_profile()
    {
        // The pattern holds zero bytes, at 0, 256 and 512, so a copy that treated the profile as a
        // C string would come out short.
        QByteArray profile(600, '\0');
        for (int i = 0; i < profile.size(); ++i)
            profile[i] = char(i * 7);
        const QString path = dir_.filePath("icc.tif");
        TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
        QVERIFY(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        // This tag takes a byte count before the pointer, as the data has no terminator.
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(profile.size()), profile.constData());
        std::uint8_t row[6] = {1, 2, 3, 4, 5, 6};
        QVERIFY(TIFFWriteScanline(tif, row, 0, 0) >= 0);
        TIFFClose(tif);
        DecodedImage img;
        const Status s = Decode(ReadAll(path), img);
        QVERIFY2(s.ok(), s.Message().c_str());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(img.metadata.icc.data()), qsizetype(img.metadata.icc.size())),
                 profile);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<StatusCode>("code");
        std::vector<Rgba> none;
        const QByteArray lzw = Write(dir_.filePath("whole.tif"),
                                     Layout{PHOTOMETRIC_RGB, 8, 3, -1, false, 0, SAMPLEFORMAT_UINT, COMPRESSION_LZW}, none);
        const QByteArray plain = Write(dir_.filePath("plain.tif"), Layout{}, none);
        // libtiff writes the directory last: a cut loses it.
        QTest::newRow("cut before the directory") << lzw.left(lzw.size() / 2) << StatusCode::Truncated;
        // The header is whole, but the directory it points to is gone.
        QTest::newRow("header only") << plain.left(8) << StatusCode::Truncated;
        QTest::newRow("four bytes") << plain.left(4) << StatusCode::Truncated;
        QByteArray holed = plain;
        // The 2109 bytes of pixels follow the 8-byte header, so the cut from 508 to 2008 lies
        // wholly within them.
        holed.remove(8 + 500, 1500); // pixels lost, the directory's offset now past the end
        QTest::newRow("pixels missing") << holed << StatusCode::Truncated;
        // The file has nowhere near the pixels it claims, yet TooLarge is expected rather than
        // Truncated, so the size has to be judged before the pixels are read.
        QTest::newRow("past the cap") << Claiming(dir_.filePath("huge.tif"), 100000, 100000) << StatusCode::TooLarge;
        // The length is given because the text contains a zero byte. The first four bytes are a
        // valid TIFF start, and "garb" then reads as a directory offset of over 1.6 billion.
        QTest::newRow("not a TIFF") << QByteArray("II*\0garbage", 11) << StatusCode::Truncated;
    }

    void refuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(StatusCode, code);
        DecodedImage img;
        const Status s = Decode(bytes, img);
        QVERIFY(!s.ok());
        // Uses QVERIFY2 rather than QCOMPARE so that a wrong code is reported with the decoder's
        // message.
        QVERIFY2(s.code() == code, s.Message().c_str());
        QVERIFY(!img.bitmap);
        // Even input too short for a header must be reported under the format's name, because
        // DecodeTiff was asked for directly.
        QVERIFY2(QString::fromStdString(s.Message()).startsWith("TIFF: "), s.Message().c_str());
    }
};

QTEST_GUILESS_MAIN(TiffTest)
#include "tiff_test.moc"
