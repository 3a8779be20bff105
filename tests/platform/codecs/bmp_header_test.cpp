/*
 * Decodes BMP files with one claim bent out of shape and checks either the exact refusal or the
 * exact palette indices. Each _data slot fills the table that the slot of the same name then
 * reads, once per row. The refusals come from files on disk, while the hostile headers are built
 * in memory by changing a small valid description before its bytes are made. A refusal has to
 * carry a code, a reason and the format's name, and must leave no bitmap behind.
 */
#include "BmpFixtures.h"
#include "StatusNames.h"

#include <QtTest>

// What a BMP's header, its offsets and its RLE streams may claim, and which
// files are refused for it.

using codecs::DecodedImage;
using codecs::StatusCode;
using namespace test;

class BmpHeaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data();
    void refusals();
    void hostileHeaders_data();
    void hostileHeaders();
    void signature();
};

void BmpHeaderTest::refusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<StatusCode>("code");

    QTest::newRow("shortfile") << "b/shortfile.bmp" << StatusCode::Truncated;
    QTest::newRow("badbitcount") << "b/badbitcount.bmp" << StatusCode::BadHeader;
    QTest::newRow("badplanes") << "b/badplanes.bmp" << StatusCode::BadHeader;
    QTest::newRow("badwidth") << "b/badwidth.bmp" << StatusCode::BadHeader;
    QTest::newRow("badheadersize") << "b/badheadersize.bmp" << StatusCode::BadHeader;
    // Refused for its size, not as a broken header, so a user can be told which of the two it was.
    QTest::newRow("reallybig") << "b/reallybig.bmp" << StatusCode::TooLarge;
}

void BmpHeaderTest::refusals()
{
    QFETCH(QString, file);
    QFETCH(StatusCode, code);
    const QString dir = SuiteDir();
    if (dir.isEmpty())
        TANDREL_MISSING_TESTDATA("bmpsuite");
    DecodedImage img;
    const codecs::Status s = DecodeFile(dir + "/" + file, img);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), code);
    QVERIFY(!s.reason().empty());
    QCOMPARE(s.format(), std::string("BMP"));
    QVERIFY(!img.bitmap);
}

void BmpHeaderTest::hostileHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<StatusCode>("failure"); // Ok when it must decode
    QTest::addColumn<QByteArray>("indices"); // when it decodes: palette indices, top row first

    // Takes the stream as hex text. The 16 palette entries cover the highest index drawn below,
    // 0x0C; the RLE4 rows reuse this and change the depth and compression.
    auto rle8 = [](int w, int h, const char* hex) {
        HeaderFields s;
        s.width = w;
        s.height = h;
        s.compression = 1;
        s.paletteEntries = 16;
        s.pixels = QByteArray::fromHex(hex);
        return s;
    };
    // The byte count is given apart from the width and height, so that a file can hold less than
    // its header promises. Each pixel is index 1, so two palette entries are enough.
    auto raw8 = [](int w, int h, int bytes) {
        HeaderFields s;
        s.width = w;
        s.height = h;
        s.paletteEntries = 2;
        s.pixels = QByteArray(bytes, '\1');
        return s;
    };
    // Takes the fields by value and applies one change before the file is built, so a row differs
    // from its base in just what its lambda sets.
    auto with = [](HeaderFields s, auto change) {
        change(s);
        return Build(s);
    };
    // Fills the third column of refused rows; hostileHeaders returns before it reads the indices
    // for them.
    const QByteArray none;

    QTest::newRow("empty file") << QByteArray() << StatusCode::Truncated << none;
    // 30 bytes hold the 14-byte file header and just 16 bytes of the header after it.
    QTest::newRow("header cut short") << Build(raw8(1, 1, 4)).left(30) << StatusCode::Truncated << none;
    QTest::newRow("width 0") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 0; })
                             << StatusCode::BadHeader << none;
    // The 12-byte core header stores its sizes in 16 bits, at other offsets than the longer
    // headers, so its zero width needs a row of its own.
    QTest::newRow("core width 0") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.headerSize = 12; s.width = 0; })
                                  << StatusCode::BadHeader << none;
    QTest::newRow("height 0") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.height = 0; })
                              << StatusCode::BadHeader << none;
    // A negative height means top row first, but this one has no positive counterpart in 32 bits,
    // so it must be refused before it is negated.
    QTest::newRow("height INT32_MIN") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.height = INT32_MIN; })
                                      << StatusCode::BadHeader << none;
    // In 32 bits this product wraps round to 1 and would pass as a tiny image; the size check has
    // to work in a wider type.
    QTest::newRow("width*height overflows")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; })
        << StatusCode::TooLarge << none;
    // 2^28 pixels of 8 bytes make a row of 2^31 bytes, one more than a signed 32-bit int holds.
    // The expected refusal is for the 4 bytes of pixels present, not for the size.
    QTest::newRow("2 GiB row at 64 bpp on a short file")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 1 << 28; s.bitCount = 64; })
        << StatusCode::Truncated << none;
    // 32768 x 32768 is 2^30 pixels, still within the limit, so the missing data is what refuses
    // it. The negative height must count by its magnitude.
    QTest::newRow("at the cap but short")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.width = 32768; s.height = -32768; })
        << StatusCode::Truncated << none;
    QTest::newRow("bit count 7") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.bitCount = 7; })
                                 << StatusCode::BadHeader << none;
    QTest::newRow("planes 2") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.planes = 2; })
                              << StatusCode::BadHeader << none;
    QTest::newRow("RLE8 at 4 bpp") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.compression = 1; s.bitCount = 4; })
                                   << StatusCode::BadHeader << none;
    // Compression 3 puts colour masks in the header, which have a meaning for 16- and 32-bit
    // pixels but not for palette indices.
    QTest::newRow("bit fields at 8 bpp") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.compression = 3; s.masks = {0xE0, 0x1C, 0x03}; }) << StatusCode::BadHeader << none;
    // An unknown compression is reported as Unsupported, not BadHeader: the header may be sound
    // and the method merely one that is not read.
    QTest::newRow("compression 99") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.compression = 99; })
                                    << StatusCode::Unsupported << none;
    QTest::newRow("bit field masks all 0") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.bitCount = 16; s.compression = 3; s.paletteEntries = 0; s.masks = {0, 0, 0}; })
                                           << StatusCode::BadHeader << none;
    // The first two masks share bits 8 to 11 (0xFF00 & 0x0FF0 is 0x0F00), so one bit would belong
    // to two channels.
    QTest::newRow("bit field masks overlap") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.bitCount = 16; s.compression = 3; s.paletteEntries = 0; s.masks = {0xFF00, 0x0FF0, 0x000F}; })
                                             << StatusCode::BadHeader << none;
    // The first mask covers bits 16 to 20, which a 16-bit pixel does not have.
    QTest::newRow("16-bit mask above bit 15") << with(raw8(1, 1, 4), [](HeaderFields& s) {
        s.bitCount = 16; s.compression = 3; s.paletteEntries = 0; s.masks = {0x1F0000, 0x03E0, 0x001F}; })
                                              << StatusCode::BadHeader << none;
    // One mask of three and no pixel bytes, so the file ends where the second mask should start.
    QTest::newRow("bit field masks cut off") << with(raw8(1, 1, 0), [](HeaderFields& s) {
        s.bitCount = 32; s.compression = 3; s.paletteEntries = 0; s.masks = {0xFF0000}; })
                                             << StatusCode::Truncated << none;
    QTest::newRow("pixel offset beyond file") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.pixelOffset = 1 << 20; })
                                              << StatusCode::Truncated << none;
    // Offset 20 is 6 bytes into the header that follows the 14-byte file header, so header fields
    // would be drawn as pixels.
    QTest::newRow("pixel offset inside header") << with(raw8(1, 1, 4), [](HeaderFields& s) { s.pixelOffset = 20; })
                                                << StatusCode::BadHeader << none;
    // Four rows of 4 bytes need 16, and 12 hold three rows.
    QTest::newRow("pixels truncated") << Build(raw8(4, 4, 12)) << StatusCode::Truncated << none;
    // Rows of 2 pixels are padded to 4 bytes, so a full file has 8. These 6 lack just the padding
    // after the last row, which holds no pixel, and the file must decode.
    QTest::newRow("last row without padding") << Build(raw8(2, 2, 6)) << StatusCode::Ok << QByteArray("\1\1\1\1");
    // 8-bit pixels can name 256 colours at most, so the claimed count must not set the size of a
    // read or an allocation.
    QTest::newRow("huge colours used is clamped")
        << with(raw8(1, 1, 4), [](HeaderFields& s) { s.colorsUsed = 0xFFFFFFFF; })
        << StatusCode::Ok << QByteArray("\1");
    QTest::newRow("RLE top-down") << with(rle8(4, 2, "02050001"), [](HeaderFields& s) { s.height = -2; })
                                  << StatusCode::BadHeader << none;
    // Two pixels are drawn and then the stream stops, with rows left and no end code 00 01.
    QTest::newRow("RLE stream ends early") << Build(rle8(4, 2, "0205")) << StatusCode::Truncated << none;

    // Bottom row first in the stream; the rows below are listed top row first.
    QTest::newRow("RLE8 run past the row end") << Build(rle8(4, 2, "0A050001")) << StatusCode::Ok
                                               << QByteArray::fromHex("0000000005050505");
    // Of the literal's six indices four fit the row; 05 and 06 must be dropped and not spill into
    // the row above. The run in the row before this one is clipped the same way, from ten pixels
    // to four.
    QTest::newRow("RLE8 literal past the row end") << Build(rle8(4, 2, "00060102030405060001")) << StatusCode::Ok
                                                   << QByteArray::fromHex("0000000001020304");
    // The delta moves up 5 rows in an image of 2, so the run after it lands nowhere.
    QTest::newRow("RLE8 delta past the bottom") << Build(rle8(4, 2, "0002000502090001")) << StatusCode::Ok
                                                << QByteArray::fromHex("0000000000000000");
    // The delta moves 200 columns right and the first run is lost. The end of line then returns to
    // column 0 one row up, where the second run shows.
    QTest::newRow("RLE8 delta past the right") << Build(rle8(4, 2, "0002C8000207000002070001")) << StatusCode::Ok
                                               << QByteArray::fromHex("0707000000000000");
    // Two end-of-line codes leave the single row, so the last run is dropped. There is no end
    // code, yet the file decodes, since no row is left to fill.
    QTest::newRow("RLE8 end of line past the top") << Build(rle8(4, 1, "0103000000000103")) << StatusCode::Ok
                                                   << QByteArray::fromHex("03000000");
    // Eight pixels alternate between the nibbles 1 and 2; the row keeps the first three: 1, 2, 1.
    QTest::newRow("RLE4 run past the row end") << with(rle8(3, 2, "08120001"), [](HeaderFields& s) {
        s.bitCount = 4; s.compression = 2; }) << StatusCode::Ok << QByteArray::fromHex("000000010201");
    // Three literal nibbles A, B, C take two bytes, the last nibble unused. The next row's run of
    // five alternates 3 and 4 and is cut to 3, 4, 3.
    QTest::newRow("RLE4 odd literal") << with(rle8(3, 2, "0003ABC0000005340001"), [](HeaderFields& s) {
        s.bitCount = 4; s.compression = 2; }) << StatusCode::Ok << QByteArray::fromHex("0304030a0b0c");
}

void BmpHeaderTest::hostileHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(StatusCode, failure);
    QFETCH(QByteArray, indices);
    DecodedImage img;
    const codecs::Status s = DecodeBytes(bytes, img);
    if (failure != StatusCode::Ok) {
        QVERIFY2(!s.ok(), "decoded a file that must be refused");
        QCOMPARE(s.code(), failure);
        QVERIFY(!s.reason().empty());
        QCOMPARE(s.format(), std::string("BMP"));
        QVERIFY(!img.bitmap);
        return;
    }
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(IsSane(img));
    QCOMPARE(Indices(*img.bitmap), indices);
}

void BmpHeaderTest::signature()
{
    const std::uint8_t bm[] = {'B', 'M', 0, 0};
    const std::uint8_t ba[] = {'B', 'A', 0, 0};
    QVERIFY(codecs::IsBmpSignature(bm, sizeof bm));
    // With one byte given, the M lies beyond the stated length and must not count, though it is
    // there in the array.
    QVERIFY(!codecs::IsBmpSignature(bm, 1));
    QVERIFY(!codecs::IsBmpSignature(ba, sizeof ba));
}

QTEST_GUILESS_MAIN(BmpHeaderTest)
#include "bmp_header_test.moc"
