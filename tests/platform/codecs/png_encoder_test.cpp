/*
 * Encodes bitmaps to PNG in memory and checks the bytes in three ways: decoded by DecodePng,
 * decoded by Qt, and walked chunk by chunk for the header and palette fields. The two round-trip
 * tests run over one shared table of bitmaps, to which large noise images are added, and take
 * bitmap and file for the current row from EncodeCurrentRow. The last test hands the encoder a
 * sink that stops taking bytes and expects a WriteFailed status that names the format.
 */
#include "EncoderSupport.h"
#include "RoundTripFixtures.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QImage>
#include <QTest>

using codecs::StatusCode;

using test::Expected;
using test::FullSink;
using test::Hex;
using test::MakeBitmap;
using test::MemorySink;

namespace {

// PNG stores its integers with the high byte first, so the bytes 00 00 01 2D give 301. Reading
// through uint8_t keeps bytes above 0x7F from turning negative before the shift. The caller must
// make sure that four bytes are there, as nothing is checked here.
std::uint32_t Be32(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The type is the four letters, the data is the payload alone: length and checksum are left out.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// The chunk list, walked here so that no decoder's leniency hides a wrong field.
QList<Chunk> Chunks(const QByteArray& file)
{
    QList<Chunk> chunks;
    // Eight signature bytes come first. A chunk is length (4), type (4), data and checksum (4), so
    // 12 bytes besides its data: with 13 bytes of IHDR data the next chunk starts at 8 + 12 + 13 =
    // 33. The checksum is stepped over, not verified.
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const qsizetype length = qsizetype(Be32(file, at));
        chunks.append({file.mid(at + 4, 4), file.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// Larger than libpng's 8 KiB buffer, so the data spans several IDAT chunks.
void AddNoiseRows()
{
    // The values follow the columns that AddRoundTripTable declares, so that call must come first.
    // At one byte per pixel the image already has 301 * 203 = 61103 bytes, and noise hardly
    // compresses.
    QTest::newRow("8-bit noise 301x203") << 8 << false << false << 301 << 203 << true;
    QTest::newRow("16-bit 5-6-5 noise 301x203") << 16 << true << false << 301 << 203 << true;
    QTest::newRow("24-bit noise 301x203") << 24 << false << false << 301 << 203 << true;
    QTest::newRow("32-bit with alpha noise 301x203") << 32 << false << true << 301 << 203 << true;
}

QByteArray Encode(const gfx::Bitmap& bmp, bool alpha)
{
    return test::EncodeWith(codecs::EncodePng, bmp, alpha);
}

} // namespace

class PngEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesBackThroughOurDecoder_data() { test::AddRoundTripTable(); AddNoiseRows(); }
    void decodesBackThroughOurDecoder();
    void decodesBackThroughQt_data() { test::AddRoundTripTable(); AddNoiseRows(); }
    void decodesBackThroughQt();
    void headerDescribesTheDepth_data();
    void headerDescribesTheDepth();
    void refusedWriteFails_data();
    void refusedWriteFails();
};

void PngEncoderTest::decodesBackThroughOurDecoder()
{
    const auto [bpp, is565, alpha, width, height, bmp, file] = test::EncodeCurrentRow(codecs::EncodePng);
    QVERIFY(bmp);
    QVERIFY(!file.isEmpty());

    codecs::MemorySource src(file.constData(), std::size_t(file.size()));
    codecs::DecodedImage back;
    const codecs::Status s = codecs::DecodePng(src, back);
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(back.bitmap);
    const gfx::Bitmap& got = *back.bitmap;
    QCOMPARE(got.Width(), width);
    QCOMPARE(got.Height(), height);
    // The alpha mark counts only at 32 bits. A 24-bit bitmap marked with alpha has no byte to hold
    // it and must come back opaque.
    const bool rgba = alpha && bpp == 32;
    // Indexed keeps its depth; 16-bit and opaque 32-bit come back as 24-bit colour.
    QCOMPARE(got.BitsPerPixel(), bpp <= 8 ? bpp : rgba ? 32 : 24);
    QCOMPARE(back.hasAlpha, rgba);
    for (int i = 0; i < bmp->ColorCount(); ++i)
        QVERIFY2(got.ColorTable()[i] == bmp->ColorTable()[i], qPrintable(QString("entry %1").arg(i)));
    if (bpp <= 8) {
        // Only the bytes that hold pixels are compared, not the padding of the row: 17 pixels of 1
        // bit take (17 + 7) / 8 = 3 bytes.
        const std::size_t rowBytes = (std::size_t(width) * unsigned(bpp) + 7) / 8;
        for (int y = 0; y < height; ++y)
            QVERIFY2(std::equal(bmp->Row(y), bmp->Row(y) + rowBytes, got.Row(y)), qPrintable(QString("row %1").arg(y)));
    }
    // Each side is read under its own alpha flag, since the decoded bitmap may have another depth
    // than the source.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(Hex(Expected(got, rgba, x, y)), Hex(Expected(*bmp, alpha, x, y)));
}

void PngEncoderTest::decodesBackThroughQt()
{
    const auto [bpp, is565, alpha, width, height, bmp, file] = test::EncodeCurrentRow(codecs::EncodePng);
    QVERIFY(bmp);
    QVERIFY(!file.isEmpty());

    const QImage img = QImage::fromData(file, "PNG");
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(width, height));
    QCOMPARE(img.hasAlphaChannel(), alpha && bpp == 32);
    if (bpp <= 8) {
        // qRgb sets alpha to 255, so this also demands that Qt found an opaque palette.
        QList<QRgb> want;
        for (int i = 0; i < bmp->ColorCount(); ++i) {
            const gfx::RGBQuad c = bmp->ColorTable()[i];
            want.append(qRgb(c.red, c.green, c.blue));
        }
        QList<QRgb> got = img.colorTable();
        // Qt's 1-bit images may swap the two entries, and the bits with them.
        if (bpp == 1 && got != want && got.size() == 2)
            std::swap(got[0], got[1]);
        QCOMPARE(got, want);
    }
    // pixel() looks the index up in the image's own table, so a swapped 1-bit palette passes only
    // if the bits were swapped too.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb want = Expected(*bmp, alpha, x, y);
            QVERIFY2(img.pixel(x, y) == want, qPrintable(QString("pixel %1,%2: %3 for %4").arg(x).arg(y)
                                                             .arg(Hex(img.pixel(x, y)), Hex(want))));
        }
    }
}

void PngEncoderTest::headerDescribesTheDepth_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<bool>("alpha");
    // Bits per sample, not per pixel: 24-bit colour is three samples of 8, and the 16-bit formats
    // are widened to the same.
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("colorType"); // 3 palette, 2 RGB, 6 RGBA
    QTest::newRow("1-bit") << 1 << false << false << 1 << 3;
    QTest::newRow("4-bit") << 4 << false << false << 4 << 3;
    QTest::newRow("8-bit") << 8 << false << false << 8 << 3;
    QTest::newRow("16-bit 5-5-5") << 16 << false << false << 8 << 2;
    QTest::newRow("16-bit 5-6-5") << 16 << true << false << 8 << 2;
    QTest::newRow("24-bit") << 24 << false << false << 8 << 2;
    QTest::newRow("24-bit with the alpha mark") << 24 << false << true << 8 << 2;
    QTest::newRow("32-bit") << 32 << false << false << 8 << 2;
    QTest::newRow("32-bit with alpha") << 32 << false << true << 8 << 6;
}

void PngEncoderTest::headerDescribesTheDepth()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, depth);
    QFETCH(int, colorType);
    // Width and height differ, so exchanged fields would show, and 17 pixels end a 1-bit or 4-bit
    // row in the middle of a byte.
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, 17, 2);
    const QByteArray file = Encode(*bmp, alpha);
    QVERIFY(file.startsWith("\x89PNG\r\n\x1a\n"));

    const QList<Chunk> chunks = Chunks(file);
    // The least a file can have is IHDR, one IDAT and IEND; palette files add PLTE.
    QVERIFY(chunks.size() >= 3);
    QCOMPARE(chunks.first().type, QByteArray("IHDR"));
    const QByteArray& ihdr = chunks.first().data;
    // Width and height take bytes 0 to 7, then follow depth (8), colour type (9), compression,
    // filter and interlace (12).
    QCOMPARE(ihdr.size(), 13);
    QCOMPARE(Be32(ihdr, 0), 17u);
    QCOMPARE(Be32(ihdr, 4), 2u);
    QCOMPARE(int(std::uint8_t(ihdr[8])), depth);
    QCOMPARE(int(std::uint8_t(ihdr[9])), colorType);
    QCOMPARE(int(ihdr[12]), 0); // not interlaced
    // Reaching IEND also shows that the length fields lead correctly from chunk to chunk.
    QCOMPARE(chunks.last().type, QByteArray("IEND"));

    QByteArray plte;
    for (const Chunk& c : chunks) {
        QVERIFY2(c.type != "tRNS", "no transparency chunk");
        if (c.type == "PLTE")
            plte = c.data;
    }
    // Three bytes per entry, red first. Without a colour table this stays empty, and then the file
    // must have no palette either.
    QByteArray want;
    for (int i = 0; i < bmp->ColorCount(); ++i) {
        const gfx::RGBQuad c = bmp->ColorTable()[i];
        want.append(char(c.red)).append(char(c.green)).append(char(c.blue));
    }
    QCOMPARE(plte, want);
}

void PngEncoderTest::refusedWriteFails_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    // Signature and IHDR take 8 + 25 = 33 bytes, so a sink of 40 refuses inside the chunk after
    // the header.
    QTest::addColumn<int>("room"); // bytes the sink takes; -1: half the file
    QTest::newRow("24-bit refused at once") << 24 << false << 0;
    QTest::newRow("24-bit refused at 40 bytes") << 24 << false << 40;
    QTest::newRow("8-bit refused at 40 bytes") << 8 << false << 40;
    QTest::newRow("16-bit refused at 40 bytes") << 16 << false << 40;
    QTest::newRow("32-bit with alpha refused at 40 bytes") << 32 << true << 40;
    // Refused while the rows are compressed: libpng's jump leaves in mid-image.
    QTest::newRow("24-bit refused in the pixels") << 24 << false << -1;
    QTest::newRow("16-bit refused in the pixels") << 16 << false << -1;
}

void PngEncoderTest::refusedWriteFails()
{
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(int, room);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, false, alpha, 301, 203, true);
    std::size_t take = std::size_t(room);
    // A negative room cast to size_t would be a huge limit, so it is replaced before the sink is
    // made. With more than 24576 bytes in the file, half of it lies past the first 8 KiB of
    // compressed data.
    if (room < 0) {
        const QByteArray whole = Encode(*bmp, alpha);
        QVERIFY(whole.size() > 3 * 8192);
        take = std::size_t(whole.size() / 2);
    }
    FullSink sink(take);
    const codecs::Status s = codecs::EncodePng(*bmp, alpha, {}, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(s.format(), std::string("PNG"));
    QCOMPARE(s.reason(), std::string("cannot write the file"));
    QCOMPARE(s.Message(), "PNG: " + s.reason());
}

QTEST_GUILESS_MAIN(PngEncoderTest)
#include "png_encoder_test.moc"
