#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <vector>

using codecs::StatusCode;

using test::FullSink;
using test::MemorySink;

namespace {

std::uint32_t Le16(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData() + at);
    return std::uint32_t(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const QByteArray& b, qsizetype at)
{
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// Every held depth, with distinct known pixels: indices that run through the
// table, channels that differ from pixel to pixel, and at 32 bits a fourth
// byte that is alpha when `alpha` and junk otherwise.
gfx::BitmapHandle MakeBitmap(int bpp, bool is565, bool alpha, int width, int height)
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
                row[x] = std::uint8_t(11 * n + 3);
                break;
            case 16: {
                const unsigned r = (3 * x + 7 * y) & 31, b = (5 * x + 2 * y + 31) & 31;
                const unsigned v = is565 ? r << 11 | ((9 * x + 13 * y) & 63) << 5 | b
                                         : r << 10 | ((9 * x + 13 * y) & 31) << 5 | b;
                row[2 * x] = std::uint8_t(v);
                row[2 * x + 1] = std::uint8_t(v >> 8);
                break;
            }
            case 24:
                row[3 * x] = std::uint8_t(15 * x + 3 * y);
                row[3 * x + 1] = std::uint8_t(200 - 9 * n);
                row[3 * x + 2] = std::uint8_t(60 * y + 7 * x);
                break;
            case 32:
                row[4 * x] = std::uint8_t(15 * x + 3 * y);
                row[4 * x + 1] = std::uint8_t(200 - 9 * n);
                row[4 * x + 2] = std::uint8_t(60 * y + 7 * x);
                // Alpha from 255 down through 0; junk that must be ignored otherwise.
                row[4 * x + 3] = std::uint8_t(alpha ? 255 - 17 * (n % 16) : 0x5A + n);
                break;
            }
        }
    }
    return bmp;
}

// What every reader must see at (x, y): straight ARGB, opaque without alpha.
QRgb Expected(const gfx::Bitmap& bmp, bool alpha, int x, int y)
{
    std::uint32_t px = 0;
    gfx::ReadRowBgra(bmp, y, x, x + 1, &px);
    return alpha && bmp.BitsPerPixel() == 32 ? px : px | 0xFF000000u;
}

// Qt widens 5- and 6-bit channels by shifting, where we repeat the top bits;
// both carry the stored fields exactly.
QRgb Shifted16(const gfx::Bitmap& bmp, int x, int y)
{
    const std::uint8_t* p = bmp.Row(y) + 2 * x;
    const unsigned v = unsigned(p[0] | (p[1] << 8));
    if (bmp.Is565())
        return qRgb(int((v >> 11) & 31) << 3, int((v >> 5) & 63) << 2, int(v & 31) << 3);
    return qRgb(int((v >> 10) & 31) << 3, int((v >> 5) & 31) << 3, int(v & 31) << 3);
}

QString Hex(QRgb v)
{
    return QString("%1").arg(v, 8, 16, QChar('0'));
}

void AddDepthColumns()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
}

// Each held depth at two odd widths, so rows end inside a byte and need padding.
void AddDepthRows()
{
    for (const test::HeldDepth& d : test::kHeldDepths) {
        for (QSize size : {QSize(5, 3), QSize(17, 2)}) {
            const QByteArray tag = QByteArray(d.name) + " " + QByteArray::number(size.width()) + "x" +
                                   QByteArray::number(size.height());
            QTest::newRow(tag.constData()) << d.bpp << d.is565 << d.alpha << size.width() << size.height();
        }
    }
    // Alpha asked for on a depth that has none changes nothing.
    QTest::newRow("24-bit with the alpha mark") << 24 << false << true << 5 << 3;
}

QByteArray Encode(const gfx::Bitmap& bmp, bool alpha)
{
    MemorySink sink;
    const codecs::Status s = codecs::EncodeBmp(bmp, alpha, sink);
    if (!s.ok())
        qWarning("%s", s.Message().c_str());
    return s.ok() ? sink.bytes : QByteArray();
}

} // namespace

class BmpEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesBackThroughOurDecoder_data() { AddDepthColumns(); AddDepthRows(); }
    void decodesBackThroughOurDecoder();
    void decodesBackThroughQt_data() { AddDepthColumns(); AddDepthRows(); }
    void decodesBackThroughQt();
    void headerDescribesTheDepth_data();
    void headerDescribesTheDepth();
    void writesRowByRow();
    void refusedWriteFails_data();
    void refusedWriteFails();
};

void BmpEncoderTest::decodesBackThroughOurDecoder()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, width, height);
    QVERIFY(bmp);
    const QByteArray file = Encode(*bmp, alpha);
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
    QCOMPARE(back.hasAlpha, alpha && bpp == 32);
    QCOMPARE(got.Is565(), is565);
    for (int i = 0; i < bmp->ColorCount(); ++i)
        QVERIFY2(got.ColorTable()[i] == bmp->ColorTable()[i], qPrintable(QString("entry %1").arg(i)));

    // The stored bytes themselves survive, as well as the colours they stand for.
    const std::size_t rowBytes = (std::size_t(width) * unsigned(bpp) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        QVERIFY2(std::equal(bmp->Row(y), bmp->Row(y) + rowBytes, got.Row(y)), qPrintable(QString("row %1").arg(y)));
        for (int x = 0; x < width; ++x)
            QCOMPARE(Hex(Expected(got, back.hasAlpha, x, y)), Hex(Expected(*bmp, alpha, x, y)));
    }
}

void BmpEncoderTest::decodesBackThroughQt()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, width, height);
    QVERIFY(bmp);
    const QByteArray file = Encode(*bmp, alpha);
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
    AddDepthColumns();
    QTest::addColumn<int>("headerSize");
    QTest::addColumn<int>("compression");
    QTest::addColumn<QList<quint32>>("masks"); // red, green, blue[, alpha]
    const QList<quint32> none;
    QTest::newRow("1-bit") << 1 << false << false << 5 << 3 << 40 << 0 << none;
    QTest::newRow("4-bit") << 4 << false << false << 5 << 3 << 40 << 0 << none;
    QTest::newRow("8-bit") << 8 << false << false << 17 << 2 << 40 << 0 << none;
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
    const std::uint32_t imageBytes = std::uint32_t(bmp->Stride()) * std::uint32_t(height);
    QCOMPARE(Le32(file, 34), imageBytes);
    const int colors = bmp->ColorCount();
    QCOMPARE(Le32(file, 46), std::uint32_t(colors));

    // Right after a 40-byte header, or at the same place inside a V4 one.
    const qsizetype maskAt = 14 + 40;
    for (qsizetype i = 0; i < masks.size(); ++i)
        QCOMPARE(Le32(file, maskAt + 4 * i), masks[i]);
    const qsizetype afterMasks = headerSize == 40 ? 4 * masks.size() : 0;
    const qsizetype tableAt = 14 + headerSize + afterMasks;
    for (int i = 0; i < colors; ++i) {
        const gfx::RGBQuad c = bmp->ColorTable()[i];
        const char entry[4] = {char(c.blue), char(c.green), char(c.red), 0};
        QCOMPARE(file.mid(tableAt + 4 * i, 4), QByteArray(entry, 4));
    }
    const std::uint32_t pixelOffset = std::uint32_t(tableAt + 4 * colors);
    QCOMPARE(Le32(file, 10), pixelOffset);
    QCOMPARE(std::uint32_t(file.size()), pixelOffset + imageBytes);
}

// The header in one write, then one stored row per write: nothing image-sized in between.
void BmpEncoderTest::writesRowByRow()
{
    const gfx::BitmapHandle bmp = MakeBitmap(24, false, false, 17, 9);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeBmp(*bmp, false, sink);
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
    FullSink sink(room >= 0 ? std::size_t(room) : 54 + bmp->Stride());
    const codecs::Status s = codecs::EncodeBmp(*bmp, alpha, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(s.format(), std::string("BMP"));
    QVERIFY(!s.reason().empty());
    QCOMPARE(s.Message(), "BMP: " + s.reason());
}

QTEST_GUILESS_MAIN(BmpEncoderTest)
#include "bmp_encoder_test.moc"
