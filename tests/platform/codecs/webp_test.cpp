/*
 * Decodes WebP files with the platform's decoder and checks size, depth, alpha flag, pixels,
 * metadata and the errors for cut files. The bytes come from fixture files, or from a container
 * assembled by hand around a fixture's image chunk, and go through a memory source into the
 * decoder. Pixels are compared by the MD5 of their RGBA form.
 */
#include "DecodedPixels.h"
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

using codecs::DecodedImage;
using codecs::Status;
using codecs::StatusCode;

namespace {

// fuzz/corpus/webp/: libwebp's own test files (see the README there) and one animation.
QByteArray Fixture(const QString& name)
{
    // A missing file gives empty bytes rather than an error here, so a test that needs the content
    // has to check for them.
    QFile f(QFINDTESTDATA("../../../fuzz/corpus/webp/" + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Status Decode(const QByteArray& bytes, DecodedImage& out)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    return codecs::DecodeWebp(src, out);
}

// Writes the low 24 bits, lowest byte first: 15 becomes 0F 00 00. The array must already hold at +
// 3 bytes.
void PutLe24(QByteArray& b, int at, int v)
{
    for (int i = 0; i < 3; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

class WebpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("alpha");
        // Of dwebp's RGBA output (-pam), rows top first.
        QTest::addColumn<QByteArray>("md5");
        QTest::newRow("lossy") << "vp80-00-comprehensive-007.webp" << 176 << 144 << 24 << false
                               << QByteArray("0fa5c9600e04c58330abe04d58fe83a2");
        QTest::newRow("lossy, odd width") << "small_13x1.webp" << 13 << 1 << 24 << false
                                          << QByteArray("567c3f3346c0d36c4105c9a84ed9da3a");
        QTest::newRow("lossy, larger") << "bug3.webp" << 95 << 95 << 24 << false
                               << QByteArray("39d3d358c6869ec875d09f22cd0388b0");
        QTest::newRow("lossy with alpha") << "lossy_alpha4.webp" << 100 << 100 << 32 << true
                                          << QByteArray("577f7056ab18b87f15578ee374310f53");
        QTest::newRow("lossy, alpha stored raw") << "alpha_no_compression.webp" << 16 << 16 << 32 << true
                                                 << QByteArray("78641692a66d86607429770638f06c56");
        QTest::newRow("lossless") << "lossless4.webp" << 256 << 256 << 32 << true
                                  << QByteArray("0f1bc3398c60b7c7f39145e0750e2dc9");
        QTest::newRow("lossless, tiny") << "lossless_vec_1_0.webp" << 16 << 16 << 32 << true
                                        << QByteArray("3267997b9f2232350be2780fd6b1cdad");
        // Two 8 x 8 frames, green then blue: the first shows.
        QTest::newRow("animation") << "two-frames.webp" << 8 << 8 << 24 << false
                                   << QByteArray("26bf5872ce142fb5c0f30000807320c5");
    }

    void decodes()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bpp);
        QFETCH(bool, alpha);
        QFETCH(QByteArray, md5);
        const QByteArray bytes = Fixture(file);
        // Checked first, so that a missing fixture is reported by its name and not as a decoding
        // error.
        QVERIFY2(!bytes.isEmpty(), qPrintable(file));
        QVERIFY(codecs::IsWebpSignature(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        DecodedImage img;
        const Status s = Decode(bytes, img);
        QVERIFY2(s.ok(), s.Message().c_str());
        QCOMPARE(img.bitmap->Width(), width);
        QCOMPARE(img.bitmap->Height(), height);
        QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
        // The flag is compared before the digest, since the digest is taken with the expected
        // alpha.
        QCOMPARE(img.hasAlpha, alpha);
        QCOMPARE(RgbaMd5(*img.bitmap, alpha), md5);
    }

    // An extended file (VP8X) with an ICC profile and an EXIF block before the image, the EXIF
    // with the "Exif\0\0" prefix some writers leave in.
    void keeps_metadata()
    {
        const QByteArray simple = Fixture("lossless_vec_1_0.webp");
        // The first 12 bytes are "RIFF", the size and "WEBP"; they are dropped below and written
        // afresh round the extended body.
        QVERIFY(simple.size() > 12);
        const QByteArray image = simple.mid(12); // the VP8L chunk
        // Not a real profile: the test asks only that the decoder hand the bytes over unchanged.
        const QByteArray icc(30, 'p');
        // The length is given because the data contains zeros. It is a little-endian TIFF header
        // pointing to offset 8, where a directory of no entries stands.
        const QByteArray tiff("II*\0\x08\0\0\0\0\0", 10);
        // The size field holds the payload's true length; a zero byte that it does not count pads
        // an odd payload to an even one.
        auto chunk = [](const char* fourcc, const QByteArray& payload) {
            QByteArray c(fourcc, 4);
            for (int i = 0; i < 4; ++i)
                c.append(char((payload.size() >> (8 * i)) & 0xFF));
            c += payload;
            if (payload.size() % 2)
                c.append('\0');
            return c;
        };
        QByteArray vp8x(10, '\0');
        vp8x[0] = char(0x20 | 0x08 | 0x10); // ICC, EXIF, alpha
        // The canvas sides are stored less one, 24 bits each, the width at byte 4 and the height
        // at byte 7, so 16 is written as 15.
        PutLe24(vp8x, 4, 16 - 1);
        PutLe24(vp8x, 7, 16 - 1);
        // ICCP stands ahead of the image chunk and EXIF behind it, so the decoder has to look on
        // past the image to find the EXIF data.
        QByteArray body = QByteArray("WEBP") + chunk("VP8X", vp8x) + chunk("ICCP", icc) + image
            + chunk("EXIF", QByteArray("Exif\0\0", 6) + tiff);
        QByteArray file = QByteArray("RIFF");
        // The RIFF size counts from "WEBP" on, without the 8 bytes before it. Here it is 4 + 18 +
        // 38 + 24 = 84 plus the image chunk.
        for (int i = 0; i < 4; ++i)
            file.append(char((body.size() >> (8 * i)) & 0xFF));
        file += body;

        DecodedImage img;
        const Status s = Decode(file, img);
        QVERIFY2(s.ok(), s.Message().c_str());
        QCOMPARE(img.bitmap->Width(), 16);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(img.metadata.icc.data()), qsizetype(img.metadata.icc.size())), icc);
        // The expected bytes start at the TIFF header, so the decoder must have removed the
        // six-byte prefix.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(img.metadata.exif.data()), qsizetype(img.metadata.exif.size())), tiff);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<StatusCode>("code");
        const QByteArray lossless = Fixture("lossless4.webp");
        const QByteArray lossy = Fixture("vp80-00-comprehensive-007.webp");
        QTest::newRow("lossless cut in half") << lossless.left(lossless.size() / 2) << StatusCode::Truncated;
        QTest::newRow("lossy cut in half") << lossy.left(lossy.size() / 2) << StatusCode::Truncated;
        // Twenty bytes are the 12 of the RIFF header and the 8 of the first chunk's name and size,
        // with no payload at all.
        QTest::newRow("header only") << lossless.left(20) << StatusCode::Truncated;
    }

    void refuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(StatusCode, code);
        DecodedImage img;
        const Status s = Decode(bytes, img);
        QVERIFY(!s.ok());
        QCOMPARE(s.code(), code);
        // A failed decode must leave no bitmap behind, not even a partly filled one.
        QVERIFY(!img.bitmap);
        QVERIFY2(QString::fromStdString(s.Message()).startsWith("WebP: "), s.Message().c_str());
    }
};

QTEST_GUILESS_MAIN(WebpTest)
#include "webp_test.moc"
