// Large YCbCr JPEGs are decoded to planes, and their upsampling and colour conversion done on
// other threads: the pixels must be the library's own, byte for byte.
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/pixels/Orientation.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// Noise over smooth fields, with saturated patches where the conversion must clamp.
QByteArray Encode(int width, int height, int hSamp, int vSamp, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The handler must be set before jpeg_create_compress, which can already report errors through
    // it. The standard one ends the process on a fatal error, so no call below returns a failure
    // to check.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates this buffer and replaces it as the output grows, so both variables are
    // final only after jpeg_finish_compress. Freeing it is left to the caller.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    // With chroma held at 1 x 1, these factors are the luma samples per chroma sample: 2 x 2 is
    // 4:2:0, 2 x 1 is 4:2:2 and 1 x 2 is 4:4:0. They replace what jpeg_set_defaults chose, so they
    // must follow it.
    c.comp_info[0].h_samp_factor = hSamp;
    c.comp_info[0].v_samp_factor = vSamp;
    for (int i = 1; i < 3; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A fixed seed gives the same noise on each run. The top five bits, 0 to 31, become a
            // grain of -16 to 15.
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 27) - 16;
            JSAMPLE* p = &row[std::size_t(x) * 3];
            // Cells of 37 x 29 pixels, one diagonal in five saturated. At x = 0, y = 0 the pixel
            // is 0, 255, 0; at x = 185, y = 0 it is 255, 0, 0.
            const bool patch = (x / 37 + y / 29) % 5 == 0;
            p[0] = JSAMPLE(patch ? ((x / 37) % 2 ? 255 : 0) : std::clamp(x * 255 / width + grain, 0, 255));
            p[1] = JSAMPLE(patch ? 255 - p[0] : std::clamp(y * 255 / height + grain, 0, 255));
            p[2] = JSAMPLE(patch ? ((y / 29) % 2 ? 255 : 0) : std::clamp(128 + grain * 4, 0, 255));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copied before the free: destroying the compressor does not release this memory.
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// An EXIF block saying `orientation`, put in after the start marker.
QByteArray WithOrientation(const QByteArray& jpeg, int orientation)
{
    // A big-endian TIFF header, then one directory at offset 8 with a single entry: tag 0x0112,
    // type SHORT, count 1. The value takes the first two of its four bytes; the last four zeros
    // say that no directory follows.
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, char(orientation), 0, 0,
                         0, 0, 0, 0};
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(0);
    // The segment length counts its own two bytes but not the marker: 2 + 6 + 26 = 34. That fits
    // the low byte, so the high byte is a plain zero.
    app1 += char(2 + 6 + sizeof tiff);
    app1 += QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The library's own decode as B, G, R rows, top first.
std::vector<std::uint8_t> Reference(const QByteArray& jpeg, int& width, int& height)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    // Has to come after jpeg_read_header, which resets the output space to a default, and before
    // jpeg_start_decompress, which acts on it. B, G, R is the order the rows are compared in.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    width = int(d.output_width);
    height = int(d.output_height);
    std::vector<std::uint8_t> pixels(std::size_t(width) * 3 * std::size_t(height));
    // For a cut-off file the library fills in the missing data with only a warning, so the loop
    // still reaches the full height.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + std::size_t(d.output_scanline) * std::size_t(width) * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_abort_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

} // namespace

class JpegPlanesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameAsLibrary_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("hSamp");
        QTest::addColumn<int>("vSamp");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("keepPercent"); // of the file's bytes; 100 whole
        QTest::addColumn<int>("orientation");
        // 1201 is 75 * 16 + 1, so the last 4:2:0 block column holds a single pixel column of the
        // image; 901 is 56 * 16 + 5. The next row, 1024 x 1040, divides evenly into 64 x 65
        // blocks.
        QTest::newRow("4:2:0, odd sides") << 1201 << 901 << 2 << 2 << false << 100 << 1;
        QTest::newRow("4:2:0, whole blocks") << 1024 << 1040 << 2 << 2 << false << 100 << 1;
        QTest::newRow("4:2:0, a wide strip") << 9001 << 121 << 2 << 2 << false << 100 << 1;
        QTest::newRow("4:2:2, odd sides") << 1203 << 877 << 2 << 1 << false << 100 << 1;
        QTest::newRow("4:4:4") << 1100 << 999 << 1 << 1 << false << 100 << 1;
        QTest::newRow("4:2:0, progressive") << 1201 << 901 << 2 << 2 << true << 100 << 1;
        // Left to the library's own conversion.
        QTest::newRow("4:4:0") << 1100 << 999 << 1 << 2 << false << 100 << 1;
        QTest::newRow("4:2:0, cut off") << 1201 << 901 << 2 << 2 << false << 55 << 1;
        // Turned upright band by band on the pool.
        QTest::newRow("4:2:0, turned a quarter") << 1201 << 901 << 2 << 2 << false << 100 << 6;
        QTest::newRow("4:2:2, turned and mirrored") << 1203 << 877 << 2 << 1 << false << 100 << 7;
        QTest::newRow("4:4:4, upside down") << 1100 << 999 << 1 << 1 << false << 100 << 3;
    }

    // Every row is the library's; a cut-off file keeps the library's rows from the top and
    // leaves the rest untouched.
    void sameAsLibrary()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, hSamp);
        QFETCH(int, vSamp);
        QFETCH(bool, progressive);
        QFETCH(int, keepPercent);
        QFETCH(int, orientation);
        QByteArray jpeg = Encode(width, height, hSamp, vSamp, progressive);
        jpeg.truncate(jpeg.size() * keepPercent / 100);
        if (orientation != 1)
            jpeg = WithOrientation(jpeg, orientation);
        int w = 0, h = 0;
        std::vector<std::uint8_t> want = Reference(jpeg, w, h);
        // The library does not act on the EXIF orientation, so the reference has the encoded sides
        // in the turned rows too.
        QCOMPARE(w, width);
        QCOMPARE(h, height);

        codecs::MemorySource src(jpeg.constData(), std::size_t(jpeg.size()));
        codecs::DecodedImage got;
        const codecs::Status s = codecs::DecodeJpeg(src, got);
        QVERIFY2(s.ok(), s.Message().c_str());
        if (orientation != 1) {
            QCOMPARE(got.metadata.orientationApplied, orientation);
            // The library's rows, turned by the plain whole-image turn.
            gfx::BitmapHandle plain = gfx::Bitmap::Create(width, height, 24);
            const std::size_t sourceRow = std::size_t(width) * 3;
            // Copied through Row(y), one row at a time, because `want` is packed without padding
            // and the bitmap's rows need not be.
            for (int y = 0; y < height; ++y)
                std::memcpy(plain->Row(y), want.data() + std::size_t(y) * sourceRow, sourceRow);
            const gfx::BitmapHandle upright = gfx::Upright(*plain, orientation);
            QVERIFY(upright);
            // From here on the sides are the upright ones: orientation 6 makes 1201 x 901 into 901
            // x 1201. `want` is then overwritten in full with the turned rows.
            width = upright->Width();
            height = upright->Height();
            const std::size_t uprightRow = std::size_t(width) * 3;
            want.resize(uprightRow * std::size_t(height));
            for (int y = 0; y < height; ++y)
                std::memcpy(want.data() + std::size_t(y) * uprightRow, upright->Row(y), uprightRow);
        }
        QCOMPARE(got.bitmap->Width(), width);
        QCOMPARE(got.bitmap->Height(), height);
        QCOMPARE(got.bitmap->BitsPerPixel(), 24);
        const std::size_t bytes = std::size_t(width) * 3;
        const std::vector<std::uint8_t> blank(bytes, 0);
        // Counts the matching rows from the top without a gap: once one row differs, `kept` stays
        // behind y and can't grow again.
        int kept = 0;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = got.bitmap->Row(y);
            if (kept == y && std::memcmp(row, want.data() + std::size_t(y) * bytes, bytes) == 0) {
                ++kept;
                continue;
            }
            // A whole file may not differ anywhere. In a cut-off file an all-zero row passes as
            // untouched, while any other row must still equal the library's. QFAIL returns at the
            // first differing byte.
            if (keepPercent == 100 || std::memcmp(row, blank.data(), bytes) != 0) {
                const std::uint8_t* ref = want.data() + std::size_t(y) * bytes;
                for (int x = 0; x < width * 3; ++x)
                    if (row[x] != ref[x])
                        QFAIL(qPrintable(QString("row %1, byte %2: %3, the library gives %4")
                                             .arg(y).arg(x).arg(row[x]).arg(ref[x])));
            }
        }
        // Bounds both ends for the cut-off file: at 55 percent of 901 rows, more than 901 * 45 /
        // 100 = 405 must be kept, but not all of them.
        if (keepPercent < 100)
            QVERIFY2(kept > height * (keepPercent - 10) / 100 && kept < height,
                     qPrintable(QString("%1 rows kept of %2").arg(kept).arg(height)));
    }
};

QTEST_GUILESS_MAIN(JpegPlanesTest)
#include "jpeg_planes_test.moc"
