#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QImage>
#include <QTest>

using codecs::StatusCode;

using test::FullSink;
using test::MemorySink;

namespace {

// Every held depth, with distinct known pixels: indices that run through the
// table, channels that differ from pixel to pixel, and at 32 bits a fourth
// byte that is alpha when `alpha` and junk otherwise. `noise` fills 8 bits
// and up from a pseudo-random sequence, so that zlib has work to do.
gfx::BitmapHandle MakeBitmap(int bpp, bool is565, bool alpha, int width, int height, bool noise = false)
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
QRgb Expected(const gfx::Bitmap& bmp, bool alpha, int x, int y)
{
    std::uint32_t px = 0;
    gfx::ReadRowBgra(bmp, y, x, x + 1, &px);
    return alpha && bmp.BitsPerPixel() == 32 ? px : px | 0xFF000000u;
}

QString Hex(QRgb v)
{
    return QString("%1").arg(v, 8, 16, QChar('0'));
}

std::uint32_t Be32(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
    QByteArray type;
    QByteArray data;
};

// The chunk list, walked here so that no decoder's leniency hides a wrong field.
QList<Chunk> Chunks(const QByteArray& file)
{
    QList<Chunk> chunks;
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const qsizetype length = qsizetype(Be32(file, at));
        chunks.append({file.mid(at + 4, 4), file.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

void AddDepthColumns()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("noise");
}

// Each held depth at two odd widths, so rows end inside a byte and need padding.
void AddDepthRows()
{
    for (const test::HeldDepth& d : test::kHeldDepths) {
        for (QSize size : {QSize(5, 3), QSize(17, 2)}) {
            const QByteArray tag = QByteArray(d.name) + " " + QByteArray::number(size.width()) + "x" +
                                   QByteArray::number(size.height());
            QTest::newRow(tag.constData()) << d.bpp << d.is565 << d.alpha << size.width() << size.height() << false;
        }
    }
    // Alpha asked for on a depth that has none changes nothing.
    QTest::newRow("24-bit with the alpha mark") << 24 << false << true << 5 << 3 << false;
    // Larger than libpng's 8 KiB buffer, so the data spans several IDAT chunks.
    QTest::newRow("8-bit noise 301x203") << 8 << false << false << 301 << 203 << true;
    QTest::newRow("16-bit 5-6-5 noise 301x203") << 16 << true << false << 301 << 203 << true;
    QTest::newRow("24-bit noise 301x203") << 24 << false << false << 301 << 203 << true;
    QTest::newRow("32-bit with alpha noise 301x203") << 32 << false << true << 301 << 203 << true;
}

QByteArray Encode(const gfx::Bitmap& bmp, bool alpha)
{
    MemorySink sink;
    const codecs::Status s = codecs::EncodePng(bmp, alpha, sink);
    if (!s.ok())
        qWarning("%s", s.Message().c_str());
    return s.ok() ? sink.bytes : QByteArray();
}

} // namespace

class PngEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesBackThroughOurDecoder_data() { AddDepthColumns(); AddDepthRows(); }
    void decodesBackThroughOurDecoder();
    void decodesBackThroughQt_data() { AddDepthColumns(); AddDepthRows(); }
    void decodesBackThroughQt();
    void headerDescribesTheDepth_data();
    void headerDescribesTheDepth();
    void refusedWriteFails_data();
    void refusedWriteFails();
};

void PngEncoderTest::decodesBackThroughOurDecoder()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, noise);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, width, height, noise);
    QVERIFY(bmp);
    const QByteArray file = Encode(*bmp, alpha);
    QVERIFY(!file.isEmpty());

    codecs::MemorySource src(file.constData(), std::size_t(file.size()));
    codecs::DecodedImage back;
    const codecs::Status s = codecs::DecodePng(src, back);
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(back.bitmap);
    const gfx::Bitmap& got = *back.bitmap;
    QCOMPARE(got.Width(), width);
    QCOMPARE(got.Height(), height);
    const bool rgba = alpha && bpp == 32;
    // Indexed keeps its depth; 16-bit and opaque 32-bit come back as 24-bit colour.
    QCOMPARE(got.BitsPerPixel(), bpp <= 8 ? bpp : rgba ? 32 : 24);
    QCOMPARE(back.hasAlpha, rgba);
    for (int i = 0; i < bmp->ColorCount(); ++i)
        QVERIFY2(got.ColorTable()[i] == bmp->ColorTable()[i], qPrintable(QString("entry %1").arg(i)));
    if (bpp <= 8) {
        const std::size_t rowBytes = (std::size_t(width) * unsigned(bpp) + 7) / 8;
        for (int y = 0; y < height; ++y)
            QVERIFY2(std::equal(bmp->Row(y), bmp->Row(y) + rowBytes, got.Row(y)), qPrintable(QString("row %1").arg(y)));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(Hex(Expected(got, rgba, x, y)), Hex(Expected(*bmp, alpha, x, y)));
}

void PngEncoderTest::decodesBackThroughQt()
{
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, noise);
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, width, height, noise);
    QVERIFY(bmp);
    const QByteArray file = Encode(*bmp, alpha);
    QVERIFY(!file.isEmpty());

    const QImage img = QImage::fromData(file, "PNG");
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(width, height));
    QCOMPARE(img.hasAlphaChannel(), alpha && bpp == 32);
    if (bpp <= 8) {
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
    const gfx::BitmapHandle bmp = MakeBitmap(bpp, is565, alpha, 17, 2);
    const QByteArray file = Encode(*bmp, alpha);
    QVERIFY(file.startsWith("\x89PNG\r\n\x1a\n"));

    const QList<Chunk> chunks = Chunks(file);
    QVERIFY(chunks.size() >= 3);
    QCOMPARE(chunks.first().type, QByteArray("IHDR"));
    const QByteArray& ihdr = chunks.first().data;
    QCOMPARE(ihdr.size(), 13);
    QCOMPARE(Be32(ihdr, 0), 17u);
    QCOMPARE(Be32(ihdr, 4), 2u);
    QCOMPARE(int(std::uint8_t(ihdr[8])), depth);
    QCOMPARE(int(std::uint8_t(ihdr[9])), colorType);
    QCOMPARE(int(ihdr[12]), 0); // not interlaced
    QCOMPARE(chunks.last().type, QByteArray("IEND"));

    QByteArray plte;
    for (const Chunk& c : chunks) {
        QVERIFY2(c.type != "tRNS", "no transparency chunk");
        if (c.type == "PLTE")
            plte = c.data;
    }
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
    if (room < 0) {
        const QByteArray whole = Encode(*bmp, alpha);
        QVERIFY(whole.size() > 3 * 8192);
        take = std::size_t(whole.size() / 2);
    }
    FullSink sink(take);
    const codecs::Status s = codecs::EncodePng(*bmp, alpha, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(s.format(), std::string("PNG"));
    QCOMPARE(s.reason(), std::string("cannot write the file"));
    QCOMPARE(s.Message(), "PNG: " + s.reason());
}

QTEST_GUILESS_MAIN(PngEncoderTest)
#include "png_encoder_test.moc"
