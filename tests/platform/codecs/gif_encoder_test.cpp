/*
 * Encodes small synthetic bitmaps with codecs::EncodeGif and reads the bytes back twice, through
 * DecodeGif and through Qt's own GIF reader, so a mistake shared by encoder and decoder still
 * shows. Make draws the source, MemorySink collects the file, GlobalTableSize looks at its header,
 * and IndexOf or PixelOf supplies the values to compare. Indexed bitmaps must return index for
 * index; deeper ones are held to the colour error their data row allows. The remaining tests stop
 * the sink early or ask for a width the format cannot hold, and check the reported status.
 */
#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QByteArray>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using codecs::StatusCode;

using test::FullSink;
using test::Compare;
using test::MemorySink;

namespace {

enum class Content {
    Pattern,     // indexed: every index of the table used, neighbours unlike
    FourColours, // colour depths: four colours in blocks, which fit a GIF exactly
    Gradient,    // colour depths: far more than 256 colours
};

constexpr int kWidth = 29;
constexpr int kHeight = 11;

// The channels must already be cut to their field widths, since nothing is masked here. White is
// 31, 63, 31 and packs to 0xFFFF in 5-6-5; in 5-5-5 it is 31, 31, 31 and packs to 0x7FFF.
std::uint16_t Pack16(int r, int g, int b, bool is565)
{
    return is565 ? std::uint16_t(r << 11 | g << 5 | b) : std::uint16_t(r << 10 | g << 5 | b);
}

// Width and height must be at least 2: the gradient divides by width - 1 and height - 1, and that
// branch runs for Pattern too.
std::unique_ptr<gfx::Bitmap> Make(int bpp, bool is565, Content content, int width = kWidth, int height = kHeight)
{
    auto bmp = gfx::Bitmap::Create(width, height, bpp);
    gfx::RGBQuad* table = bmp->ColorTable();
    // The values wrap modulo 256. Because 37 is odd, the first channel differs between any two of
    // up to 256 entries, so a wrong index cannot pass for the right colour.
    for (int i = 0; i < bmp->ColorCount(); ++i)
        table[i] = gfx::RGBQuad{std::uint8_t(37 * i + 5), std::uint8_t(255 - 11 * i), std::uint8_t(91 * i), 0};
    // Blue fills the low five bits in both 16-bit layouts, so red and green are the masks that
    // need setting.
    if (is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
    }
    // Values that 5-bit channels hold exactly once widened, so all depths share them.
    static const int kFour[4][3] = {{255, 0, 0}, {0, 132, 255}, {16, 16, 16}, {255, 255, 255}};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < width; ++x) {
            // The floor of 2 keeps the modulus from being zero when a bitmap has no colour table.
            // The cases for 16 bits and up ignore the index.
            const int index = (x * 7 + y * 13 + x * y) % std::max(2, bmp->ColorCount());
            int r = 0, g = 0, b = 0;
            if (content == Content::FourColours) {
                // Blocks are 4 pixels wide and 3 high, and a step of one block right or down moves
                // to the next colour: x = 5, y = 3 gives 1 + 1 = 2, the dark grey.
                const int* c = kFour[(x / 4 + y / 3) % 4];
                r = c[0], g = c[1], b = c[2];
            } else {
                r = (255 * x) / (width - 1), g = (255 * y) / (height - 1), b = (255 * (x + y)) / (width + height - 2);
            }
            switch (bpp) {
            case 1:
                // Bits are ORed in, so the row has to start at zero. The leftmost pixel takes the
                // top bit: x = 9 lands in byte 1, bit 6.
                row[x >> 3] |= std::uint8_t(index << (7 - (x & 7)));
                break;
            case 4:
                row[x >> 1] |= std::uint8_t(index << ((x & 1) ? 0 : 4));
                break;
            case 8:
                row[x] = std::uint8_t(index);
                break;
            case 16: {
                const std::uint16_t v = Pack16(r >> 3, is565 ? g >> 2 : g >> 3, b >> 3, is565);
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            default: {
                std::uint8_t* p = row + x * (bpp / 8);
                p[0] = std::uint8_t(b);
                p[1] = std::uint8_t(g);
                p[2] = std::uint8_t(r);
                // Alpha changes by column, from 40 to 236 over 29 columns, and so is not opaque;
                // the tests can then tell that the colours survive while alpha is dropped.
                if (bpp == 32)
                    p[3] = std::uint8_t(40 + 7 * x);
                break;
            }
            }
        }
    }
    return bmp;
}

// Forcing alpha to 255 makes a source pixel comparable with QImage::pixel, whatever alpha the
// source bitmap carried.
QRgb PixelOf(const gfx::Bitmap& bmp, int x, int y)
{
    return test::SourcePixel(bmp, x, y) | 0xFF000000u; // GIFs come back opaque
}

// Reads the raw index with the same packing Make writes, which lets a 1- or 4-bit source be
// compared with the decoder's 8-bit result. Depths above 8 have no index and must not be passed.
int IndexOf(const gfx::Bitmap& bmp, int x, int y)
{
    const std::uint8_t* row = bmp.Row(y);
    switch (bmp.BitsPerPixel()) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default:
        return row[x];
    }
}

// Entries in the file's global colour table, from the logical screen descriptor.
int GlobalTableSize(const QByteArray& gif)
{
    // Byte 10 follows the 6-byte signature and the 16-bit width and height, so the file must hold
    // at least 11 bytes.
    const auto packed = std::uint8_t(gif.at(10));
    // The top bit says a table is present and the low three bits hold its size exponent less one:
    // 7 gives 2 << 7 = 256 entries, 0 gives 2.
    return (packed & 0x80) ? 2 << (packed & 7) : 0;
}

} // namespace

// Lets a Content value travel through a test data column; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Content)

class GifEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test and takes its rows from the slot of the same name
    // ending in _data.
    void indexedExact_data();
    void indexedExact();
    void reducedColours_data();
    void reducedColours();
    void sinkRefuses_data();
    void sinkRefuses();
    void refusesTooWide();
};

void GifEncoderTest::indexedExact_data()
{
    QTest::addColumn<int>("bpp");
    QTest::newRow("1-bit") << 1;
    QTest::newRow("4-bit") << 4;
    QTest::newRow("8-bit") << 8;
}

// The indices and the table go into the file as they are; the table keeps its 2^bpp entries.
void GifEncoderTest::indexedExact()
{
    QFETCH(int, bpp);
    const auto bmp = Make(bpp, false, Content::Pattern);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeGif(*bmp, false, {}, sink);
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(GlobalTableSize(sink.bytes), 1 << bpp);

    codecs::MemorySource source(sink.bytes.constData(), std::size_t(sink.bytes.size()));
    codecs::DecodedImage ours;
    const codecs::Status d = codecs::DecodeGif(source, ours);
    QVERIFY2(d.ok(), d.Message().c_str());
    QCOMPARE(ours.bitmap->Width(), kWidth);
    QCOMPARE(ours.bitmap->Height(), kHeight);
    // The decoder yields 8 bits per pixel even for a 1-bit source, so the rows cannot be compared
    // byte by byte.
    QCOMPARE(ours.bitmap->BitsPerPixel(), 8);
    for (int i = 0; i < bmp->ColorCount(); ++i)
        QCOMPARE(ours.bitmap->ColorTable()[i], bmp->ColorTable()[i]);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            QCOMPARE(IndexOf(*ours.bitmap, x, y), IndexOf(*bmp, x, y));

    const QImage qt = QImage::fromData(sink.bytes, "GIF");
    QCOMPARE(qt.size(), QSize(kWidth, kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            QCOMPARE(qt.pixel(x, y), PixelOf(*bmp, x, y));
}

void GifEncoderTest::reducedColours_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<Content>("content");
    // 0: exact; else the mean error allowed, dithering adding a few levels of noise to each pixel
    QTest::addColumn<double>("meanTolerance");
    QTest::newRow("16-bit 5-6-5, four colours") << 16 << true << false << Content::FourColours << 0.0;
    QTest::newRow("16-bit 5-5-5, four colours") << 16 << false << false << Content::FourColours << 0.0;
    QTest::newRow("24-bit, four colours") << 24 << false << false << Content::FourColours << 0.0;
    QTest::newRow("32-bit, four colours") << 32 << false << false << Content::FourColours << 0.0;
    QTest::newRow("32-bit with alpha, four colours") << 32 << false << true << Content::FourColours << 0.0;
    QTest::newRow("16-bit gradient") << 16 << true << false << Content::Gradient << 6.0;
    QTest::newRow("24-bit gradient") << 24 << false << false << Content::Gradient << 6.0;
    QTest::newRow("32-bit with alpha gradient") << 32 << false << true << Content::Gradient << 6.0;
}

// Reduced to at most 256 colours: a few colours survive exactly, a gradient
// comes back within the dithering; alpha is dropped.
void GifEncoderTest::reducedColours()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(Content, content);
    QFETCH(double, meanTolerance);
    // At 29 by 11 a gradient has just 319 pixels, hardly more than a full table; 97 by 61 gives
    // 5917 and puts the reduction to work.
    const int width = content == Content::Gradient ? 97 : kWidth;
    const int height = content == Content::Gradient ? 61 : kHeight;
    const auto bmp = Make(bpp, is565, content, width, height);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeGif(*bmp, alpha, {}, sink);
    QVERIFY2(s.ok(), s.Message().c_str());
    const int tableSize = GlobalTableSize(sink.bytes);
    QVERIFY(tableSize >= 2 && tableSize <= 256);
    if (content == Content::FourColours)
        QCOMPARE(tableSize, 4);

    codecs::MemorySource source(sink.bytes.constData(), std::size_t(sink.bytes.size()));
    codecs::DecodedImage ours;
    const codecs::Status d = codecs::DecodeGif(source, ours);
    QVERIFY2(d.ok(), d.Message().c_str());
    QCOMPARE(ours.bitmap->Width(), width);
    QCOMPARE(ours.bitmap->Height(), height);
    QVERIFY(!ours.hasAlpha);
    const QImage qt = QImage::fromData(sink.bytes, "GIF");
    QCOMPARE(qt.size(), QSize(width, height));
    QVERIFY(!qt.hasAlphaChannel());

    const test::PixelError e = Compare(*bmp, [&](int x, int y) { return PixelOf(*ours.bitmap, x, y); });
    const test::PixelError q = Compare(*bmp, [&](int x, int y) { return qt.pixel(x, y); });
    const QString report = QString("ours: mean %1, largest %2; Qt: mean %3, largest %4")
                               .arg(e.mean, 0, 'f', 2).arg(e.largest).arg(q.mean, 0, 'f', 2).arg(q.largest);
    if (meanTolerance == 0) {
        QVERIFY2(e.largest == 0 && q.largest == 0, qPrintable(report));
    } else {
        QVERIFY2(e.mean < meanTolerance && q.mean < meanTolerance, qPrintable(report));
        // A mean can hide a few badly wrong pixels, so the worst single error is bounded as well.
        QVERIFY2(e.largest <= 32 && q.largest <= 32, qPrintable(report));
    }
}

void GifEncoderTest::sinkRefuses_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<double>("share"); // where the sink fills up, as a share of the whole file
    QTest::addColumn<int>("room");     // or, when the share is negative, at this byte
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        const QByteArray depth = QByteArray::number(bpp) + "-bit";
        QTest::newRow(depth + " at once") << bpp << -1.0 << 0;
        QTest::newRow(depth + " after 40 bytes") << bpp << -1.0 << 40;
        QTest::newRow(depth + " half-way") << bpp << 0.5 << 0;
        // The trailer, which giflib writes without reporting a failure.
        QTest::newRow(depth + " at the last byte") << bpp << 1.0 << 0;
    }
}

void GifEncoderTest::sinkRefuses()
{
    QFETCH(int, bpp);
    QFETCH(double, share);
    QFETCH(int, room);
    // Big enough that every depth's file is well over 40 bytes.
    const auto bmp = Make(bpp, false, bpp <= 8 ? Content::Pattern : Content::Gradient, 61, 37);
    std::size_t limit = std::size_t(room);
    // The file is first encoded in full to learn its length, which relies on both runs producing
    // the same bytes. For a 2000-byte file a share of 0.5 gives a limit of 999, and 1.0 gives
    // 1999, one byte short.
    if (share > 0) {
        MemorySink whole;
        QVERIFY(codecs::EncodeGif(*bmp, false, {}, whole).ok());
        limit = std::size_t(double(whole.bytes.size()) * share) - 1;
    }
    FullSink sink(limit);
    const codecs::Status s = codecs::EncodeGif(*bmp, false, {}, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(QString::fromStdString(s.format()), QString("GIF"));
    QCOMPARE(s.Message(), "GIF: " + s.reason());
}

// Screen sizes are 16-bit fields.
void GifEncoderTest::refusesTooWide()
{
    // 70000 is above 65535, the most a 16-bit field holds; a height of 1 keeps the bitmap small.
    const auto bmp = gfx::Bitmap::Create(70000, 1, 8);
    QVERIFY(bmp);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeGif(*bmp, false, {}, sink);
    QCOMPARE(s.code(), StatusCode::TooLarge);
    QCOMPARE(QString::fromStdString(s.format()), QString("GIF"));
    // The size has to be checked before the header goes out, so a refused bitmap leaves no bytes
    // behind.
    QVERIFY(sink.bytes.isEmpty());
}

// No GUI application is needed, as QImage works without one. The moc include below must stay
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(GifEncoderTest)
#include "gif_encoder_test.moc"
