/*
 * Tests the BMP decoder from both ends: suite files on disk that must decode, be refused or at
 * least not crash, and small files built in memory that probe single rules. HeaderFields describes
 * such a file and Build() turns it into bytes, which DecodeBytes() hands to the decoder;
 * DecodeFile() does the same for a path and can report the largest read. Decoded bitmaps are then
 * checked through IsSane(), Indices() or ReadRowBgra(). Tests that need the suite are skipped when
 * SuiteDir() finds none, while the in-memory ones run anywhere.
 */
#include "platform/codecs/Decoders.h"
#include "platform/pixels/RowReader.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

using codecs::DecodedImage;

namespace {

// Gives an empty string both when the variable is unset and when the folder does not exist, so
// callers need a single isEmpty() check.
QString SuiteDir()
{
    const QString root = qEnvironmentVariable("TANDREL_TESTDATA");
    if (root.isEmpty())
        return {};
    const QString dir = root + "/bmpsuite";
    return QDir(dir).exists() ? dir : QString();
}

// Remembers the largest single read, so a decoder that slurps the file shows.
class CountingSource final : public codecs::ByteSource {
public:
    // Keeps a reference, so the wrapped source must outlive this object.
    explicit CountingSource(codecs::ByteSource& in) : in_(in) {}
    std::size_t Read(void* dst, std::size_t n) override
    {
        // Records the size asked for, not the size delivered, and does so before the read. A
        // request for the whole file therefore shows even if it comes back short or fails.
        largest = std::max(largest, n);
        return in_.Read(dst, n);
    }
    bool Seek(std::uint64_t offset) override { return in_.Seek(offset); }
    std::uint64_t Tell() const override { return in_.Tell(); }
    std::uint64_t Size() const override { return in_.Size(); }
    std::size_t largest = 0;

private:
    codecs::ByteSource& in_;
};

// Opens the file, decodes it through a CountingSource and returns the decoder's status. If the
// file cannot be opened, out and largestRead are left untouched, so callers should initialise the
// latter.
codecs::Status DecodeFile(const QString& path, DecodedImage& out, std::size_t* largestRead = nullptr)
{
    std::string why;
    auto file = codecs::FileSource::Open(path.toStdString(), &why);
    if (!file)
        return codecs::Status::Fail("cannot open: " + why);
    CountingSource counting(*file);
    codecs::Status s = codecs::DecodeBmp(counting, out);
    // Copied after decoding and whether or not it succeeded, since the counter dies with this
    // function.
    if (largestRead)
        *largestRead = counting.largest;
    return s;
}

// Reads straight from the caller's array, which lives until the decoder has returned.
codecs::Status DecodeBytes(const QByteArray& bytes, DecodedImage& out)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    return codecs::DecodeBmp(src, out);
}

// Returns the bitmap as 32-bit pixels, row after row with no padding, so pixel (x, y) is at y *
// width + x.
std::vector<std::uint32_t> Pixels(const gfx::Bitmap& bmp)
{
    // Both factors are widened before multiplying, because the product of two ints could overflow
    // for a large image.
    std::vector<std::uint32_t> px(std::size_t(bmp.Width()) * std::size_t(bmp.Height()));
    for (int y = 0; y < bmp.Height(); ++y)
        gfx::ReadRowBgra(bmp, y, 0, bmp.Width(), px.data() + std::size_t(y) * std::size_t(bmp.Width()));
    return px;
}

// Reads every row, so an undersized bitmap trips the sanitizers.
bool IsSane(const DecodedImage& img)
{
    const gfx::Bitmap* bmp = img.bitmap.get();
    // Has to come first: the later checks dereference the pointer, and a zero or negative size
    // would make the row loop pass without reading anything.
    if (!bmp || bmp->Width() <= 0 || bmp->Height() <= 0)
        return false;
    if (bmp->Stride() != gfx::Bitmap::StrideFor(bmp->Width(), bmp->BitsPerPixel()))
        return false;
    // Alpha is carried only by 32-bit bitmaps, so the flag together with any other depth is a
    // contradiction.
    if (img.hasAlpha && bmp->BitsPerPixel() != 32)
        return false;
    // The result is dropped on purpose; touching all the pixels is the point.
    Pixels(*bmp);
    return true;
}

// Palette indices of an indexed bitmap, top row first.
QByteArray Indices(const gfx::Bitmap& bmp)
{
    QByteArray out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        for (int x = 0; x < bmp.Width(); ++x) {
            switch (bmp.BitsPerPixel()) {
            case 8: out.append(char(row[x])); break;
            // Two pixels share a byte, the left one in the high half: 0x12 gives 1 for even x and
            // 2 for odd x.
            case 4: out.append(char((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F)); break;
            // Takes whatever is neither 8 nor 4 bits as 1 bit per pixel, so pass indexed bitmaps
            // only. The leftmost pixel is the highest bit: x = 9 reads bit 6 of byte 1.
            default: out.append(char((row[x >> 3] >> (7 - (x & 7))) & 1)); break;
            }
        }
    }
    return out;
}

// Appends the low 16 bits, low byte first, and drops anything above them.
void Put16(QByteArray& b, std::uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Little-endian like Put16: 0x11223344 is appended as 44 33 22 11. Negative sizes arrive here cast
// to unsigned, so a height of -2 is stored as FE FF FF FF.
void Put32(QByteArray& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A hand-made BMP. Masks sit inside headers of 56 bytes or more, after a 40-byte one.
struct HeaderFields {
    // The defaults describe an uncompressed 8-bit image of one pixel. Nothing ties the fields to
    // each other, which lets a test make the header contradict the data.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    // A negative height marks a file stored top row first.
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    // The count claimed in the header, independent of paletteEntries, which is the number of
    // entries actually written.
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks;
    int paletteEntries = 0;
    // Copied into the file as it stands, so row padding and RLE end markers are up to the test.
    QByteArray pixels;
    std::int64_t pixelOffset = -1; // -1: right after the palette
};

// Lays the file out as file header, info header, masks, palette and pixels. The info part is
// assembled first because the 14-byte file header needs its length. No field is validated, so
// wrong values reach the decoder unchanged.
QByteArray Build(const HeaderFields& s)
{
    QByteArray info;
    Put32(info, s.headerSize);
    // The 12-byte header stores width and height in 16 bits and ends after the bit count;
    // compression, colorsUsed and the rest are not written.
    if (s.headerSize == 12) {
        Put16(info, std::uint32_t(s.width));
        Put16(info, std::uint32_t(s.height));
        Put16(info, s.planes);
        Put16(info, s.bitCount);
    } else {
        Put32(info, std::uint32_t(s.width));
        Put32(info, std::uint32_t(s.height));
        Put16(info, s.planes);
        Put16(info, s.bitCount);
        Put32(info, s.compression);
        Put32(info, std::uint32_t(s.pixels.size()));
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, s.colorsUsed);
        Put32(info, 0);
        // Such headers have four fixed mask slots directly after the first 40 bytes. Masks that
        // were not given become 0, and more than four are ignored.
        if (s.headerSize >= 56)
            for (std::size_t i = 0; i < 4; ++i)
                Put32(info, i < s.masks.size() ? s.masks[i] : 0);
        // Fills the header up to its stated size. With 124 bytes, 40 for the fields and 16 for the
        // masks leave 68 zeros; with 40 bytes nothing is added.
        info.append(QByteArray(int(s.headerSize) - int(info.size()), '\0'));
    }
    // Here the masks follow the header and take as many bytes as were given, so a short list
    // produces a file whose masks are cut off.
    if (s.headerSize < 56)
        for (std::uint32_t m : s.masks)
            Put32(info, m);
    for (int i = 0; i < s.paletteEntries; ++i) {
        // Entry i is (i, 2i, 3i) with a junk reserved byte that must not survive.
        info.append(char(i));
        // Wraps at 256, so the 2i and 3i pattern holds for small palettes; the tests use at most
        // 16 entries.
        info.append(char(2 * i));
        info.append(char(3 * i));
        if (s.headerSize != 12)
            info.append(char(0x7F));
    }
    // A given offset is written as it is and does not move the pixels. By default a 40-byte header
    // with 2 palette entries gives 14 + 40 + 8 = 62.
    const std::int64_t offset = s.pixelOffset >= 0 ? s.pixelOffset : 14 + info.size();
    QByteArray file("BM");
    Put32(file, std::uint32_t(14 + info.size() + s.pixels.size()));
    Put32(file, 0);
    Put32(file, std::uint32_t(offset));
    return file + info + s.pixels;
}

} // namespace

// The suite tests come in pairs of a table slot and a test slot, matched by the _data suffix;
// signature() stands alone because it needs no table.
class BmpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goodFiles_data();
    void goodFiles();
    void colorTables_data();
    void colorTables();
    void suiteFilesNeverCrash_data();
    void suiteFilesNeverCrash();
    void refusals_data();
    void refusals();
    void hostileHeaders_data();
    void hostileHeaders();
    void singlePixels_data();
    void singlePixels();
    void signature();
};

// One row per file that must decode. The streamed values follow the order of the columns, and the
// names must match the QFETCH lines in goodFiles(). Where the reference is empty the picture
// itself is not compared, only its form.
void BmpTest::goodFiles_data()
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
    // Depth 16 alone does not say how the bits are divided, so 5-6-5 files are marked here and
    // 5-5-5 files are not.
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
    // The reference belongs to the pal8 family although the result is 24-bit; the comparison works
    // on expanded colours, not on stored bytes.
    QTest::newRow("q/rgb24rle24") << "q/rgb24rle24.bmp" << 24 << false << false << "g/pal8.bmp" << 0;
    QTest::newRow("q/rgb32-xbgr") << "q/rgb32-xbgr.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("q/rgb32h52") << "q/rgb32h52.bmp" << 32 << false << false << "g/rgb24.bmp" << 0;
    QTest::newRow("q/rgba32-1") << "q/rgba32-1.bmp" << 32 << true << false << "" << 0;
    QTest::newRow("q/rgba32-2") << "q/rgba32-2.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 0;
    QTest::newRow("q/rgba32abf") << "q/rgba32abf.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 0;
    QTest::newRow("q/rgba32h56") << "q/rgba32h56.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 0;
    QTest::newRow("q/rgba32-81284") << "q/rgba32-81284.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 9;
    // The tolerance follows from the step between levels: four bits give steps of 17, so rounding
    // to the nearest is off by at most 8.
    QTest::newRow("q/rgba16-4444") << "q/rgba16-4444.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 8;
    QTest::newRow("q/rgba64") << "q/rgba64.bmp" << 32 << true << false << "q/rgba32-1.bmp" << 1;
}

// Checks status and soundness first, then depth and flags, then pixels. That order matters because
// a failed QVERIFY leaves the slot, which keeps a null bitmap from being dereferenced.
void BmpTest::goodFiles()
{
    QFETCH(QString, file);
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(bool, is565);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    const QString dir = SuiteDir();
    if (dir.isEmpty())
        QSKIP("TANDREL_TESTDATA does not point at a folder holding bmpsuite");

    DecodedImage img;
    std::size_t largestRead = 0;
    const codecs::Status s = DecodeFile(dir + "/" + file, img, &largestRead);
    QVERIFY2(s.ok(), s.reason().c_str());
    QVERIFY(IsSane(img));
    const gfx::Bitmap& bmp = *img.bitmap;
    QCOMPARE(bmp.BitsPerPixel(), bpp);
    QCOMPARE(img.hasAlpha, alpha);
    QCOMPARE(bmp.Is565(), is565);
    // Fails a decoder that loads the file in one go. Reads of up to 4096 bytes are allowed even
    // when a row is shorter, since headers and palettes do not scale with the width.
    QVERIFY2(largestRead <= std::max<std::size_t>(4096, bmp.Stride()), "file was not streamed");
    if (reference.isEmpty())
        return;

    DecodedImage ref;
    QVERIFY(DecodeFile(dir + "/" + reference, ref).ok());
    // Guards the reads below, which use the tested image's size on the reference as well.
    QVERIFY(ref.bitmap->Width() >= bmp.Width() && ref.bitmap->Height() >= bmp.Height());
    // With three channels the shift stops before 24, so alpha is compared only if both images
    // carry it.
    const int channels = img.hasAlpha && ref.hasAlpha ? 4 : 3;
    std::vector<std::uint32_t> got(std::size_t(bmp.Width())), want(std::size_t(bmp.Width()));
    for (int y = 0; y < bmp.Height(); ++y) {
        gfx::ReadRowBgra(bmp, y, 0, bmp.Width(), got.data());
        gfx::ReadRowBgra(*ref.bitmap, y, 0, bmp.Width(), want.data());
        for (int x = 0; x < bmp.Width(); ++x) {
            for (int shift = 0; shift < 8 * channels; shift += 8) {
                const int a = int((got[std::size_t(x)] >> shift) & 0xFF);
                const int b = int((want[std::size_t(x)] >> shift) & 0xFF);
                // A difference equal to the tolerance still passes. The first pixel beyond it ends
                // the test, and the message gives both colours as eight hex digits.
                if (std::abs(a - b) > tolerance)
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3, expected %4")
                                         .arg(x).arg(y)
                                         .arg(got[std::size_t(x)], 8, 16, QChar('0'))
                                         .arg(want[std::size_t(x)], 8, 16, QChar('0'))));
            }
        }
    }
}

// Picks single palette entries whose colours reveal a particular mistake, such as swapped
// channels, a wrong entry size or stale values behind the palette.
void BmpTest::colorTables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    QTest::newRow("pal1wb white first") << "g/pal1wb.bmp" << 0 << 255 << 255 << 255;
    QTest::newRow("pal1bg second") << "g/pal1bg.bmp" << 1 << 64 << 255 << 64;
    QTest::newRow("pal4 second") << "g/pal4.bmp" << 1 << 255 << 0 << 0;
    // The file's palette ends before index 12, but the lookup is still valid: the bitmap's table
    // must reach that far and read black.
    QTest::newRow("pal4 beyond palette") << "g/pal4.bmp" << 12 << 0 << 0 << 0;
    QTest::newRow("pal4gs grey") << "g/pal4gs.bmp" << 1 << 23 << 23 << 23;
    QTest::newRow("pal8 last") << "g/pal8.bmp" << 251 << 255 << 255 << 255;
    QTest::newRow("pal8 beyond palette") << "g/pal8.bmp" << 252 << 0 << 0 << 0;
    QTest::newRow("pal8os2 three-byte entries") << "g/pal8os2.bmp" << 2 << 102 << 0 << 0;
}

// The index is used without a range check, so a row may only name an entry that the decoded
// bitmap's table holds.
void BmpTest::colorTables()
{
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const QString dir = SuiteDir();
    if (dir.isEmpty())
        QSKIP("TANDREL_TESTDATA does not point at a folder holding bmpsuite");

    DecodedImage img;
    QVERIFY(DecodeFile(dir + "/" + file, img).ok());
    const gfx::Bitmap& bmp = *img.bitmap;
    QVERIFY(bmp.ColorTable());
    const gfx::RGBQuad& c = bmp.ColorTable()[index];
    QCOMPARE(int(c.red), red);
    QCOMPARE(int(c.green), green);
    QCOMPARE(int(c.blue), blue);
    for (int i = 0; i < bmp.ColorCount(); ++i)
        QCOMPARE(int(bmp.ColorTable()[i].reserved), 0);
}

// Lists the files of three folders at run time, sorted by name. Without the suite it adds a single
// row with an empty path, which the test slot turns into a skip.
void BmpTest::suiteFilesNeverCrash_data()
{
    QTest::addColumn<QString>("path");
    const QString dir = SuiteDir();
    if (dir.isEmpty()) {
        QTest::newRow("no test data") << QString();
        return;
    }
    for (const char* sub : {"b", "q", "x"}) {
        const QDir d(dir + "/" + sub);
        for (const QString& name : d.entryList({"*.bmp"}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(QString(sub) + "/" + name)) << d.filePath(name);
    }
}

// Does not say whether a file should decode, only that the result is consistent: either a sound
// bitmap, or a reason and no bitmap.
void BmpTest::suiteFilesNeverCrash()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("TANDREL_TESTDATA does not point at a folder holding bmpsuite");
    DecodedImage img;
    const codecs::Status s = DecodeFile(path, img);
    if (s.ok()) {
        QVERIFY(IsSane(img));
    } else {
        QVERIFY(!s.reason().empty());
        QVERIFY(!img.bitmap);
    }
}

// The second column is a fragment of the decoder's reason, so rewording a message in the decoder
// can break these rows.
void BmpTest::refusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    QTest::newRow("shortfile") << "b/shortfile.bmp" << "truncated";
    QTest::newRow("badbitcount") << "b/badbitcount.bmp" << "bit count";
    QTest::newRow("badplanes") << "b/badplanes.bmp" << "planes";
    QTest::newRow("badwidth") << "b/badwidth.bmp" << "width";
    QTest::newRow("badheadersize") << "b/badheadersize.bmp" << "header size";
    QTest::newRow("reallybig") << "b/reallybig.bmp" << "too large";
}

// Looks at the reason as well as the failure, so a file refused on the wrong grounds is noticed.
// The bitmap must stay null too.
void BmpTest::refusals()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const QString dir = SuiteDir();
    if (dir.isEmpty())
        QSKIP("TANDREL_TESTDATA does not point at a folder holding bmpsuite");
    DecodedImage img;
    const codecs::Status s = DecodeFile(dir + "/" + file, img);
    QVERIFY(!s.ok());
    QVERIFY2(QString::fromStdString(s.reason()).contains(reason), s.reason().c_str());
    QVERIFY(!img.bitmap);
}

// Holds malformed files that must be refused and odd ones that must still decode. An empty failure
// column marks the second kind, and only then is the indices column used.
void BmpTest::hostileHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");  // part of the reason, or empty when it must decode
    QTest::addColumn<QByteArray>("indices"); // when it decodes: palette indices, top row first

    // Takes the RLE stream as hex. The 16 palette entries cover the indices used in the streams,
    // up to 0x0C.
    auto rle8 = [](int w, int h, const char* hex) {
        HeaderFields s;
        s.width = w;
        s.height = h;
        s.compression = 1;
        s.paletteEntries = 16;
        s.pixels = QByteArray::fromHex(hex);
        return s;
    };
    // Fills the data with index 1, which the two-entry palette contains. The byte count is passed
    // separately from the size so that a test can supply too little.
    auto raw8 = [](int w, int h, int bytes) {
        HeaderFields s;
        s.width = w;
        s.height = h;
        s.paletteEntries = 2;
        s.pixels = QByteArray(bytes, '\1');
        return s;
    };
    // Changes a copy of the fields and builds the file from it, so each row shows just what
    // differs from a valid image.
    auto with = [](HeaderFields s, auto change) {
        change(s);
        return Build(s);
    };
    const QByteArray none;

    QTest::newRow("empty file") << QByteArray() << "too short" << none;
    // The complete file has 66 bytes; 30 keep the 14-byte file header and the first 16 bytes of
    // the info header.
    QTest::newRow("header cut short") << Build(raw8(1, 1, 4)).left(30) << "truncated" << none;
    QTest::newRow("width 0") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 0; }) << "width" << none;
    QTest::newRow("core width 0") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.headerSize = 12; s.width = 0; })
                                  << "width" << none;
    QTest::newRow("height 0") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.height = 0; }) << "height" << none;
    // This value has no positive counterpart in 32 bits, so negating it to get the number of rows
    // would overflow.
    QTest::newRow("height INT32_MIN") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.height = INT32_MIN; })
                                      << "height" << none;
    QTest::newRow("width*height overflows")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; }) << "too large" << none;
    // 2^28 pixels of 8 bytes make a row of 2^31 bytes, one more than a signed 32-bit integer can
    // hold. The expected reason is the missing data, not the size.
    QTest::newRow("2 GiB row at 64 bpp on a short file")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 1 << 28; s.bitCount = 64; }) << "truncated" << none;
    // 16384 * 16384 is 2^28 pixels, the same count as in the row above, and must still pass the
    // size limit so that the short data is what gets reported.
    QTest::newRow("at the cap but short")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 16384; s.height = -16384; }) << "truncated" << none;
    QTest::newRow("bit count 7") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.bitCount = 7; }) << "bit count" << none;
    QTest::newRow("planes 2") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.planes = 2; }) << "planes" << none;
    QTest::newRow("RLE8 at 4 bpp") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.compression = 1; s.bitCount = 4; })
                                   << "RLE8" << none;
    QTest::newRow("bit fields at 8 bpp") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.compression = 3; s.masks = {0xE0, 0x1C, 0x03}; }) << "bit fields" << none;
    QTest::newRow("compression 99") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.compression = 99; })
                                    << "compression" << none;
    QTest::newRow("bit field masks all 0") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.bitCount = 16; s.compression = 3; s.paletteEntries = 0; s.masks = {0, 0, 0}; }) << "zero" << none;
    // The first two masks share the bits 0x0F00.
    QTest::newRow("bit field masks overlap") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.bitCount = 16; s.compression = 3; s.paletteEntries = 0; s.masks = {0xFF00, 0x0FF0, 0x000F}; })
                                             << "overlap" << none;
    QTest::newRow("16-bit mask above bit 15") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.bitCount = 16; s.compression = 3; s.paletteEntries = 0; s.masks = {0x1F0000, 0x03E0, 0x001F}; })
                                              << "outside" << none;
    // Only 4 of the 12 mask bytes exist. The pixel data is empty too, as its bytes would otherwise
    // be read as the remaining masks.
    QTest::newRow("bit field masks cut off") << with(raw8(1, 1, 0), [](HeaderFields& s) {
        s.bitCount = 32; s.compression = 3; s.paletteEntries = 0; s.masks = {0xFF0000}; }) << "masks" << none;
    QTest::newRow("pixel offset beyond file") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.pixelOffset = 1 << 20; })
                                              << "beyond" << none;
    // The headers take 14 + 40 = 54 bytes, so an offset of 20 points into the info header.
    QTest::newRow("pixel offset inside header") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.pixelOffset = 20; })
                                                << "header" << none;
    // Four rows of 4 bytes need 16, and only 12 are there.
    QTest::newRow("pixels truncated") << Build(raw8(4, 4, 12)) << "truncated" << none;
    // Rows of 2 pixels are padded to 4 bytes, so two full rows would take 8. With 6 bytes just the
    // final padding is absent, and since no pixel is lost the file must decode.
    QTest::newRow("last row without padding") << Build(raw8(2, 2, 6)) << "" << QByteArray("\1\1\1\1");
    QTest::newRow("huge colours used is clamped")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.colorsUsed = 0xFFFFFFFF; }) << "" << QByteArray("\1");
    QTest::newRow("RLE top-down") << with(rle8(4, 2, "02050001"), [](HeaderFields& s) { s.height = -2; })
                                  << "top-down" << none;
    // One run and then nothing: the image is not finished and there is no end marker, so this is
    // refused.
    QTest::newRow("RLE stream ends early") << Build(rle8(4, 2, "0205")) << "truncated" << none;

    // Bottom row first in the stream; the rows below are listed top row first.
    QTest::newRow("RLE8 run past the row end") << Build(rle8(4, 2, "0A050001")) << ""
                                               << QByteArray::fromHex("0000000005050505");
    // The literal has 6 pixels for a row of 4. The last two are dropped but must still be
    // consumed, or 05 06 would be taken for a run.
    QTest::newRow("RLE8 literal past the row end") << Build(rle8(4, 2, "00060102030405060001")) << ""
                                                   << QByteArray::fromHex("0000000001020304");
    // The delta moves 5 rows on in an image of 2, so the run of nines that follows lands nowhere
    // and the picture stays 0.
    QTest::newRow("RLE8 delta past the bottom") << Build(rle8(4, 2, "0002000502090001")) << ""
                                                << QByteArray::fromHex("0000000000000000");
    // The delta moves 200 pixels right, so the first run is lost. The end of line then returns to
    // column 0 of the next row, where the second run puts two sevens.
    QTest::newRow("RLE8 delta past the right") << Build(rle8(4, 2, "0002C8000207000002070001")) << ""
                                               << QByteArray::fromHex("0707000000000000");
    // Two line ends leave the single row behind, and the last run is dropped. There is no end
    // marker, yet the file must decode.
    QTest::newRow("RLE8 end of line past the top") << Build(rle8(4, 1, "0103000000000103")) << ""
                                                   << QByteArray::fromHex("03000000");
    // An RLE4 run alternates the two halves of its byte, so 12 gives 1, 2, 1 and the other five
    // pixels are cut.
    QTest::newRow("RLE4 run past the row end") << with(rle8(3, 2, "08120001"), [](HeaderFields& s) {
        s.bitCount = 4; s.compression = 2; }) << "" << QByteArray::fromHex("000000010201");
    // Three literal pixels take two bytes, AB C0, whose last half is filler. The run 05 34 on the
    // next row is cut to 3, 4, 3.
    QTest::newRow("RLE4 odd literal") << with(rle8(3, 2, "0003ABC0000005340001"), [](HeaderFields& s) {
        s.bitCount = 4; s.compression = 2; }) << "" << QByteArray::fromHex("0304030a0b0c");
}

// For refused files the reason must contain the given fragment and no bitmap may be left. For the
// others the exact indices are compared, so a dropped or shifted pixel shows.
void BmpTest::hostileHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    QFETCH(QByteArray, indices);
    DecodedImage img;
    const codecs::Status s = DecodeBytes(bytes, img);
    if (!failure.isEmpty()) {
        QVERIFY2(!s.ok(), "decoded a file that must be refused");
        QVERIFY2(QString::fromStdString(s.reason()).contains(failure), s.reason().c_str());
        QVERIFY(!img.bitmap);
        return;
    }
    QVERIFY2(s.ok(), s.reason().c_str());
    QVERIFY(IsSane(img));
    QCOMPARE(Indices(*img.bitmap), indices);
}

// Covers the ways a pixel can be stored. The expectations also fix the depth: the 5-6-5 and 5-5-5
// rows stay at 16 bits, while the other mask layouts become 32.
void BmpTest::singlePixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<uint>("argb"); // alpha compared only when the image has alpha

    auto one = [](int headerSize, int bits, std::uint32_t compression, std::vector<std::uint32_t> masks,
                  std::uint32_t pixel) {
        HeaderFields s;
        s.headerSize = std::uint32_t(headerSize);
        s.bitCount = std::uint16_t(bits);
        s.compression = compression;
        s.masks = std::move(masks);
        // The image is one pixel wide, so four bytes make a full row at 16 as well as at 32 bits;
        // in the first case the upper half is padding.
        Put32(s.pixels, pixel);
        return Build(s);
    };
    QTest::newRow("565 is held") << one(40, 16, 3, {0xF800, 0x07E0, 0x001F}, 0x07FF) << 16 << false << 0x0000FFFFu;
    QTest::newRow("555 fields are held") << one(40, 16, 3, {0x7C00, 0x03E0, 0x001F}, 0x7C00) << 16 << false
                                         << 0x00FF0000u;
    QTest::newRow("2-3-1 widened by scaling") << one(40, 16, 3, {0x30, 0x0E, 0x01}, 0x25) << 32 << false
                                              << 0x00AA49FFu;
    // A mask of 0 means the channel is absent, and it has to read as 0 rather than cause a refusal
    // or a division by zero. Red is 0x12 and green 0xAB.
    QTest::newRow("8-8-0 leaves blue black") << one(40, 16, 3, {0xFF00, 0x00FF, 0}, 0x12AB) << 32 << false
                                             << 0x0012AB00u;
    // The fields of 0x8F30 are alpha 8, red F, green 3 and blue 0; repeating each digit gives 88,
    // FF, 33 and 00.
    QTest::newRow("4444 alpha bit fields") << one(40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x8F30) << 32
                                           << true << 0x88FF3300u;
    // A single alpha bit scales to either 0 or 255. Here it is set, and blue is at its full 0x1F.
    QTest::newRow("5551 in a V5 header") << one(124, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x801F) << 32
                                         << true << 0xFF0000FFu;
    // Red sits in the lowest byte, so 0x00332211 has red 11, green 22 and blue 33.
    QTest::newRow("32-bit reversed order") << one(40, 32, 3, {0xFF, 0xFF00, 0xFF0000}, 0x00332211) << 32 << false
                                           << 0x00112233u;
    QTest::newRow("10-10-10-2 with alpha") << one(124, 32, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000},
                                                  0x7FF80000) << 32 << true << 0x55FF8000u;
    QTest::newRow("standard 32-bit with alpha") << one(108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                                       0x80102030) << 32 << true << 0x80102030u;
    // Used where the pixel bytes or a palette have to be spelled out; no masks are set.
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
    QTest::newRow("OS/2 RLE24") << raw(64, 24, 4, 0, "011122330001") << 24 << false << 0x00332211u;
    // Linear fixed point, 1.0 = 8192: half intensity is 188 after the sRGB curve.
    QTest::newRow("64-bit to 32-bit with alpha") << raw(40, 64, 0, 0, "0020000000100010") << 32 << true
                                                 << 0x80BC00FFu;
    QTest::newRow("V5 plain RGB keeps its alpha mask")
        << one(124, 32, 0, {0, 0, 0, 0xFF000000}, 0x40AABBCC) << 32 << true << 0x40AABBCCu;
}

// Reads the one pixel as 0xAARRGGBB and compares it after masking.
void BmpTest::singlePixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(uint, argb);
    DecodedImage img;
    const codecs::Status s = DecodeBytes(bytes, img);
    QVERIFY2(s.ok(), s.reason().c_str());
    QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
    QCOMPARE(img.hasAlpha, alpha);
    std::uint32_t px = 0;
    gfx::ReadRowBgra(*img.bitmap, 0, 0, 1, &px);
    // Without alpha the top byte has no defined meaning, so it is cleared on both sides.
    const std::uint32_t mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    QCOMPARE(QString::number(px & mask, 16), QString::number(argb & mask, 16));
}

// Both letters have to match, and a length of 1 must be refused even though the array behind it
// does start with BM.
void BmpTest::signature()
{
    const std::uint8_t bm[] = {'B', 'M', 0, 0};
    const std::uint8_t ba[] = {'B', 'A', 0, 0};
    QVERIFY(codecs::IsBmpSignature(bm, sizeof bm));
    QVERIFY(!codecs::IsBmpSignature(bm, 1));
    QVERIFY(!codecs::IsBmpSignature(ba, sizeof ba));
}

// Runs without a GUI. The include that follows brings in the meta-object code needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(BmpTest)
#include "bmp_test.moc"
