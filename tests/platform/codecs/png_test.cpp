/*
 * Runs DecodePng over the PngSuite images. Files whose name starts with x must be refused with a
 * known status code; the others must match reference pixels stored as JSON. The depth and alpha
 * expected of a valid file are worked out from its own chunks by ReadHeader and ExpectedFormat, so
 * the decoder is not checked against itself. Further tests cut good files short and try the
 * signature check alone.
 */
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"
#include "platform/pixels/RowReader.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTest>

#include <vector>

using codecs::StatusCode;

namespace {

QString SuiteDir()
{
    return test::TestDataDir(QStringLiteral("pngsuite"), QStringLiteral("png"));
}

// A colorType of -1 means that no complete IHDR was found.
struct Header {
    int colorType = -1;
    int depth = 0;
    bool trns = false;
};

// Walks the chunk list; the decoder under test is not asked about its own input.
Header ReadHeader(const QByteArray& file)
{
    Header h;
    auto u32 = [&](qsizetype at) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.constData() + at);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    // Eight bytes are enough to read length and type. In IHDR the data starts at offset 8, and
    // after width and height come depth at 16 and colour type at 17, so the whole header needs 8 +
    // 13 = 21 bytes. The walk may stop at IDAT because tRNS has to stand before the image data.
    for (qsizetype at = 8; at + 8 <= file.size();) {
        const quint32 length = u32(at);
        const QByteArray type = file.mid(at + 4, 4);
        if (type == "IHDR" && at + 21 <= file.size()) {
            h.depth = static_cast<unsigned char>(file[at + 16]);
            h.colorType = static_cast<unsigned char>(file[at + 17]);
        } else if (type == "tRNS") {
            h.trns = true;
        } else if (type == "IDAT") {
            break;
        }
        at += 12 + qsizetype(length);
    }
    return h;
}

// The held formats: palette alpha is dropped, so palette files stay indexed.
void ExpectedFormat(const Header& h, int* bpp, bool* alpha)
{
    *alpha = h.colorType == 4 || h.colorType == 6 || (h.trns && h.colorType != 3);
    // Alpha forces 32 bits whatever the file's depth: 8-bit grey with tRNS becomes 32. Without it,
    // palette and grey files keep their depth, except that 2 bits are held as 4 and 16-bit grey as
    // 32. Colour files give 24, or 32 when their samples have 16 bits.
    if (*alpha)
        *bpp = 32;
    else if (h.colorType == 3 || h.colorType == 0)
        *bpp = h.depth == 2 ? 4 : h.depth == 16 ? 32 : h.depth;
    else
        *bpp = h.depth == 16 ? 32 : 24;
}

// Pixels as r,g,b,a bytes, reduced to 8 bits when the file is 16-bit.
std::vector<int> ExpectedPixels(const QString& jsonDir, const QString& name, int depth)
{
    // Some 16-bit files have a second reference, already reduced to 8 bits, and that one is
    // preferred. Otherwise the full samples are scaled below.
    QFile to8(jsonDir + "/" + name + "_to8.json");
    const bool reduced = depth == 16 && to8.exists();
    QFile f(reduced ? to8.fileName() : jsonDir + "/" + name + ".json");
    // An empty result makes validFile fail at its size check, so a missing reference cannot pass
    // unnoticed.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray array = QJsonDocument::fromJson(f.readAll()).array();
    std::vector<int> pixels;
    pixels.reserve(std::size_t(array.size()));
    for (const QJsonValue& v : array) {
        const int x = v.toInt();
        // Adding 32767, about half the divisor, rounds to the nearest value: 32768 gives 8388607 /
        // 65535 = 128, and 65535 gives 255. The largest product still fits an int.
        pixels.push_back(depth == 16 && !reduced ? (x * 255 + 32767) / 65535 : x);
    }
    return pixels;
}

// A file that cannot be opened comes back as ReadFailed, a code that brokenFile expects of no
// file, so a wrong path fails there too.
codecs::Status DecodeFile(const QString& path, codecs::DecodedImage& out)
{
    std::string reason;
    auto src = codecs::FileSource::Open(path.toStdString(), &reason);
    if (!src)
        return codecs::Status::Fail(StatusCode::ReadFailed, reason);
    return codecs::DecodePng(*src, out);
}

} // namespace

class PngTest : public QObject {
    Q_OBJECT

private:
    void SuiteRows(bool broken)
    {
        QTest::addColumn<QString>("name");
        const QString dir = SuiteDir();
        // An empty directory is caught first, as "/png" alone would point to the root of the file
        // system.
        const QStringList files =
            dir.isEmpty() ? QStringList() : QDir(dir + "/png").entryList({"*.png"}, QDir::Files, QDir::Name);
        // One empty row, which the test function skips or fails on.
        if (files.isEmpty())
            QTest::newRow("no test data") << QString();
        // The row tag keeps the whole file name, while the test gets it without ".png", because
        // the JSON references are named after the same stem.
        for (const QString& file : files) {
            if (file.startsWith('x') == broken)
                QTest::newRow(qPrintable(file)) << file.chopped(4);
        }
    }

private Q_SLOTS:
    void validFile_data() { SuiteRows(false); }
    void validFile()
    {
        QFETCH(QString, name);
        if (name.isEmpty())
            TANDREL_MISSING_TESTDATA("pngsuite/png");
        const QString path = SuiteDir() + "/png/" + name + ".png";
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Header h = ReadHeader(file.readAll());

        codecs::DecodedImage img;
        const codecs::Status st = DecodeFile(path, img);
        QVERIFY2(st.ok(), st.Message().c_str());
        QVERIFY(img.bitmap);
        int bpp = 0;
        bool alpha = false;
        ExpectedFormat(h, &bpp, &alpha);
        QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
        QCOMPARE(img.hasAlpha, alpha);

        const std::vector<int> want = ExpectedPixels(SuiteDir() + "/json", name, h.depth);
        const int w = img.bitmap->Width();
        const int hgt = img.bitmap->Height();
        // Four values per pixel. This must hold before the loop below takes pointers into the
        // vector.
        QCOMPARE(want.size(), std::size_t(w) * std::size_t(hgt) * 4);
        // Scaling 16 bits to 8 may round the other way than the reference did.
        const int tolerance = h.depth == 16 ? 1 : 0;
        std::vector<std::uint32_t> row(std::size_t(w), 0);
        for (int y = 0; y < hgt; ++y) {
            gfx::ReadRowBgra(*img.bitmap, y, 0, w, row.data());
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = row[std::size_t(x)];
                // The row holds alpha in the top byte and blue in the lowest, the reference lists
                // r, g, b, a. A pixel of 0x80FF0010 becomes 255, 0, 16, 128.
                const int got[4] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), int(p >> 24)};
                const int* ref = &want[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                // Held formats without alpha drop the palette's and tRNS's alpha by design.
                for (int ch = 0; ch < (alpha ? 4 : 3); ++ch) {
                    if (std::abs(got[ch] - ref[ch]) > tolerance)
                        QFAIL(qPrintable(QString("pixel %1,%2 channel %3: got %4, want %5")
                                             .arg(x).arg(y).arg(ch).arg(got[ch]).arg(ref[ch])));
                }
            }
        }
    }

    // Damaged signatures are expected under two codes: a change in byte 1, 2 or 4 gives
    // NotRecognised, one in the line ends or in byte 7 gives BadHeader.
    void brokenFile_data() { SuiteRows(true); }
    void brokenFile()
    {
        QFETCH(QString, name);
        if (name.isEmpty())
            TANDREL_MISSING_TESTDATA("pngsuite/png");
        // What each broken file of the suite has wrong, after its name.
        static const QMap<QString, StatusCode> kWrong = {
            {"xc1n0g08", StatusCode::BadHeader},     // colour type 1
            {"xc9n2c08", StatusCode::BadHeader},     // colour type 9
            {"xcrn0g04", StatusCode::BadHeader},     // its LF bytes turned into CR
            {"xcsn0g01", StatusCode::BadData},       // image data checksum
            {"xd0n2c08", StatusCode::BadHeader},     // bit depth 0
            {"xd3n2c08", StatusCode::BadHeader},     // bit depth 3
            {"xd9n2c08", StatusCode::BadHeader},     // bit depth 99
            {"xdtn0g01", StatusCode::BadHeader},     // no image data chunk
            {"xhdn0g08", StatusCode::BadHeader},     // header checksum
            {"xlfn0g04", StatusCode::BadHeader},     // its CR byte turned into LF
            {"xs1n0g01", StatusCode::NotRecognised}, // signature byte 1 with its top bit cleared
            {"xs2n0g01", StatusCode::NotRecognised}, // signature byte 2 is 'Q'
            {"xs4n0g01", StatusCode::NotRecognised}, // signature byte 4 in lower case
            {"xs7n0g01", StatusCode::BadHeader},     // signature byte 7 is a space
        };
        codecs::DecodedImage img;
        const codecs::Status st = DecodeFile(SuiteDir() + "/png/" + name + ".png", img);
        QVERIFY(!st.ok());
        QVERIFY(!st.reason().empty());
        // value() returns a default code for an unknown name, so a file missing from the map is
        // reported here first. A new x file in the suite needs its entry above.
        QVERIFY2(kWrong.contains(name), "a broken file without an expected code");
        QCOMPARE(st.code(), kWrong.value(name));
        QCOMPARE(st.format(), std::string("PNG"));
        // A failed decode must not leave a partly filled bitmap behind.
        QVERIFY(!img.bitmap);
    }

    void truncatedFile_data()
    {
        QTest::addColumn<QString>("name");
        // The share of the file's bytes that is kept, rounded down: 0.05 of 200 bytes leaves 10.
        QTest::addColumn<double>("keep");
        QTest::newRow("inside the header") << "basn2c08" << 0.05;
        QTest::newRow("inside the image data") << "basn2c08" << 0.5;
        QTest::newRow("interlaced, inside the image data") << "basi0g02" << 0.6;
        // IEND is the last 12 bytes, so losing 0.5 percent cuts into it as long as the file is
        // under 2400 bytes. The image data is complete by then, yet the decoder must still report
        // Truncated.
        QTest::newRow("inside IEND") << "basn3p08" << 0.995;
    }
    void truncatedFile()
    {
        QFETCH(QString, name);
        QFETCH(double, keep);
        const QString dir = SuiteDir();
        if (dir.isEmpty())
            TANDREL_MISSING_TESTDATA("pngsuite/png");
        QFile file(dir + "/png/" + name + ".png");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const QByteArray cut = data.left(qsizetype(double(data.size()) * keep));
        codecs::MemorySource src(cut.constData(), std::size_t(cut.size()));
        codecs::DecodedImage img;
        const codecs::Status st = codecs::DecodePng(src, img);
        QVERIFY(!st.ok());
        QVERIFY(!st.reason().empty());
        QCOMPARE(st.code(), StatusCode::Truncated);
        QVERIFY(!img.bitmap);
    }

    void signature()
    {
        const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        QVERIFY(codecs::IsPngSignature(png, 8));
        // All seven bytes match, but too short a buffer must not count as a PNG.
        QVERIFY(!codecs::IsPngSignature(png, 7));
        const std::uint8_t text[8] = {'P', 'N', 'G', ' ', 'f', 'i', 'l', 'e'};
        QVERIFY(!codecs::IsPngSignature(text, 8));
    }
};

QTEST_GUILESS_MAIN(PngTest)
#include "png_test.moc"
