/*
 * Gives the decoder its input from a file, from memory or from a header built field by field, and
 * turns the bitmap it returns into plain arrays that tests can compare. Build() makes the bytes,
 * DecodeBytes() or DecodeFile() runs them through the decoder, and Pixels(), Indices() and
 * IsSane() look at the result.
 */
#pragma once

// Helpers of the BMP decoder's tests: the suite's files, hand-made headers,
// and what a decoded bitmap holds.

#include "platform/codecs/Decoders.h"
#include "platform/pixels/RowReader.h"
#include "support/TestData.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <algorithm>
#include <vector>

namespace test {

inline QString SuiteDir()
{
    return TestDataDir(QStringLiteral("bmpsuite"));
}

// Remembers the largest single read, so a decoder that slurps the file shows.
class CountingSource final : public codecs::ByteSource {
public:
    // Only a reference is kept, so the wrapped source has to outlive this one.
    explicit CountingSource(codecs::ByteSource& in) : in_(in) {}
    std::size_t Read(void* dst, std::size_t n) override
    {
        // Counts what was asked for, not what came back, so an oversized request shows even when
        // the source is short.
        largest = std::max(largest, n);
        return in_.Read(dst, n);
    }
    bool Seek(std::uint64_t offset) override { return in_.Seek(offset); }
    std::uint64_t Tell() const override { return in_.Tell(); }
    std::uint64_t Size() const override { return in_.Size(); }
    std::size_t largest = 0;

private:
    codecs::ByteSource& in_;
};

// A file that does not open gives ReadFailed and leaves largestRead untouched. Once it is open,
// largestRead is filled in even when decoding fails.
inline codecs::Status DecodeFile(const QString& path, codecs::DecodedImage& out,
                                 std::size_t* largestRead = nullptr)
{
    std::string why;
    auto file = codecs::FileSource::Open(path.toStdString(), &why);
    if (!file)
        return codecs::Status::Fail(codecs::StatusCode::ReadFailed, "cannot open: " + why);
    CountingSource counting(*file);
    codecs::Status s = codecs::DecodeBmp(counting, out);
    if (largestRead)
        *largestRead = counting.largest;
    return s;
}

inline codecs::Status DecodeBytes(const QByteArray& bytes, codecs::DecodedImage& out)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    return codecs::DecodeBmp(src, out);
}

// One value per pixel, top row first and without row padding: pixel (x, y) is at y * Width() + x.
// The sizes are widened before they are multiplied, so a large bitmap does not overflow int.
inline std::vector<std::uint32_t> Pixels(const gfx::Bitmap& bmp)
{
    std::vector<std::uint32_t> px(std::size_t(bmp.Width()) * std::size_t(bmp.Height()));
    for (int y = 0; y < bmp.Height(); ++y)
        gfx::ReadRowBgra(bmp, y, 0, bmp.Width(), px.data() + std::size_t(y) * std::size_t(bmp.Width()));
    return px;
}

// Reads every row, so an undersized bitmap trips the sanitizers.
inline bool IsSane(const codecs::DecodedImage& img)
{
    // This test comes first because everything after it uses the bitmap.
    const gfx::Bitmap* bmp = img.bitmap.get();
    if (!bmp || bmp->Width() <= 0 || bmp->Height() <= 0)
        return false;
    // The stride must match exactly; a longer one fails as well as a shorter one.
    if (bmp->Stride() != gfx::Bitmap::StrideFor(bmp->Width(), bmp->BitsPerPixel()))
        return false;
    if (img.hasAlpha && bmp->BitsPerPixel() != 32)
        return false;
    // The values are thrown away; reading them is the check.
    Pixels(*bmp);
    return true;
}

// Palette indices of an indexed bitmap, top row first.
inline QByteArray Indices(const gfx::Bitmap& bmp)
{
    QByteArray out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        for (int x = 0; x < bmp.Width(); ++x) {
            switch (bmp.BitsPerPixel()) {
            case 8: out.append(char(row[x])); break;
            // The left pixel is in the high half: the byte 0xA3 gives 10 for an even x and 3 for
            // an odd one.
            case 4: out.append(char((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F)); break;
            // The leftmost pixel is the top bit, so x = 10 reads bit 5 of byte 1. Depths other
            // than 8 and 4 all land here, so only 1-bit bitmaps may join those two.
            default: out.append(char((row[x >> 3] >> (7 - (x & 7))) & 1)); break;
            }
        }
    }
    return out;
}

// Low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are dropped.
inline void Put16(QByteArray& b, std::uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

inline void Put32(QByteArray& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A hand-made BMP. Masks sit inside headers of 56 bytes or more, after a 40-byte one.
struct HeaderFields {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    // Written as it stands and not tied to paletteEntries, so a header can claim more or fewer
    // colours than follow.
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks;
    int paletteEntries = 0;
    QByteArray pixels;
    std::int64_t pixelOffset = -1; // -1: right after the palette
};

// Nothing is checked for sense, so a test can build headers that contradict themselves.
inline QByteArray Build(const HeaderFields& s)
{
    QByteArray info;
    Put32(info, s.headerSize);
    // This short header has 16-bit sizes and ends after the bit count, so compression and
    // colorsUsed are not written.
    if (s.headerSize == 12) {
        Put16(info, std::uint32_t(s.width));
        Put16(info, std::uint32_t(s.height));
        Put16(info, s.planes);
        Put16(info, s.bitCount);
    } else {
        Put32(info, std::uint32_t(s.width));
        Put32(info, std::uint32_t(s.height));
        Put16(info, s.planes);
        Put16(info, s.bitCount);
        Put32(info, s.compression);
        Put32(info, std::uint32_t(s.pixels.size()));
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, s.colorsUsed);
        Put32(info, 0);
        if (s.headerSize >= 56)
            for (std::size_t i = 0; i < 4; ++i)
                Put32(info, i < s.masks.size() ? s.masks[i] : 0);
        // Fills up to the claimed size: 124 with 56 bytes written adds 68 zeros, and 40 adds none.
        // A claim below 40 gives a negative count, which makes an empty array, so all 40 bytes
        // stay.
        info.append(QByteArray(int(s.headerSize) - int(info.size()), '\0'));
    }
    if (s.headerSize < 56)
        for (std::uint32_t m : s.masks)
            Put32(info, m);
    for (int i = 0; i < s.paletteEntries; ++i) {
        // Entry i is (i, 2i, 3i) with a junk reserved byte that must not survive.
        info.append(char(i));
        // Only the low byte is kept, so entry 100 is stored as 100, 200 and 44.
        info.append(char(2 * i));
        info.append(char(3 * i));
        if (s.headerSize != 12)
            info.append(char(0x7F));
    }
    // The 14 is the file header: with 40 bytes of info and two palette entries of 4 bytes the
    // pixels start at 62. A given pixelOffset changes only the number recorded; the pixels still
    // follow the palette.
    const std::int64_t offset = s.pixelOffset >= 0 ? s.pixelOffset : 14 + info.size();
    QByteArray file("BM");
    Put32(file, std::uint32_t(14 + info.size() + s.pixels.size()));
    Put32(file, 0);
    Put32(file, std::uint32_t(offset));
    return file + info + s.pixels;
}

} // namespace test
