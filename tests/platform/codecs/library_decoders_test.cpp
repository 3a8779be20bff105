/*
 * Runs the image decoders, through one function pointer type or through DecodeFile, over fixture
 * files and over headers built here that claim huge sizes. The data functions pair a decoder with
 * its input and the expected result; the tests load the bytes, decode them from memory and compare
 * sizes, sampled pixels, metadata or the status. The claiming helpers write or patch just enough
 * of a format for its size to be read, so that refusal can be tested without large files. A failed
 * decode must leave no bitmap.
 */
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/Registry.h"
#include "support/LargestAllocation.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <vector>

using codecs::DecodedImage;
using codecs::Status;
using codecs::StatusCode;

namespace {

using DecodeFn = Status (*)(codecs::ByteSource&, DecodedImage&);

// Serves both as an expected colour and as one read back. The channels are int so that differences
// can be negative and -1 can mark a depth PixelAt can't read.
struct Probe {
    int x, y;
    int r, g, b, a;
};
using Probes = std::vector<Probe>;

// The fixtures (fuzz/corpus/<format>/, see the README there) are a 64 x 48 image of four
// flat quarters: red, green at the top, blue, white below; the alpha ones are opaque at the
// top and half transparent below.
Probes Quarters(int alphaBelow = 255)
{
    // The points are the centres of the quarters, 16 or 48 across and 12 or 36 down, far enough
    // from the borders that blurred chroma does not reach them.
    return {{16, 12, 255, 0, 0, 255}, {48, 12, 0, 255, 0, 255},
            {16, 36, 0, 0, 255, alphaBelow}, {48, 36, 255, 255, 255, alphaBelow}};
}

QByteArray Fixture(const QString& name)
{
    // Looked up relative to this source file as well as the build folders. A file that can't be
    // opened gives an empty array, which some tests check for before decoding.
    QFile f(QFINDTESTDATA("../../../fuzz/corpus/" + name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The source is built afresh for each call and reads from `bytes`, which must outlive the decode.
Status Decode(DecodeFn decode, const QByteArray& bytes, DecodedImage& out)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    return decode(src, out);
}

Probe PixelAt(const gfx::Bitmap& bmp, int x, int y)
{
    // Samples are stored as B, G, R and, at 32 bits, A. An 8-bit pixel is an index and is looked
    // up in the colour table; depths without alpha report 255.
    const std::uint8_t* row = bmp.Row(y);
    switch (bmp.BitsPerPixel()) {
    case 8: {
        const gfx::RGBQuad c = bmp.ColorTable()[row[x]];
        return {x, y, c.red, c.green, c.blue, 255};
    }
    case 24: return {x, y, row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    case 32: return {x, y, row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    // An alpha of -1 is not within 2 of either expected value, 128 or 255, so an unexpected depth
    // fails the comparison.
    default: return {x, y, -1, -1, -1, -1};
    }
}

// The AVIF and HEIF ispe boxes hold the sizes the container claims.
QByteArray ClaimSize(QByteArray bytes, std::uint32_t width, std::uint32_t height)
{
    // After the four letters come four bytes of version and flags, then width and height,
    // big-endian, at +8 and +12. Every such box is patched, as an image with alpha has more than
    // one, and the bound keeps the writes inside the array. The file keeps its length, so offsets
    // stored elsewhere in it still hold.
    for (qsizetype at = bytes.indexOf("ispe"); at >= 0 && at + 16 <= bytes.size(); at = bytes.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + 8 + i] = char(width >> (24 - 8 * i));
            bytes[at + 12 + i] = char(height >> (24 - 8 * i));
        }
    }
    return bytes;
}

// A bare JPEG XL codestream whose size header claims width x height pixels: the header
// fields are packed least significant bit first.
QByteArray HugeJxl(std::uint32_t width, std::uint32_t height)
{
    QByteArray out("\xff\x0a", 2);
    std::uint64_t bits = 0;
    int used = 0;
    // Adds `count` bits above those waiting and writes out each full byte. Up to 7 bits can be
    // waiting when 30 more arrive, which is why the store is wider than 32 bits. The value must
    // fit in `count` bits, or it would run into the next field.
    auto put = [&](std::uint64_t value, int count) {
        bits |= value << used;
        used += count;
        for (; used >= 8; used -= 8, bits >>= 8)
            out.append(char(bits & 0xFF));
    };
    put(0, 1);          // not a small size
    put(3, 2);          // height - 1 in 30 bits
    put(height - 1, 30);
    put(0, 3);          // no ratio: the width follows
    put(3, 2);          // width - 1 in 30 bits
    put(width - 1, 30);
    put(1, 1);          // all metadata default
    // The fields come to 1 + 2 + 30 + 3 + 2 + 30 + 1 = 69 bits, so 5 are left after 8 whole bytes;
    // they go out in a last byte padded with zeros.
    for (; used > 0; used -= 8, bits >>= 8)
        out.append(char(bits & 0xFF));
    return out + QByteArray(64, '\0');
}

// Just past the cap of 2^30 pixels, with neither side past 2^15 + 1.
constexpr std::uint32_t kPastW = 32769;
// The product is 1,073,774,592, which is 32,768 pixels past 2^30. Both sides still fit the 16-bit
// size fields of JPEG and GIF.
constexpr std::uint32_t kPastH = 32768;

// Appends the low `bytes` bytes of v, lowest first, and drops the rest: 32769 in two bytes is 01
// 80. `bytes` may be at most 4, the width of v.
void PutLe(QByteArray& b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The same with the highest byte first: 32769 in two bytes is 80 01.
void PutBe(QByteArray& b, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The smallest files whose headers claim width x height, built here; the pixels they would
// need are not there, nor need be.
QByteArray BmpClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray b("BM");
    // The file header takes 14 bytes and the info header 40, so the pixels start at 54; the size
    // field counts the 4 pixel bytes that follow.
    PutLe(b, 54 + 4, 4);
    PutLe(b, 0, 4);
    PutLe(b, 54, 4);
    PutLe(b, 40, 4);
    PutLe(b, width, 4);
    // A height negated by the caller wraps to the two's complement pattern, which reads as a
    // negative, top-down height.
    PutLe(b, height, 4);
    PutLe(b, 1, 2);
    PutLe(b, 8, 2);
    // The fields above fill 16 of the info header's 40 bytes; the 24 zeros complete it, with no
    // compression.
    b += QByteArray(24, '\0');
    return b + QByteArray(4, '\0');
}

// The checksum that ends each PNG chunk, computed bit by bit with no table, which is quick enough
// for headers this small.
std::uint32_t Crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= std::uint8_t(ch);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    // The length counts the data alone, while the checksum covers the type and the data. An empty
    // chunk thus has length 0 but still a checksum over its four letters.
    PutBe(chunk, std::uint32_t(data.size()), 4);
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    PutBe(chunk, Crc32(body), 4);
    return chunk;
}

QByteArray PngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray ihdr;
    PutBe(ihdr, width, 4);
    PutBe(ihdr, height, 4);
    // 8 bits per sample, greyscale, then the standard compression and filter methods and no
    // interlacing. With the two sides this makes the 13 bytes the header chunk must have.
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", {}) + PngChunk("IEND", {});
}

// A grey baseline frame and its scan header, without tables: the size is read before they matter.
QByteArray JpegClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray b("\xff\xd8\xff\xc0", 4);
    // The frame length is 8 bytes plus 3 for the one component. The height comes before the width,
    // both in 16 bits.
    PutBe(b, 11, 2);
    b.append(char(8));
    PutBe(b, height, 2);
    PutBe(b, width, 2);
    b.append(char(1)).append(char(1)).append(char(0x11)).append(char(0));
    // The length is given because the bytes contain zeros, at which a plain string would end.
    b += QByteArray("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    return b + QByteArray(16, '\0') + QByteArray("\xff\xd9", 2);
}

QByteArray GifClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray b("GIF89a");
    PutLe(b, width, 2);
    PutLe(b, height, 2);
    b.append(char(0x80)).append(char(0)).append(char(0)); // a global table of two colours
    b += QByteArray("\0\0\0\xff\xff\xff", 6);
    b.append(',');
    // The frame is 1 x 1 at the origin, so the claim is made by the canvas alone and a decoder
    // that looked only at the frame would miss it.
    PutLe(b, 0, 2);
    PutLe(b, 0, 2);
    PutLe(b, 1, 2);
    PutLe(b, 1, 2);
    b.append(char(0));
    b += QByteArray("\x02\x02\x44\x01\x00;", 6);
    return b;
}

QByteArray TiffClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray b("II*\0", 4);
    PutLe(b, 8, 4);
    // Tag, field type and value, in the ascending tag order TIFF requires. Type 4 is a 32-bit
    // value and type 3 a 16-bit one; width and height use type 4.
    const std::uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1},
                                        {262, 3, 1},     {273, 4, 0},      {277, 3, 1}, {278, 4, height},
                                        {279, 4, width}};
    PutLe(b, std::uint32_t(std::size(entries)), 2);
    for (const auto& e : entries) {
        PutLe(b, e[0], 2);
        PutLe(b, e[1], 2);
        PutLe(b, 1, 4);
        // Each entry is 12 bytes with a 4-byte value field. A 16-bit value sits in its first two
        // bytes, so two zero bytes must follow or the next entries would shift.
        PutLe(b, e[2], e[1] == 3 ? 2 : 4);
        if (e[1] == 3)
            PutLe(b, 0, 2);
    }
    // A next-directory offset of 0 ends the chain.
    PutLe(b, 0, 4);
    return b + QByteArray(64, '\0');
}

// Only an animation's canvas can be larger than a frame's 14-bit sizes allow.
QByteArray WebpClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray b("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WEBP, then an 8-byte chunk
    // header and its 10 bytes of content.
    PutLe(b, 4 + 18, 4);
    b += "WEBPVP8X";
    PutLe(b, 10, 4);
    b.append(char(0x02)).append(QByteArray(3, '\0')); // animated
    // The canvas sides are stored less one in 24 bits, so 32769 is written as 32768.
    PutLe(b, width - 1, 3);
    PutLe(b, height - 1, 3);
    return b;
}

// One entry, a bitmap (its height counting the mask's rows too) or a PNG.
QByteArray IcoClaiming(std::uint32_t width, std::uint32_t height, bool png)
{
    QByteArray entry;
    if (png) {
        entry = PngClaiming(width, height);
    } else {
        PutLe(entry, 40, 4);
        PutLe(entry, width, 4);
        // With the mask's rows counted in, a claim of 32768 is written as 65536; a reader has to
        // halve it to get the image's height.
        PutLe(entry, 2 * height, 4);
        PutLe(entry, 1, 2);
        PutLe(entry, 32, 2);
        entry += QByteArray(24, '\0');
    }
    QByteArray b;
    PutLe(b, 0, 2);
    PutLe(b, 1, 2);
    PutLe(b, 1, 2);
    // The directory has one byte per side and 0 stands for 256, so it can't express the claimed
    // size. The large numbers are found only in the entry's own header.
    b.append(char(0)).append(char(0)).append(char(0)).append(char(0));
    PutLe(b, 1, 2);
    PutLe(b, 32, 2);
    PutLe(b, std::uint32_t(entry.size()), 4);
    // The entry follows the 6-byte file header and the single 16-byte directory record, at offset
    // 22.
    PutLe(b, 6 + 16, 4);
    return b + entry;
}

// The DNG fixture's first IFD starts at 8; its second and third entries are the width and height.
QByteArray ClaimDngSize(QByteArray bytes, std::uint32_t width, std::uint32_t height)
{
    for (int i = 0; i < 4; ++i) {
        // A directory starts with a 2-byte count, then 12-byte entries whose value is at +8. The
        // width's value is therefore at 8 + 2 + 12 + 8 = 30 and the height's at 42, both written
        // lowest byte first.
        bytes[8 + 2 + 12 * 1 + 8 + i] = char(width >> (8 * i));
        bytes[8 + 2 + 12 * 2 + 8 + i] = char(height >> (8 * i));
    }
    return bytes;
}

} // namespace

// Both types are used as data columns, which QTest allows only for registered types.
Q_DECLARE_METATYPE(DecodeFn)
Q_DECLARE_METATYPE(Probes)

class LibraryDecodersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs a slot with its data function by name: `decodes` runs once for each row that
    // `decodes_data` adds, so the two must be renamed together.
    void decodes_data();
    void decodes();
    void turnedAsMarked();
    void deepSamplesRound();
    void carriesMetadata_data();
    void carriesMetadata();
    void refuses_data();
    void refuses();
    void fileChoosesDecoder_data();
    void fileChoosesDecoder();
    void truncatedNeverDecodes_data();
    void truncatedNeverDecodes();
};

void LibraryDecodersTest::decodes_data()
{
    QTest::addColumn<DecodeFn>("decode");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<Probes>("probes");

    // Lossy files come within a few levels of the flat colours.
    const Probes grey = {{16, 12, 54, 54, 54, 255}, {48, 12, 182, 182, 182, 255},
                         {16, 36, 18, 18, 18, 255}, {48, 36, 255, 255, 255, 255}};
    // Turned a quarter anticlockwise, then mirrored left to right.
    const Probes turned = {{12, 16, 255, 255, 255, 255}, {36, 16, 0, 255, 0, 255},
                           {12, 48, 0, 0, 255, 255}, {36, 48, 255, 0, 0, 255}};
    // The cast gives the row a value of the column's declared type. Passed bare, the function
    // would be taken as a function type and not as the pointer that QFETCH reads.
    QTest::newRow("avif 8-bit 4:4:4") << DecodeFn(codecs::DecodeAvif) << "avif/quad.avif" << 64 << 48 << 24
                                      << false << Quarters();
    QTest::newRow("avif alpha 4:2:0") << DecodeFn(codecs::DecodeAvif) << "avif/alpha.avif" << 64 << 48 << 32
                                      << true << Quarters(128);
    // Samples deeper than 8 bits come out at 8 bits per channel, so the expected colours are those
    // of the 8-bit file.
    QTest::newRow("avif 10-bit") << DecodeFn(codecs::DecodeAvif) << "avif/quad10.avif" << 64 << 48 << 24 << false
                                 << Quarters();
    // The sides swap to 48 x 64. Turning anticlockwise brings green to the top left and white to
    // the top right; the mirror then swaps them, so white is expected at 12,16 and green at 36,16.
    QTest::newRow("avif irot imir") << DecodeFn(codecs::DecodeAvif) << "avif/turned.avif" << 48 << 64 << 24
                                    << false << turned;
    // The greys match the luma of the colour quarters: 255 times 0.2126, 0.7152 and 0.0722 gives
    // about 54, 182 and 18 for red, green and blue.
    QTest::newRow("avif monochrome") << DecodeFn(codecs::DecodeAvif) << "avif/grey.avif" << 64 << 48 << 8 << false
                                     << grey;
    QTest::newRow("heic 8-bit") << DecodeFn(codecs::DecodeHeif) << "heif/quad.heic" << 64 << 48 << 24 << false
                                << Quarters();
    QTest::newRow("heic alpha") << DecodeFn(codecs::DecodeHeif) << "heif/alpha.heic" << 64 << 48 << 32 << true
                                << Quarters(128);
    QTest::newRow("heic 10-bit") << DecodeFn(codecs::DecodeHeif) << "heif/quad10.heic" << 64 << 48 << 24 << false
                                 << Quarters();
    QTest::newRow("dng") << DecodeFn(codecs::DecodeRaw) << "raw/quad.dng" << 64 << 48 << 24 << false << Quarters();
    QTest::newRow("jxl lossless") << DecodeFn(codecs::DecodeJxl) << "jxl/quad.jxl" << 64 << 48 << 24 << false
                                  << Quarters();
    QTest::newRow("jxl container") << DecodeFn(codecs::DecodeJxl) << "jxl/boxed.jxl" << 64 << 48 << 24 << false
                                   << Quarters();
    QTest::newRow("jxl lossy") << DecodeFn(codecs::DecodeJxl) << "jxl/lossy.jxl" << 64 << 48 << 24 << false
                               << Quarters();
    QTest::newRow("jxl alpha") << DecodeFn(codecs::DecodeJxl) << "jxl/alpha.jxl" << 64 << 48 << 32 << true
                               << Quarters(128);
    QTest::newRow("jxl grey") << DecodeFn(codecs::DecodeJxl) << "jxl/grey.jxl" << 64 << 48 << 8 << false << grey;
    Probes greyAlpha = grey;
    // Probes 2 and 3 are the lower quarters, the half transparent ones.
    greyAlpha[2].a = greyAlpha[3].a = 128;
    // Grey with alpha is expected at 32 bits, not the 8 of plain grey, since PixelAt and the other
    // formats' alpha rows use a fourth byte for it.
    QTest::newRow("jxl grey alpha") << DecodeFn(codecs::DecodeJxl) << "jxl/greyalpha.jxl" << 64 << 48 << 32 << true
                                    << greyAlpha;
    QTest::newRow("jxl 16-bit") << DecodeFn(codecs::DecodeJxl) << "jxl/quad16.jxl" << 64 << 48 << 24 << false
                                << Quarters();
}

void LibraryDecodersTest::decodes()
{
    QFETCH(DecodeFn, decode);
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(Probes, probes);

    const QByteArray bytes = Fixture(file);
    // Without this check a missing fixture would show up as a decoder failure.
    QVERIFY2(!bytes.isEmpty(), qPrintable(file));
    DecodedImage img;
    const Status s = Decode(decode, bytes, img);
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(img.bitmap);
    QCOMPARE(img.bitmap->Width(), width);
    QCOMPARE(img.bitmap->Height(), height);
    QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
    QCOMPARE(img.hasAlpha, alpha);
    // Grey images must have a ramp for a colour table, entry i being level i, so that the stored
    // index is itself the grey level. The green channel stands for all three here.
    if (bpp == 8) {
        for (int i = 0; i < 256; ++i)
            QCOMPARE(int(img.bitmap->ColorTable()[i].green), i);
    }
    for (const Probe& want : probes) {
        const Probe got = PixelAt(*img.bitmap, want.x, want.y);
        // Colours may be off by 6 levels to allow for lossy coding, alpha by 2: a red of 250
        // passes for 255, but an alpha of 125 fails for 128.
        const bool near = std::abs(got.r - want.r) <= 6 && std::abs(got.g - want.g) <= 6
            && std::abs(got.b - want.b) <= 6 && std::abs(got.a - want.a) <= 2;
        QVERIFY2(near, qPrintable(QString("at %1,%2: %3 %4 %5 %6, want %7 %8 %9 %10")
                                      .arg(want.x).arg(want.y).arg(got.r).arg(got.g).arg(got.b).arg(got.a)
                                      .arg(want.r).arg(want.g).arg(want.b).arg(want.a)));
    }
}

// Link-U's pair: the second is stored mirrored and turned, and marked (irot, then imir) to be
// shown as the first. Encoded apart, they differ only by compression noise when shown right.
void LibraryDecodersTest::turnedAsMarked()
{
    DecodedImage plain, marked;
    Status s = Decode(codecs::DecodeAvif, Fixture("avif/kimono.avif"), plain);
    QVERIFY2(s.ok(), s.Message().c_str());
    s = Decode(codecs::DecodeAvif, Fixture("avif/kimono.mirror-vertical.rotate270.avif"), marked);
    QVERIFY2(s.ok(), s.Message().c_str());
    const gfx::Bitmap& a = *plain.bitmap;
    const gfx::Bitmap& b = *marked.bitmap;
    // The sides are compared first, as the loop below reads both bitmaps by the first one's size.
    // A quarter turn left out also shows here when the sides differ.
    QCOMPARE(b.Width(), a.Width());
    QCOMPARE(b.Height(), a.Height());
    QCOMPARE(b.BitsPerPixel(), a.BitsPerPixel());
    // A double holds the sum over all the bytes without overflow, which a 32-bit integer might not
    // for a large picture.
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (std::size_t i = 0; i < std::size_t(a.Width()) * 3; ++i)
            sum += std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i]));
    const double mean = sum / (double(a.Width()) * a.Height() * 3);
    // The mean is per colour byte, so isolated larger differences from the separate encodings are
    // tolerated while a broad mismatch is not.
    QVERIFY2(mean < 4, qPrintable(QString("mean difference %1").arg(mean)));
}

// 16-bit grey 255 and 32896 of 65535 are 0.99 and 128.0 of 255: rounded, not cut to the top byte.
void LibraryDecodersTest::deepSamplesRound()
{
    DecodedImage img;
    const Status s = Decode(codecs::DecodeJxl, Fixture("jxl/deep16.jxl"), img);
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(img.bitmap->BitsPerPixel(), 8);
    // This sample tells the two methods apart: 255 is 0x00FF, whose top byte is 0, while 255 * 255
    // / 65535 = 0.99 rounds to 1. The second sample, 0x8080, gives 128 either way.
    QCOMPARE(int(img.bitmap->Row(0)[0]), 1);
    QCOMPARE(int(img.bitmap->Row(0)[1]), 128);
}

void LibraryDecodersTest::carriesMetadata_data()
{
    QTest::addColumn<DecodeFn>("decode");
    QTest::addColumn<QString>("file");
    // Says whether the fixture carries an EXIF block; where it does not, the decoder must leave
    // the field empty.
    QTest::addColumn<bool>("exif");

    // Each holds Ghostscript's 564-byte A98 profile; the AVIF and HEIF ones an EXIF block naming
    // the artist Tandrel.
    QTest::newRow("avif") << DecodeFn(codecs::DecodeAvif) << "avif/meta.avif" << true;
    QTest::newRow("heic") << DecodeFn(codecs::DecodeHeif) << "heif/meta.heic" << true;
    QTest::newRow("jxl") << DecodeFn(codecs::DecodeJxl) << "jxl/meta.jxl" << false;
}

void LibraryDecodersTest::carriesMetadata()
{
    QFETCH(DecodeFn, decode);
    QFETCH(QString, file);
    QFETCH(bool, exif);

    DecodedImage img;
    const Status s = Decode(decode, Fixture(file), img);
    QVERIFY2(s.ok(), s.Message().c_str());
    const QByteArray icc(reinterpret_cast<const char*>(img.metadata.icc.data()), qsizetype(img.metadata.icc.size()));
    QCOMPARE(icc.size(), 564);
    // The fixed signature at offset 36 of an ICC header; finding it there shows that the profile
    // starts at the first byte, with no container bytes in front.
    QCOMPARE(icc.mid(36, 4), QByteArray("acsp"));
    const QByteArray block(reinterpret_cast<const char*>(img.metadata.exif.data()),
                           qsizetype(img.metadata.exif.size()));
    if (exif) {
        // Cut to the TIFF structure: no offset or "Exif\0\0" before it.
        QVERIFY2(block.startsWith(QByteArray("MM\0*", 4)) || block.startsWith(QByteArray("II*\0", 4)),
                 block.left(8).toHex().constData());
        QVERIFY(block.contains("Tandrel"));
    } else {
        // Without an EXIF block in the file, nothing may be made up or passed on in its place.
        QVERIFY(block.isEmpty());
    }
}

void LibraryDecodersTest::refuses_data()
{
    QTest::addColumn<DecodeFn>("decode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<StatusCode>("code");
    QTest::addColumn<QString>("message");

    // Every format whose header can claim more than the cap; refused from the header alone.
    QTest::newRow("bmp past the cap") << DecodeFn(codecs::DecodeBmp) << BmpClaiming(kPastW, kPastH)
                                      << StatusCode::TooLarge << "BMP: image is too large";
    // kPastH is unsigned, so its negation is 0xFFFF8000, which a reader of signed heights takes as
    // -32768: the same number of rows, stored from the top.
    QTest::newRow("bmp past the cap, top-down") << DecodeFn(codecs::DecodeBmp) << BmpClaiming(kPastW, -kPastH)
                                                << StatusCode::TooLarge << "BMP: image is too large";
    QTest::newRow("png past the cap") << DecodeFn(codecs::DecodePng) << PngClaiming(kPastW, kPastH)
                                      << StatusCode::TooLarge << "PNG: image is too large";
    QTest::newRow("jpeg past the cap") << DecodeFn(codecs::DecodeJpeg) << JpegClaiming(kPastW, kPastH)
                                       << StatusCode::TooLarge << "JPEG: image is too large";
    QTest::newRow("gif past the cap") << DecodeFn(codecs::DecodeGif) << GifClaiming(kPastW, kPastH)
                                      << StatusCode::TooLarge << "GIF: image is too large";
    QTest::newRow("tiff past the cap") << DecodeFn(codecs::DecodeTiff) << TiffClaiming(kPastW, kPastH)
                                       << StatusCode::TooLarge << "TIFF: image is too large";
    QTest::newRow("webp canvas past the cap") << DecodeFn(codecs::DecodeWebp) << WebpClaiming(kPastW, kPastH)
                                              << StatusCode::TooLarge << "WebP: image is too large";
    QTest::newRow("ico bitmap past the cap") << DecodeFn(codecs::DecodeIco) << IcoClaiming(kPastW, kPastH, false)
                                             << StatusCode::TooLarge << "ICO: image is too large";
    // The inner image is a PNG, but the error must carry the name of the outer format.
    QTest::newRow("ico png past the cap") << DecodeFn(codecs::DecodeIco) << IcoClaiming(kPastW, kPastH, true)
                                          << StatusCode::TooLarge << "ICO: image is too large";
    // Size claims for AVIF and HEIF are patched into real fixtures, because their sizes sit in
    // boxes inside a larger structure that would be laborious to build by hand.
    const QByteArray avif = Fixture("avif/quad.avif");
    QTest::newRow("avif past the cap") << DecodeFn(codecs::DecodeAvif) << ClaimSize(avif, kPastW, kPastH)
                                       << StatusCode::TooLarge << "AVIF: image is too large";
    QTest::newRow("avif truncated") << DecodeFn(codecs::DecodeAvif) << avif.left(avif.size() / 2)
                                    << StatusCode::Truncated << "AVIF: file is truncated";
    // An empty input has the same code as a cut one but its own message.
    QTest::newRow("avif empty") << DecodeFn(codecs::DecodeAvif) << QByteArray() << StatusCode::Truncated
                                << "AVIF: file is empty";
    // The PNG signature and four filler bytes, 12 in all: enough to be told apart from the wanted
    // format, so the answer is a wrong type and not a truncated file.
    QTest::newRow("avif given a PNG") << DecodeFn(codecs::DecodeAvif) << QByteArray("\x89PNG\r\n\x1a\n0000", 12)
                                      << StatusCode::NotRecognised << "AVIF: not an AVIF file";
    const QByteArray heif = Fixture("heif/quad.heic");
    QTest::newRow("heic past the cap") << DecodeFn(codecs::DecodeHeif) << ClaimSize(heif, kPastW, kPastH)
                                       << StatusCode::TooLarge << "HEIF: image is too large";
    // At 10^10 pixels the library's own limit may act first; its refusal must come out with the
    // same code and message as the decoder's.
    QTest::newRow("heic past libheif's limit") << DecodeFn(codecs::DecodeHeif) << ClaimSize(heif, 100000, 100000)
                                               << StatusCode::TooLarge << "HEIF: image is too large";
    QTest::newRow("heic truncated") << DecodeFn(codecs::DecodeHeif) << heif.left(heif.size() / 2)
                                    << StatusCode::Truncated << "HEIF: file is truncated";
    const QByteArray jxl = Fixture("jxl/lossy.jxl");
    QTest::newRow("jxl past the cap") << DecodeFn(codecs::DecodeJxl) << HugeJxl(kPastW, kPastH) << StatusCode::TooLarge
                                      << "JPEG XL: image is too large";
    QTest::newRow("jxl truncated") << DecodeFn(codecs::DecodeJxl) << jxl.left(jxl.size() / 2)
                                   << StatusCode::Truncated << "JPEG XL: file is truncated";
    QTest::newRow("jxl given a PNG") << DecodeFn(codecs::DecodeJxl) << QByteArray("\x89PNG\r\n\x1a\n0000", 12)
                                     << StatusCode::NotRecognised << "JPEG XL: not a JPEG XL file";
    const QByteArray dng = Fixture("raw/quad.dng");
    QTest::newRow("dng past the cap") << DecodeFn(codecs::DecodeRaw) << ClaimDngSize(dng, kPastW, kPastH)
                                      << StatusCode::TooLarge << "RAW: image is too large";
    QTest::newRow("dng truncated") << DecodeFn(codecs::DecodeRaw) << dng.left(dng.size() / 2)
                                   << StatusCode::Truncated << "RAW: file is truncated";
    QTest::newRow("raw given a PNG") << DecodeFn(codecs::DecodeRaw) << QByteArray("\x89PNG\r\n\x1a\n0000", 12)
                                     << StatusCode::NotRecognised
                                     << "RAW: not a camera raw file, or from a camera LibRaw does not know";
    QTest::newRow("heic given a PNG") << DecodeFn(codecs::DecodeHeif) << QByteArray("\x89PNG\r\n\x1a\n0000", 12)
                                      << StatusCode::NotRecognised << "HEIF: not a HEIF file";
}

void LibraryDecodersTest::refuses()
{
    QFETCH(DecodeFn, decode);
    QFETCH(QByteArray, bytes);
    QFETCH(StatusCode, code);
    QFETCH(QString, message);

    DecodedImage img;
    // Created just before the decode, so that the test can ask afterwards for the largest single
    // allocation. The limit is 16 MiB, where even one byte for each claimed pixel would take over
    // 1 GiB. It is checked only when Known() says that a figure is available.
    const test::LargestAllocation largest;
    const Status s = Decode(decode, bytes, img);
    // The message is compared before the code, so that a failure shows the decoder's full text.
    QCOMPARE(QString::fromStdString(s.Message()), message);
    QCOMPARE(s.code(), code);
    QVERIFY(!img.bitmap);
    // Nothing the size of the image claimed, nor of any image, was asked for.
    if (test::LargestAllocation::Known())
        QVERIFY2(largest.Bytes() < (std::size_t(16) << 20), qPrintable(QString::number(largest.Bytes())));
}

void LibraryDecodersTest::fileChoosesDecoder_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");

    // A DNG is TIFF inside: its extension makes it raw, developed to the full 64 x 48.
    QTest::newRow("dng by extension") << "raw/quad.dng" << "photo.DNG" << 64;
    // The name says PNG while the content is AVIF; a width of 48 shows that the turn was applied
    // on this route as well.
    QTest::newRow("avif by signature") << "avif/turned.avif" << "named.png" << 48;
    // With no extension at all, only the content can choose the decoder.
    QTest::newRow("heic by signature") << "heif/quad.heic" << "photo" << 64;
    QTest::newRow("jxl by signature") << "jxl/boxed.jxl" << "photo.jpg" << 64;
    // Not raw after all: the signature decides.
    QTest::newRow("jxl named raw") << "jxl/quad.jxl" << "photo.nef" << 64;
}

void LibraryDecodersTest::fileChoosesDecoder()
{
    QFETCH(QString, fixture);
    QFETCH(QString, name);
    QFETCH(int, width);

    // Deletes the folder and the file in it when the test function returns, on a failed check too.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Fixture(fixture));
    // Closing writes out what is still buffered; DecodeFile opens the path by itself and would
    // otherwise see a short file.
    f.close();
    DecodedImage img;
    const Status s = codecs::DecodeFile(f.fileName().toStdString(), img);
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(img.bitmap->Width(), width);
    QCOMPARE(img.bitmap->BitsPerPixel(), 24);
}

void LibraryDecodersTest::truncatedNeverDecodes_data()
{
    QTest::addColumn<DecodeFn>("decode");
    QTest::addColumn<QString>("file");
    // The name as the status reports it, which for JXL is spelled out and differs from the file's
    // extension.
    QTest::addColumn<QString>("format");

    QTest::newRow("avif") << DecodeFn(codecs::DecodeAvif) << "avif/alpha.avif" << "AVIF";
    QTest::newRow("heic") << DecodeFn(codecs::DecodeHeif) << "heif/alpha.heic" << "HEIF";
    QTest::newRow("jxl") << DecodeFn(codecs::DecodeJxl) << "jxl/lossy.jxl" << "JPEG XL";
    QTest::newRow("dng") << DecodeFn(codecs::DecodeRaw) << "raw/quad.dng" << "RAW";
}

// Every cut of a file fails with its format's name, or decodes to a whole bitmap: never a crash.
void LibraryDecodersTest::truncatedNeverDecodes()
{
    QFETCH(DecodeFn, decode);
    QFETCH(QString, file);
    QFETCH(QString, format);

    const QByteArray bytes = Fixture(file);
    QVERIFY(!bytes.isEmpty());
    // Steps of 7 keep the run short while still landing inside fields of different sizes: a file
    // of 100 bytes is cut to 1, 8, 15 and so on up to 99. The empty and the whole file are left
    // out.
    for (qsizetype cut = 1; cut < bytes.size(); cut += 7) {
        // A new image for each cut, so that a bitmap from an earlier one that decoded can't
        // satisfy or upset the checks.
        DecodedImage img;
        const Status s = Decode(decode, bytes.left(cut), img);
        // Success is allowed, since a late cut may remove nothing the decoder needs, but it must
        // come with a bitmap.
        if (s.ok()) {
            QVERIFY(img.bitmap);
        } else {
            QCOMPARE(QString::fromStdString(s.format()), format);
            QVERIFY(!img.bitmap);
        }
    }
}

// Runs the slots under a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(LibraryDecodersTest)
#include "library_decoders_test.moc"
