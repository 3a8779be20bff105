/*
 * Checks what BMP input decodes to, using Qt Test's data-driven slots: each _data slot fills a
 * table and the slot of the same name runs once per row. The suite-based tests find their files
 * through SuiteDir() and load them with DecodeFile(), while the single-pixel test assembles a file
 * in memory with Build() and passes it to DecodeBytes(). Every path ends in a DecodedImage, whose
 * depth and flags are checked before its colours are read. ReadRowBgra() brings all depths to one
 * 32-bit form, which is what lets an 8-bit picture be compared with a 24-bit one.
 */
#include "BmpFixtures.h"

#include <QtTest>

#include <cstdlib>

// The pixels and colours BMP files decode to: the suite's files against their
// references, hand-made single pixels of every masked and widened form.

using codecs::DecodedImage;
using namespace test;

// Qt Test runs these slots in declaration order and pairs a test with its table purely by the
// _data suffix, so both names must change together.
class BmpPixelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goodFiles_data();
    void goodFiles();
    void colorTables_data();
    void colorTables();
    void suiteFilesNeverCrash_data();
    void suiteFilesNeverCrash();
    void singlePixels_data();
    void singlePixels();
};

// Values are streamed in the order of the addColumn calls, and QFETCH looks columns up by name and
// type, so a reordered column has to be reordered in all the rows. A row with an empty reference
// checks the depth, the flags and the general soundness of the bitmap, but compares no pixels.
void BmpPixelsTest::goodFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<QString>("reference"); // compared over the file's size from the top left
    QTest::addColumn<int>("tolerance");     // what the coarsest channel allows; alpha too when both have it

    // The indexed pictures are reduced versions of rgb24, so each family has its own reference.
    QTest::newRow("pal1") << "g/pal1.bmp" << 1 << false << false << "" << 0;
    QTest::newRow("pal1wb") << "g/pal1wb.bmp" << 1 << false << false << "g/pal1.bmp" << 0;
    QTest::newRow("pal1bg") << "g/pal1bg.bmp" << 1 << false << false << "" << 0;
    QTest::newRow("pal4") << "g/pal4.bmp" << 4 << false << false << "" << 0;
    QTest::newRow("pal4gs") << "g/pal4gs.bmp" << 4 << false << false << "" << 0;
    // The compressed picture has to match its uncompressed twin exactly, hence a tolerance of 0.
    QTest::newRow("pal4rle") << "g/pal4rle.bmp" << 4 << false << false << "g/pal4.bmp" << 0;
    QTest::newRow("pal8") << "g/pal8.bmp" << 8 << false << false << "" << 0;
    QTest::newRow("pal8-0") << "g/pal8-0.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8gs") << "g/pal8gs.bmp" << 8 << false << false << "" << 0;
    QTest::newRow("pal8nonsquare") << "g/pal8nonsquare.bmp" << 8 << false << false << "" << 0;
    QTest::newRow("pal8os2") << "g/pal8os2.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8rle") << "g/pal8rle.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8topdown") << "g/pal8topdown.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8v4") << "g/pal8v4.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8v5") << "g/pal8v5.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8w124") << "g/pal8w124.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8w125") << "g/pal8w125.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("pal8w126") << "g/pal8w126.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    // Five- and six-bit channels widened by bit replication stay within 4 of the original.
    QTest::newRow("rgb16") << "g/rgb16.bmp" << 16 << false << false << "g/rgb24.bmp" << 4;
    QTest::newRow("rgb16bfdef") << "g/rgb16bfdef.bmp" << 16 << false << false << "g/rgb24.bmp" << 4;
    // Both 16-bit layouts report a depth of 16, so the is565 column is what tells a 5-6-5 bitmap
    // from a 5-5-5 one.
    QTest::newRow("rgb16-565") << "g/rgb16-565.bmp" << 16 << false << true << "g/rgb24.bmp" << 4;
    QTest::newRow("rgb16-565pal") << "g/rgb16-565pal.bmp" << 16 << false << true << "g/rgb24.bmp" << 4;
    QTest::newRow("rgb24") << "g/rgb24.bmp" << 24 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("rgb24pal") << "g/rgb24pal.bmp" << 24 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("rgb32") << "g/rgb32.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("rgb32bf") << "g/rgb32bf.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("rgb32bfdef") << "g/rgb32bfdef.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    // Unusual files that still have one right reading.
    QTest::newRow("q/pal8os2v2") << "q/pal8os2v2.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("q/pal8os2v2-16") << "q/pal8os2v2-16.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("q/pal8os2sp") << "q/pal8os2sp.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("q/pal8offs") << "q/pal8offs.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("q/pal8oversizepal") << "q/pal8oversizepal.bmp" << 8 << false << false << "g/pal8.bmp" << 0;
    // A 24-bit result measured against an 8-bit reference, which works because both sides are
    // expanded to 32-bit pixels first.
    QTest::newRow("q/rgb24rle24") << "q/rgb24rle24.bmp" << 24 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("q/rgb32-xbgr") << "q/rgb32-xbgr.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("q/rgb32h52") << "q/rgb32h52.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    // Has no reference itself but serves as one for the rows below. It carries alpha, so those
    // rows compare four channels rather than three.
    QTest::newRow("q/rgba32-1") << "q/rgba32-1.bmp" << 32 << true << false << "" << 0;
    QTest::newRow("q/rgba32-2") << "q/rgba32-2.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 0;
    QTest::newRow("q/rgba32abf") << "q/rgba32abf.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 0;
    QTest::newRow("q/rgba32h56") << "q/rgba32h56.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 0;
    QTest::newRow("q/rgba32-81284") << "q/rgba32-81284.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 9;
    // Four-bit levels lie 17 apart (255 / 15), so the nearest level is at most 8 away from the
    // 8-bit value. The expected depth is 32 although the file stores 16 bits, because the result
    // has alpha.
    QTest::newRow("q/rgba16-4444") << "q/rgba16-4444.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 8;
    QTest::newRow("q/rgba64") << "q/rgba64.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 1;
}

// Decodes the file, checks its form, then compares it row by row with the decoded reference. The
// QVERIFY macros return from the slot on failure, so the checks on status and soundness have to
// stay ahead of the dereference of img.bitmap.
void BmpPixelsTest::goodFiles()
{
    QFETCH(QString, file);
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(bool, is565);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    const QString dir = SuiteDir();
    if (dir.isEmpty())
        TANDREL_MISSING_TESTDATA("bmpsuite");

    DecodedImage img;
    std::size_t largestRead = 0;
    const codecs::Status s = DecodeFile(dir + "/" + file, img, &largestRead);
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(IsSane(img));
    const gfx::Bitmap& bmp = *img.bitmap;
    QCOMPARE(bmp.BitsPerPixel(), bpp);
    QCOMPARE(img.hasAlpha, alpha);
    QCOMPARE(bmp.Is565(), is565);
    // No single read may exceed one decoded row or 4096 bytes, whichever is larger. The floor is
    // needed for narrow images: an 8-bit row of 100 pixels takes about 100 bytes, while a palette
    // of 256 four-byte entries takes 1024.
    QVERIFY2(largestRead <= std::max<std::size_t>(4096, bmp.Stride()), "file was not streamed");
    if (reference.isEmpty())
        return;

    DecodedImage ref;
    QVERIFY(DecodeFile(dir + "/" + reference, ref).ok());
    // Rows are read from the reference with the tested image's width and height, so a smaller
    // reference would be read out of bounds. A larger one is fine, and its surplus is ignored.
    QVERIFY(ref.bitmap->Width() >= bmp.Width() && ref.bitmap->Height() >= bmp.Height());
    // Alpha counts only when both images have it; otherwise the loop below stops at shift 24 and
    // skips the top byte.
    const int channels = img.hasAlpha && ref.hasAlpha ? 4 : 3;
    std::vector<std::uint32_t> got(std::size_t(bmp.Width())), want(std::size_t(bmp.Width()));
    for (int y = 0; y < bmp.Height(); ++y) {
        gfx::ReadRowBgra(bmp, y, 0, bmp.Width(), got.data());
        gfx::ReadRowBgra(*ref.bitmap, y, 0, bmp.Width(), want.data());
        for (int x = 0; x < bmp.Width(); ++x) {
            // Shifts 0, 8 and 16 select blue, green and red, and 24 selects alpha. Channels are
            // compared one at a time because a difference of whole pixel values would mix them.
            for (int shift = 0; shift < 8 * channels; shift += 8) {
                const int a = int((got[std::size_t(x)] >> shift) & 0xFF);
                const int b = int((want[std::size_t(x)] >> shift) & 0xFF);
                if (std::abs(a - b) > tolerance)
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3, expected %4")
                                         .arg(x).arg(y)
                                         .arg(got[std::size_t(x)], 8, 16, QChar('0'))
                                         .arg(want[std::size_t(x)], 8, 16, QChar('0'))));
            }
        }
    }
}

// Each row names one palette entry and its expected colour. Entries with unequal channels, such as
// pure red in pal4, also expose swapped red and blue.
void BmpPixelsTest::colorTables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    QTest::newRow("pal1wb white first") << "g/pal1wb.bmp" << 0 << 255 << 255 << 255;
    QTest::newRow("pal1bg second") << "g/pal1bg.bmp" << 1 << 64 << 255 << 64;
    QTest::newRow("pal4 second") << "g/pal4.bmp" << 1 << 255 << 0 << 0;
    // Index 12 lies just past the colours the file supplies, yet the table must still have that
    // slot and hold black there. Index 252 of pal8 below tests the same rule.
    QTest::newRow("pal4 beyond palette") << "g/pal4.bmp" << 12 << 0 << 0 << 0;
    QTest::newRow("pal4gs grey") << "g/pal4gs.bmp" << 1 << 23 << 23 << 23;
    QTest::newRow("pal8 last") << "g/pal8.bmp" << 251 << 255 << 255 << 255;
    QTest::newRow("pal8 beyond palette") << "g/pal8.bmp" << 252 << 0 << 0 << 0;
    // With three-byte entries, entry 2 starts at byte 6 of the palette; a reader that assumed four
    // bytes would start at byte 8 and get another colour.
    QTest::newRow("pal8os2 three-byte entries") << "g/pal8os2.bmp" << 2 << 102 << 0 << 0;
}

void BmpPixelsTest::colorTables()
{
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const QString dir = SuiteDir();
    if (dir.isEmpty())
        TANDREL_MISSING_TESTDATA("bmpsuite");

    DecodedImage img;
    QVERIFY(DecodeFile(dir + "/" + file, img).ok());
    const gfx::Bitmap& bmp = *img.bitmap;
    QVERIFY(bmp.ColorTable());
    const gfx::RGBQuad& c = bmp.ColorTable()[index];
    QCOMPARE(int(c.red), red);
    QCOMPARE(int(c.green), green);
    QCOMPARE(int(c.blue), blue);
    // Runs over the whole table, not just the entry under test, because the fourth byte of every
    // entry has to be zero.
    for (int i = 0; i < bmp.ColorCount(); ++i)
        QCOMPARE(int(bmp.ColorTable()[i].reserved), 0);
}

// Builds one row per file found on disk, so files added to these folders are picked up without a
// code change. Folder g is left out because its files must decode, which goodFiles() covers.
void BmpPixelsTest::suiteFilesNeverCrash_data()
{
    QTest::addColumn<QString>("path");
    const QString dir = SuiteDir();
    if (dir.isEmpty()) {
        // The empty path is a marker that the test slot recognises, so the missing data is
        // reported there rather than here.
        QTest::newRow("no test data") << QString();
        return;
    }
    for (const char* sub : {"b", "q", "x"}) {
        const QDir d(dir + "/" + sub);
        for (const QString& name : d.entryList({"*.bmp"}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(QString(sub) + "/" + name)) << d.filePath(name);
    }
}

// Accepts either outcome but not a mixture: a success must give a sound bitmap, and a failure must
// give a reason, the format name and no bitmap.
void BmpPixelsTest::suiteFilesNeverCrash()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        TANDREL_MISSING_TESTDATA("bmpsuite");
    DecodedImage img;
    const codecs::Status s = DecodeFile(path, img);
    if (s.ok()) {
        QVERIFY(IsSane(img));
    } else {
        QVERIFY(!s.reason().empty());
        QCOMPARE(s.format(), std::string("BMP"));
        QVERIFY(!img.bitmap);
    }
}

// Each row holds a complete file of one pixel and the colour expected from it, written as
// 0xAARRGGBB.
void BmpPixelsTest::singlePixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<uint>("argb"); // alpha compared only when the image has alpha

    // Writes the pixel as four bytes, low byte first. For a 16-bit pixel the upper two bytes are
    // zero and act as the padding that fills the row to four bytes.
    auto one = [](int headerSize, int bits, std::uint32_t compression, std::vector<std::uint32_t> masks,
                  std::uint32_t pixel) {
        HeaderFields s;
        s.headerSize = std::uint32_t(headerSize);
        s.bitCount = std::uint16_t(bits);
        s.compression = compression;
        s.masks = std::move(masks);
        Put32(s.pixels, pixel);
        return Build(s);
    };
    QTest::newRow("565 is held") << one(40, 16, 3, {0xF800, 0x07E0, 0x001F}, 0x07FF) << 16 << false << 0x0000FFFFu;
    QTest::newRow("555 fields are held") << one(40, 16, 3, {0x7C00, 0x03E0, 0x001F}, 0x7C00) << 16 << false
                                         << 0x00FF0000u;
    // 0x25 is binary 10 010 1, so red is 2 of 3, green 2 of 7 and blue 1 of 1. Scaled to 255 these
    // give 170 (AA), 73 (49) and 255 (FF).
    QTest::newRow("2-3-1 widened by scaling") << one(40, 16, 3, {0x30, 0x0E, 0x01}, 0x25) << 32 << false
                                              << 0x00AA49FFu;
    QTest::newRow("8-8-0 leaves blue black") << one(40, 16, 3, {0xFF00, 0x00FF, 0}, 0x12AB) << 32 << false
                                             << 0x0012AB00u;
    QTest::newRow("4444 alpha bit fields") << one(40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x8F30) << 32
                                           << true << 0x88FF3300u;
    QTest::newRow("5551 in a V5 header") << one(124, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x801F) << 32
                                         << true << 0xFF0000FFu;
    QTest::newRow("32-bit reversed order") << one(40, 32, 3, {0xFF, 0xFF00, 0xFF0000}, 0x00332211) << 32 << false
                                           << 0x00112233u;
    // The top two bits of 0x7FF80000 are 01, so alpha is 1 of 3, or 0x55. Red is 0x3FF and becomes
    // FF; green is 0x200 of 0x3FF and rounds to 0x80.
    QTest::newRow("10-10-10-2 with alpha") << one(124, 32, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000},
                                                  0x7FF80000) << 32 << true << 0x55FF8000u;
    QTest::newRow("standard 32-bit with alpha") << one(108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                                       0x80102030) << 32 << true << 0x80102030u;
    auto raw = [](int headerSize, int bits, std::uint32_t compression, int palette, const char* hex) {
        HeaderFields s;
        s.headerSize = std::uint32_t(headerSize);
        s.bitCount = std::uint16_t(bits);
        s.compression = compression;
        s.paletteEntries = palette;
        s.pixels = QByteArray::fromHex(hex);
        return Build(s);
    };
    // Palette entry i is (i, 2i, 3i) as B, G, R.
    QTest::newRow("2-bit indices become 32-bit") << raw(40, 2, 0, 4, "40000000") << 32 << false << 0x00030201u;
    // One run of a single pixel stored as blue 11, green 22, red 33, followed by the 00 01 end
    // marker.
    QTest::newRow("OS/2 RLE24") << raw(64, 24, 4, 0, "011122330001") << 24 << false << 0x00332211u;
    // Linear fixed point, 1.0 = 8192: half intensity is 188 after the sRGB curve.
    QTest::newRow("64-bit to 32-bit with alpha") << raw(40, 64, 0, 0, "0020000000100010") << 32 << true
                                                 << 0x80BC00FFu;
    // The colour masks are zero and compression is 0, yet the alpha mask in the header still has
    // to take effect.
    QTest::newRow("V5 plain RGB keeps its alpha mask")
        << one(124, 32, 0, {0, 0, 0, 0xFF000000}, 0x40AABBCC) << 32 << true << 0x40AABBCCu;
}

// Checks the depth and alpha flag first, then the one pixel. Without alpha the top byte is masked
// off on both sides, so its content does not matter.
void BmpPixelsTest::singlePixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(uint, argb);
    DecodedImage img;
    const codecs::Status s = DecodeBytes(bytes, img);
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
    QCOMPARE(img.hasAlpha, alpha);
    std::uint32_t px = 0;
    gfx::ReadRowBgra(*img.bitmap, 0, 0, 1, &px);
    const std::uint32_t mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    // Comparing hexadecimal strings makes a failure print both colours in readable form.
    QCOMPARE(QString::number(px & mask, 16), QString::number(argb & mask, 16));
}

// Q_OBJECT is used in a .cpp file, so the .moc include below has to supply the class's meta-object
// code. The guiless main needs no display.
QTEST_GUILESS_MAIN(BmpPixelsTest)
#include "bmp_pixels_test.moc"
