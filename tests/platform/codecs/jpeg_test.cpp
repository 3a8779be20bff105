/*
 * Encodes small JPEGs in memory with libjpeg and checks what codecs::DecodeJpeg makes of them
 * whole, cut short and damaged. Make returns a file together with the colours its source pixels
 * stand for, Decode passes the bytes through a memory source, and MaxError measures how far the
 * decoded channels stray from those colours. The damage cases patch a good file at offsets counted
 * from its markers. A decode that fails must give a reason and the expected code, and leave no
 * bitmap behind.
 */
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"
#include "platform/pixels/RowReader.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

using codecs::StatusCode;

namespace {

enum class Kind { Colour444, Colour420, Progressive, Grey, CmykAdobe, CmykPlain, YcckAdobe };

// Neither side is a multiple of 8, so edge blocks are only partly used. The ramps in Make rely on
// these sizes to stay within a byte: green peaks at 30 + 5 * 36 = 210 and grey at 10 + 120 + 108 =
// 238.
constexpr int kWidth = 61;
constexpr int kHeight = 37;

struct Fixture {
    QByteArray jpeg;
    std::vector<std::uint32_t> argb; // what the source pixels look like, row by row
};

// Each argument must be 0 to 255: nothing is masked, so a larger value would spill into the
// channel above.
std::uint32_t Argb(int r, int g, int b)
{
    return 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// Smooth ramps: JPEG at quality 100 keeps them within a few levels.
Fixture Make(Kind kind)
{
    const bool grey = kind == Kind::Grey;
    const bool cmyk = kind == Kind::CmykAdobe || kind == Kind::CmykPlain || kind == Kind::YcckAdobe;
    const int comps = grey ? 1 : cmyk ? 4 : 3;

    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = comps;
    c.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    // jpeg_set_colorspace rewrites the component settings and the Adobe marker flag, so it must
    // run before the sampling factors are set. Without it CMYK input is stored as CMYK.
    if (kind == Kind::YcckAdobe)
        jpeg_set_colorspace(&c, JCS_YCCK);
    if (kind == Kind::CmykPlain)
        c.write_Adobe_marker = FALSE;
    jpeg_set_quality(&c, 100, TRUE);
    // The library's default for colour is 2 x 2 luma, which is 4:2:0; the other kinds are forced
    // to full resolution in each component.
    if (kind != Kind::Colour420) {
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    if (kind == Kind::Progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);

    Fixture f;
    std::vector<JSAMPLE> row(std::size_t(kWidth * comps));
    // Adobe's convention stores every CMYK sample inverted.
    const int flip = kind == Kind::CmykPlain ? 0 : 255;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            JSAMPLE* p = &row[std::size_t(x * comps)];
            if (grey) {
                const int v = 10 + 2 * x + 3 * y;
                p[0] = JSAMPLE(v);
                f.argb.push_back(Argb(v, v, v));
            } else if (cmyk) {
                // Ink amounts, 0 for none. They peak at 180, 180, 100 and 72, so the XOR with 255
                // is exactly 255 minus the ink: 60 is stored as 195.
                const int ink[4] = {3 * x, 5 * y, 40 + x, 2 * y};
                for (int i = 0; i < 4; ++i)
                    p[i] = JSAMPLE(ink[i] ^ flip);
                // Each colour is what its ink and the black ink both let through, rounded. At x =
                // 20, y = 10 the inks are 60, 50, 60, 20, so red is (195 * 235 + 127) / 255 = 180.
                auto mix = [&](int i) { return ((255 - ink[i]) * (255 - ink[3]) + 127) / 255; };
                f.argb.push_back(Argb(mix(0), mix(1), mix(2)));
            } else {
                const int r = 20 + 3 * x, g = 30 + 5 * y, b = 220 - 2 * x - y;
                p[0] = JSAMPLE(r);
                p[1] = JSAMPLE(g);
                p[2] = JSAMPLE(b);
                f.argb.push_back(Argb(r, g, b));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    f.jpeg = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return f;
}

// The source reads from `data`, which must live until the decode returns; a temporary passed as
// the argument does.
codecs::Status Decode(const QByteArray& data, codecs::DecodedImage& out)
{
    codecs::MemorySource src(data.constData(), std::size_t(data.size()));
    return codecs::DecodeJpeg(src, out);
}

// Largest channel difference over rows [0, rows), or -1 when the size is wrong.
int MaxError(const gfx::Bitmap& bmp, const std::vector<std::uint32_t>& want, int rows)
{
    // Callers test for error >= 0 as well as the upper limit, so that -1 can't pass as a small
    // error.
    if (bmp.Width() != kWidth || bmp.Height() != kHeight)
        return -1;
    int worst = 0;
    std::vector<std::uint32_t> line(kWidth);
    for (int y = 0; y < rows; ++y) {
        gfx::ReadRowBgra(bmp, y, 0, kWidth, line.data());
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t got = line[std::size_t(x)], ref = want[std::size_t(y * kWidth + x)];
            // Shift 24 compares alpha as well, which is 0xFF in every expected pixel. With `rows`
            // at 0 nothing is compared and only the size counts.
            for (int shift = 0; shift <= 24; shift += 8) {
                const int d = std::abs(int(got >> shift & 0xFF) - int(ref >> shift & 0xFF));
                worst = d > worst ? d : worst;
            }
        }
    }
    return worst;
}

// Gives the offset of the 0xFF byte of the first match, or -1. In a frame header the length is
// then at +2, the sample precision at +4, the height at +5 and the width at +7.
qsizetype FindMarker(const QByteArray& jpeg, unsigned char marker)
{
    return jpeg.indexOf(QByteArray("\xFF") + char(marker));
}

// Overwrites two bytes in place, high byte first, so the file keeps its length: 65000 becomes FD
// E8.
void PutBE16(QByteArray& data, qsizetype at, int value)
{
    data[at] = char(value >> 8);
    data[at + 1] = char(value & 0xFF);
}

} // namespace

// Lets QTest store Kind in a data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Kind)

class JpegTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("colour 4:4:4") << Kind::Colour444 << 24 << 3;
        // Averaged chroma costs accuracy even on smooth ramps, hence a wider tolerance than for
        // 4:4:4. Grey, with no colour conversion, gets the narrowest.
        QTest::newRow("colour 4:2:0") << Kind::Colour420 << 24 << 5;
        QTest::newRow("progressive") << Kind::Progressive << 24 << 3;
        QTest::newRow("grey") << Kind::Grey << 8 << 1;
        QTest::newRow("CMYK, Adobe-inverted") << Kind::CmykAdobe << 32 << 2;
        QTest::newRow("CMYK without Adobe marker") << Kind::CmykPlain << 32 << 2;
        QTest::newRow("YCCK, Adobe-inverted") << Kind::YcckAdobe << 32 << 3;
    }
    void decodes()
    {
        QFETCH(Kind, kind);
        QFETCH(int, bpp);
        QFETCH(int, tolerance);
        const Fixture f = Make(kind);
        codecs::DecodedImage img;
        const codecs::Status st = Decode(f.jpeg, img);
        QVERIFY2(st.ok(), st.Message().c_str());
        QVERIFY(img.bitmap);
        QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
        // The 32-bit CMYK results must not pass for images with alpha.
        QVERIFY(!img.hasAlpha);
        const int error = MaxError(*img.bitmap, f.argb, kHeight);
        QVERIFY2(error >= 0 && error <= tolerance, qPrintable(QString("max error %1").arg(error)));
    }

    void truncated_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("cut");        // bytes removed from the end, or kept when negative
        QTest::addColumn<int>("goodRows");   // -1: must fail
        QTest::newRow("start of image only") << Kind::Colour444 << -2 << -1;
        QTest::newRow("inside the tables") << Kind::Colour444 << -100 << -1;
        QTest::newRow("end marker missing") << Kind::Colour444 << 2 << kHeight;
        // A cut of 0 has its own meaning: keep half the file and 300 bytes more. Only the first 8
        // rows are then held to the source colours; the progressive row below checks just the
        // size.
        QTest::newRow("half the scan missing") << Kind::Colour444 << 0 << 8;
        QTest::newRow("progressive, half missing") << Kind::Progressive << 0 << 0;
    }
    void truncated()
    {
        QFETCH(Kind, kind);
        QFETCH(int, cut);
        QFETCH(int, goodRows);
        const Fixture f = Make(kind);
        // For a file of 4000 bytes, a cut of -100 keeps 100, 0 keeps 2300 and 2 keeps 3998, which
        // drops the end marker.
        const qsizetype keep = cut < 0 ? -cut : cut == 0 ? f.jpeg.size() / 2 + 300 : f.jpeg.size() - cut;
        codecs::DecodedImage img;
        const codecs::Status st = Decode(f.jpeg.left(keep), img);
        if (goodRows < 0) {
            QVERIFY(!st.ok());
            QVERIFY(!st.reason().empty());
            QCOMPARE(st.code(), StatusCode::Truncated);
            QVERIFY(!img.bitmap);
            return;
        }
        // The library fills in what is missing; what arrived must be right.
        QVERIFY2(st.ok(), st.Message().c_str());
        QVERIFY(img.bitmap);
        const int error = MaxError(*img.bitmap, f.argb, goodRows);
        QVERIFY2(error >= 0 && error <= 3, qPrintable(QString("max error %1").arg(error)));
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("mayDecode");
        QTest::addColumn<StatusCode>("code"); // when it fails
        const QByteArray good = Make(Kind::Colour444).jpeg;
        const qsizetype sof = FindMarker(good, 0xC0);
        const qsizetype sos = FindMarker(good, 0xDA);

        QByteArray huge = good;
        PutBE16(huge, sof + 5, 65000);
        PutBE16(huge, sof + 7, 65000);
        QTest::newRow("65000 x 65000") << huge << false << StatusCode::TooLarge;
        QByteArray empty = good;
        PutBE16(empty, sof + 5, 0);
        QTest::newRow("zero height") << empty << false << StatusCode::BadHeader;
        QByteArray precision = good;
        precision[sof + 4] = 12;
        QTest::newRow("12-bit samples") << precision << false << StatusCode::Unsupported;
        QByteArray badLength = good;
        // The length field counts its own two bytes, so 1 is impossible.
        PutBE16(badLength, FindMarker(good, 0xDB) + 2, 1);
        QTest::newRow("table length 1") << badLength << false << StatusCode::BadHeader;
        QByteArray notJpeg = good;
        notJpeg[1] = 'X';
        QTest::newRow("no start marker") << notJpeg << false << StatusCode::NotRecognised;
        // Offsets are from the scan marker. With three components the scan header takes 14 bytes,
        // so 20 lies 6 bytes into the compressed data.
        for (int at : {20, 200, 600}) {
            QByteArray flipped = good;
            for (int i = 0; i < 8; ++i)
                flipped[sos + at + i] = char(flipped[sos + at + i] ^ 0x5A);
            QTest::newRow(qPrintable(QString("scan bytes at %1 flipped").arg(at))) << flipped << true << StatusCode::BadData;
        }
        QByteArray stray = good;
        stray[sos + 300] = char(0xFF);
        stray[sos + 301] = char(0xD9);
        QTest::newRow("early end marker in the scan") << stray << true << StatusCode::BadData;
    }
    void damaged()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, mayDecode);
        QFETCH(StatusCode, code);
        codecs::DecodedImage img;
        const codecs::Status st = Decode(jpeg, img);
        // Flipped scan bytes may still decode, so either outcome is accepted there. Success must
        // give a bitmap of full size, though its pixels are not compared.
        if (st.ok()) {
            QVERIFY(mayDecode);
            QVERIFY(img.bitmap);
            QCOMPARE(img.bitmap->Width(), kWidth);
            QCOMPARE(img.bitmap->Height(), kHeight);
        } else {
            QVERIFY(!img.bitmap);
            QVERIFY(!st.reason().empty());
            QCOMPARE(st.code(), code);
            QCOMPARE(st.format(), std::string("JPEG"));
        }
    }

    void signature()
    {
        const QByteArray jpeg = Make(Kind::Grey).jpeg;
        const auto* head = reinterpret_cast<const std::uint8_t*>(jpeg.constData());
        QVERIFY(codecs::IsJpegSignature(head, 3));
        // The same bytes with a length of 2 must be refused: two are too few to tell.
        QVERIFY(!codecs::IsJpegSignature(head, 2));
        const std::uint8_t png[3] = {0x89, 'P', 'N'};
        QVERIFY(!codecs::IsJpegSignature(png, 3));
    }
};

QTEST_GUILESS_MAIN(JpegTest)
#include "jpeg_test.moc"
