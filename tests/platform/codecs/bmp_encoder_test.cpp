/*
 * Checks the BMP encoder from three sides: its output must decode to the same picture in our
 * decoder and in Qt, its header must hold the right numbers at the right offsets, and its writes
 * must go out row by row and end in a failure status when the sink refuses one. Bitmaps with known
 * pixels come from MakeBitmap, go through EncodeBmp into a sink, and are compared with what was
 * written or read back. A test function with a _data partner runs once for each row the partner
 * adds, fetching the columns by name and type.
 */
#include "EncoderSupport.h"
#include "RoundTripFixtures.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <vector>

using codecs::StatusCode;

using test::Expected;
using test::FullSink;
using test::Hex;
using test::MakeBitmap;
using test::MemorySink;

namespace {

// Joins two bytes, low byte first, whatever the host's byte order: 0x42 0x4D gives 0x4D42. Reading
// through uint8_t keeps bytes of 0x80 and up from being sign-extended. There is no bounds check,
// so the caller must know that at + 2 lies within b.
std::uint32_t Le16(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData() + at);
    return std::uint32_t(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const QByteArray& b, qsizetype at)
{
    // The high half is unsigned and 32 bits wide, so even the alpha mask 0xFF000000 shifts into
    // place without overflow.
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// Qt widens 5- and 6-bit channels by shifting, where we repeat the top bits;
// both carry the stored fields exactly.
QRgb Shifted16(const gfx::Bitmap& bmp, int x, int y)
{
    const std::uint8_t* p = bmp.Row(y) + 2 * x;
    const unsigned v = unsigned(p[0] | (p[1] << 8));
    // Full 5-bit red, 31, becomes 248 and full 6-bit green, 63, becomes 252, where repeating the
    // top bits gives 255. That is why the Qt test cannot use Expected at 16 bits.
    if (bmp.Is565())
        return qRgb(int((v >> 11) & 31) << 3, int((v >> 5) & 63) << 2, int(v & 31) << 3);
    return qRgb(int((v >> 10) & 31) << 3, int((v >> 5) & 31) << 3, int(v & 31) << 3);
}

QByteArray Encode(const gfx::Bitmap& bmp, bool alpha)
{
    return test::EncodeWith(codecs::EncodeBmp, bmp, alpha);
}

} // namespace

class BmpEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesBackThroughOurDecoder_data() { test::AddRoundTripTable(); }
    void decodesBackThroughOurDecoder();
    void decodesBackThroughQt_data() { test::AddRoundTripTable(); }
    void decodesBackThroughQt();
    void headerDescribesTheDepth_data();
    void headerDescribesTheDepth();
    void writesRowByRow();
    void refusedWriteFails_data();
    void refusedWriteFails();
};

void BmpEncoderTest::decodesBackThroughOurDecoder()
{
    // EncodeCurrentRow fetches the columns itself, so it works only inside a data-driven test. A
    // null bmp leaves the file empty too, so the bitmap is checked first to tell the two failures
    // apart.
    const auto [bpp, is565, alpha, width, height, bmp, file] = test::EncodeCurrentRow(codecs::EncodeBmp);
    QVERIFY(bmp);
    QVERIFY(!file.isEmpty());

    codecs::MemorySource src(file.constData(), std::size_t(file.size()));
    codecs::DecodedImage back;
    const codecs::Status s = codecs::DecodeBmp(src, back);
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(back.bitmap);
    const gfx::Bitmap& got = *back.bitmap;
    QCOMPARE(got.Width(), width);
    QCOMPARE(got.Height(), height);
    QCOMPARE(got.BitsPerPixel(), bpp);
    // Alpha counts only at 32 bits: the 24-bit row with the alpha mark must come back without it.
    QCOMPARE(back.hasAlpha, alpha && bpp == 32);
    QCOMPARE(got.Is565(), is565);
    for (int i = 0; i < bmp->ColorCount(); ++i)
        QVERIFY2(got.ColorTable()[i] == bmp->ColorTable()[i], qPrintable(QString("entry %1").arg(i)));

    // The stored bytes themselves survive, as well as the colours they stand for.
    const std::size_t rowBytes = (std::size_t(width) * unsigned(bpp) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        // Only the bytes that hold pixels are compared, not the padding after them: 17 pixels at 4
        // bits give (68 + 7) / 8 = 9 bytes. At 32 bits without alpha this takes in the junk fourth
        // byte, which the colour check below overrides with 0xFF.
        QVERIFY2(std::equal(bmp->Row(y), bmp->Row(y) + rowBytes, got.Row(y)), qPrintable(QString("row %1").arg(y)));
        for (int x = 0; x < width; ++x)
            QCOMPARE(Hex(Expected(got, back.hasAlpha, x, y)), Hex(Expected(*bmp, alpha, x, y)));
    }
}

void BmpEncoderTest::decodesBackThroughQt()
{
    const auto [bpp, is565, alpha, width, height, bmp, file] = test::EncodeCurrentRow(codecs::EncodeBmp);
    QVERIFY(bmp);
    QVERIFY(!file.isEmpty());

    const QImage img = QImage::fromData(file, "BMP");
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(width, height));
    QCOMPARE(img.hasAlphaChannel(), alpha && bpp == 32);
    if (bpp <= 8) {
        QCOMPARE(img.colorCount(), bmp->ColorCount());
        QList<QRgb> want;
        for (int i = 0; i < bmp->ColorCount(); ++i) {
            const gfx::RGBQuad c = bmp->ColorTable()[i];
            want.append(qRgb(c.red, c.green, c.blue));
        }
        // A copy, so the swap below leaves the image alone. The pixel check needs no such swap,
        // because pixel() looks colours up in the image's own table.
        QList<QRgb> got = img.colorTable();
        // Qt's 1-bit images may swap the two entries, and the bits with them.
        if (bpp == 1 && got != want)
            std::swap(got[0], got[1]);
        QCOMPARE(got, want);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb want = bpp == 16 ? Shifted16(*bmp, x, y) : Expected(*bmp, alpha, x, y);
            QVERIFY2(img.pixel(x, y) == want, qPrintable(QString("pixel %1,%2: %3 for %4").arg(x).arg(y)
                                                             .arg(Hex(img.pixel(x, y)), Hex(want))));
        }
    }
}

void BmpEncoderTest::headerDescribesTheDepth_data()
{
    test::AddDepthColumns();
    QTest::addColumn<int>("headerSize");
    QTest::addColumn<int>("compression");
    QTest::addColumn<QList<quint32>>("masks"); // red, green, blue[, alpha]
    const QList<quint32> none;
    QTest::newRow("1-bit") << 1 << false << false << 5 << 3 << 40 << 0 << none;
    QTest::newRow("4-bit") << 4 << false << false << 5 << 3 << 40 << 0 << none;
    QTest::newRow("8-bit") << 8 << false << false << 17 << 2 << 40 << 0 << none;
    // Both 16-bit layouts must carry their masks under compression 3, 5-5-5 included. The alpha
    // row alone expects the 108-byte header, which holds a fourth mask.
    QTest::newRow("16-bit 5-5-5") << 16 << false << false << 5 << 3 << 40 << 3
                                  << QList<quint32>{0x7C00, 0x03E0, 0x001F};
    QTest::newRow("16-bit 5-6-5") << 16 << true << false << 5 << 3 << 40 << 3
                                  << QList<quint32>{0xF800, 0x07E0, 0x001F};
    QTest::newRow("24-bit") << 24 << false << false << 5 << 3 << 40 << 0 << none;
    QTest::newRow("32-bit") << 32 << false << false << 5 << 3 << 40 << 0 << none;
    QTest::newRow("32-bit with alpha") << 32 << false << true << 5 << 3 << 108 << 3
                                       << QList<quint32>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
}

// Read field by field here, so that the decoder's leniency cannot hide a wrong one.
void BmpEncoderTest::headerDescribesTheDepth()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, headerSize);
    QFETCH(int, compression);
    QFETCH(QList<quint32>, masks);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, width, height);
    const QByteArray file = Encode(*bmp, alpha);
    // 14 + 40 bytes, so that the fixed fields read below, the last of them at offset 46, lie
    // inside the array.
    QVERIFY(file.size() > 54);

    QCOMPARE(file.left(2), QByteArray("BM"));
    QCOMPARE(Le32(file, 2), std::uint32_t(file.size()));
    QCOMPARE(Le32(file, 6), 0u);
    QCOMPARE(Le32(file, 14), std::uint32_t(headerSize));
    QCOMPARE(Le32(file, 18), std::uint32_t(width));
    QCOMPARE(Le32(file, 22), std::uint32_t(height)); // positive: bottom-up
    QCOMPARE(Le16(file, 26), 1u);
    QCOMPARE(Le16(file, 28), std::uint32_t(bpp));
    QCOMPARE(Le32(file, 30), std::uint32_t(compression));
    // Whole stored rows count here, padding included, hence the stride and not the width.
    const std::uint32_t imageBytes = std::uint32_t(bmp->Stride()) * std::uint32_t(height);
    QCOMPARE(Le32(file, 34), imageBytes);
    const int colors = bmp->ColorCount();
    QCOMPARE(Le32(file, 46), std::uint32_t(colors));

    // Right after a 40-byte header, or at the same place inside a V4 one.
    const qsizetype maskAt = 14 + 40;
    for (qsizetype i = 0; i < masks.size(); ++i)
        QCOMPARE(Le32(file, maskAt + 4 * i), masks[i]);
    // Masks push the table and pixels back only when they follow the header: at 16 bits the table
    // offset is 14 + 40 + 12 = 66, while the 108-byte header already contains its masks and gives
    // 14 + 108 = 122.
    const qsizetype afterMasks = headerSize == 40 ? 4 * masks.size() : 0;
    const qsizetype tableAt = 14 + headerSize + afterMasks;
    for (int i = 0; i < colors; ++i) {
        const gfx::RGBQuad c = bmp->ColorTable()[i];
        const char entry[4] = {char(c.blue), char(c.green), char(c.red), 0};
        QCOMPARE(file.mid(tableAt + 4 * i, 4), QByteArray(entry, 4));
    }
    // Without a colour table this equals tableAt. Together the two checks below rule out a gap
    // before the pixels and stray bytes after them.
    const std::uint32_t pixelOffset = std::uint32_t(tableAt + 4 * colors);
    QCOMPARE(Le32(file, 10), pixelOffset);
    QCOMPARE(std::uint32_t(file.size()), pixelOffset + imageBytes);
}

// The header in one write, then one stored row per write: nothing image-sized in between.
void BmpEncoderTest::writesRowByRow()
{
    const gfx::BitmapHandle bmp = MakeBitmap(24, false, false, 17, 9);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeBmp(*bmp, false, {}, sink);
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(sink.writes.size(), std::size_t(1 + bmp->Height()));
    QCOMPARE(sink.writes[0], std::size_t(54));
    for (std::size_t i = 1; i < sink.writes.size(); ++i)
        QCOMPARE(sink.writes[i], bmp->Stride());
    // The file's pixel data is the bitmap's bottom-up store, byte for byte.
    QCOMPARE(sink.bytes.mid(54), QByteArray(reinterpret_cast<const char*>(bmp->Data()), qsizetype(bmp->ByteSize())));
}

void BmpEncoderTest::refusedWriteFails_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("room"); // bytes the sink takes; -1: the header and one row
    QTest::newRow("24-bit refused at once") << 24 << false << 0;
    // FullSink refuses a write as a whole when it exceeds the room left, so 40 bytes cannot take
    // the 54-byte header that goes out in one write, and the failure comes before any pixels.
    QTest::newRow("24-bit refused at 40 bytes") << 24 << false << 40;
    QTest::newRow("8-bit refused at 40 bytes") << 8 << false << 40;
    QTest::newRow("32-bit with alpha refused at 40 bytes") << 32 << true << 40;
    QTest::newRow("24-bit refused in the pixels") << 24 << false << -1;
}

void BmpEncoderTest::refusedWriteFails()
{
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(int, room);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, false, alpha, 17, 3);
    // With -1 the header and the first row fit and the second of the three rows is refused, so the
    // error has to come back out of the row loop. The 54 holds because that case is 24-bit, with
    // neither masks nor a colour table.
    FullSink sink(room >= 0 ? std::size_t(room) : 54 + bmp->Stride());
    const codecs::Status s = codecs::EncodeBmp(*bmp, alpha, {}, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(s.format(), std::string("BMP"));
    QVERIFY(!s.reason().empty());
    QCOMPARE(s.Message(), "BMP: " + s.reason());
}

// QImage needs no QGuiApplication, so the test can run without a display.
QTEST_GUILESS_MAIN(BmpEncoderTest)
#include "bmp_encoder_test.moc"
