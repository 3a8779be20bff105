/*
 * Builds icon and cursor files in memory and checks that the decoder picks the largest image,
 * keeps its depth and reports cut files. Icon writes the directory and appends what Image makes
 * for each entry, PaletteColour supplies colours both to the writer and to the expected values,
 * and ClaimingPastTheCap patches a finished file. Decoded pixels are sampled against the same
 * formula that painted them. One test takes its input from ImageMagick's convert instead and is
 * skipped when that program is missing.
 */
#include "DecodedPixels.h"
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"
#include "support/LargestAllocation.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <vector>

using codecs::DecodedImage;
using codecs::Status;
using codecs::StatusCode;

namespace {

// One bitmap entry of an icon: a flat colour at 32 bits, or a diagonal pattern of the
// palette at 4 or 8 bits.
struct Entry {
    int size = 16;
    int bpp = 32;
    Rgba colour{0, 0, 0, 255};
};

// Blue steps by 5, which is odd, so it takes a different value for each of the 256 indices, though
// red and green repeat every 16. Index 17 gives 16, 239, 85.
Rgba PaletteColour(int i) { return {(i * 16) & 0xFF, 255 - ((i * 16) & 0xFF), (i * 5) & 0xFF, 255}; }

void Put16(QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void Put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray Image(const Entry& e)
{
    QByteArray b;
    const int colours = e.bpp <= 8 ? 1 << e.bpp : 0;
    // Rows are padded to a multiple of 4 bytes: 20 pixels at 4 bits are 80 bits, or 10 bytes, and
    // take 12. The one-bit mask row of 20 pixels takes 4.
    const int xorStride = (e.size * e.bpp + 31) / 32 * 4;
    const int andStride = (e.size + 31) / 32 * 4;
    Put32(b, 40);
    Put32(b, std::uint32_t(e.size));
    Put32(b, std::uint32_t(e.size * 2)); // the colour rows and the mask's
    Put16(b, 1);
    Put16(b, e.bpp);
    Put32(b, 0);
    Put32(b, std::uint32_t((xorStride + andStride) * e.size));
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    for (int i = 0; i < colours; ++i) {
        const Rgba c = PaletteColour(i);
        b.append(char(c[2])).append(char(c[1])).append(char(c[0])).append('\0');
    }
    // Bitmap rows are stored bottom first, while x + y counts from the top, as in the checks in
    // largest_entry().
    for (int y = e.size - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        for (int x = 0; x < e.size; ++x) {
            const int index = (x + y) % (colours ? colours : 1);
            if (e.bpp == 32) {
                row[4 * x] = char(e.colour[2]);
                row[4 * x + 1] = char(e.colour[1]);
                row[4 * x + 2] = char(e.colour[0]);
                row[4 * x + 3] = char(e.colour[3]);
            } else if (e.bpp == 8) {
                row[x] = char(index);
            } else {
                // Two pixels share a byte, the even x in the high half, so the second is or-ed
                // into the first.
                row[x / 2] = char(row[x / 2] | index << ((x & 1) ? 0 : 4));
            }
        }
        b += row;
    }
    b += QByteArray(andStride * e.size, '\0'); // every pixel shown
    return b;
}

QByteArray Icon(const std::vector<Entry>& entries, int type = 1)
{
    QByteArray dir;
    Put16(dir, 0);
    Put16(dir, type);
    Put16(dir, int(entries.size()));
    QByteArray data;
    const int first = 6 + 16 * int(entries.size());
    for (const Entry& e : entries) {
        const QByteArray image = Image(e);
        dir.append(char(e.size)).append(char(e.size));
        // The field is one byte, so 256 colours wrap to 0; 4-bit entries give 16.
        dir.append(char(e.bpp <= 8 ? (1 << e.bpp) & 0xFF : 0)).append('\0');
        Put16(dir, type == 1 ? 1 : 0); // planes, or a cursor's hot spot
        // A cursor's directory carries no depth, so choosing between two 48-pixel images by depth
        // needs the bitmap header.
        Put16(dir, type == 1 ? e.bpp : 0);
        Put32(dir, std::uint32_t(image.size()));
        Put32(dir, std::uint32_t(first + data.size()));
        data += image;
    }
    return dir + data;
}

// The bitmap header of entry `index` made to claim 32769 x 32768 pixels, past the cap.
QByteArray ClaimingPastTheCap(QByteArray icon, int index)
{
    // Points at the entry's last field, the image offset. It is read before replace(), which may
    // move the data it points into.
    const auto* dir = reinterpret_cast<const std::uint8_t*>(icon.constData()) + 6 + 16 * index + 12;
    const qsizetype at = qsizetype(dir[0] | dir[1] << 8 | dir[2] << 16 | std::uint32_t(dir[3]) << 24);
    QByteArray sizes;
    Put32(sizes, 32769);
    Put32(sizes, 2 * 32768);
    // Skips the 4-byte header size and overwrites width and height in place, so the directory's
    // offsets stay valid. The height is doubled for the mask, as in Image.
    icon.replace(at + 4, 8, sizes);
    return icon;
}

Status Decode(const QByteArray& bytes, DecodedImage& out)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    return codecs::DecodeIco(src, out);
}

} // namespace

class IcoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt may allocate what the program lets it, so that an entry claiming more would be.
    void initTestCase() { QImageReader::setAllocationLimit(int(gfx::kMaxBitmapPixels * 8 >> 20)); }

    void largest_entry_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("alpha");
        const Rgba blue{0, 0, 255, 200};
        // Two entries are 48 pixels wide: the 32-bit one has to win, though it is neither first
        // nor last.
        const std::vector<Entry> three = {{16, 32, {255, 0, 0, 255}}, {48, 8}, {48, 32, blue}, {32, 32, {255, 255, 255, 255}}};
        QTest::newRow("16, 48 at 8 and 32 bits, 32") << Icon(three) << 48 << 32 << true;
        QTest::newRow("the same as a cursor") << Icon(three, 2) << 48 << 32 << true;
        QTest::newRow("4-bit stays indexed") << Icon({{16, 4}, {20, 4}}) << 20 << 4 << false;
        QTest::newRow("8-bit stays indexed") << Icon({{24, 8}, {16, 32}}) << 24 << 8 << false;
        // Not handed to Qt, which would allocate it; the file still opens.
        QTest::newRow("an entry past the cap is passed over")
            << ClaimingPastTheCap(Icon({{20, 8}, {48, 32, blue}}), 1) << 20 << 8 << false;
    }

    void largest_entry()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, size);
        QFETCH(int, bpp);
        QFETCH(bool, alpha);
        QVERIFY(codecs::IsIcoSignature(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())));
        DecodedImage img;
        // Constructed once the fixture exists and just before the decode. A bitmap for the 32769 x
        // 32768 claim would take about 4 GiB at 32 bits, far over the 16 MiB allowed below.
        const test::LargestAllocation largest;
        const Status s = Decode(file, img);
        QVERIFY2(s.ok(), s.Message().c_str());
        if (test::LargestAllocation::Known())
            QVERIFY2(largest.Bytes() < (std::size_t(16) << 20), qPrintable(QString::number(largest.Bytes())));
        QCOMPARE(img.bitmap->Width(), size);
        QCOMPARE(img.bitmap->Height(), size);
        QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
        QCOMPARE(img.hasAlpha, alpha);
        for (int y = 0; y < size; y += 7) {
            for (int x = 0; x < size; x += 5) {
                // The 32-bit colour is fixed, so a row whose winner has 32 bits must use that
                // blue. The indexed pattern also catches flipped rows: at size 20 and 4 bits, the
                // bottom left pixel is 19 % 16 = 3, the top left 0.
                const Rgba want = bpp == 32 ? Rgba{0, 0, 255, 200} : PaletteColour((x + y) % (1 << bpp));
                QCOMPARE(RgbaAt(*img.bitmap, x, y), want);
            }
        }
    }

    // As other programs write icons: ImageMagick's of three sizes, 48 the largest.
    void imagemagick_icon()
    {
        const QString convert = QStandardPaths::findExecutable("convert");
        if (convert.isEmpty())
            QSKIP("ImageMagick's convert is not installed (Debian package imagemagick)");
        QTemporaryDir dir;
        QStringList args;
        // 48 comes second so that taking the first or the last entry fails.
        for (int size : {16, 48, 32}) {
            const QString png = dir.filePath(QString("%1.png").arg(size));
            QCOMPARE(QProcess::execute(convert, {"-size", QString("%1x%1").arg(size), "xc:rgb(200,40,10)", png}), 0);
            args << png;
        }
        const QString ico = dir.filePath("out.ico");
        QCOMPARE(QProcess::execute(convert, args << ico), 0);
        QFile f(ico);
        QVERIFY(f.open(QIODevice::ReadOnly));
        DecodedImage img;
        const Status s = Decode(f.readAll(), img);
        QVERIFY2(s.ok(), s.Message().c_str());
        QCOMPARE(img.bitmap->Width(), 48);
        QCOMPARE(img.bitmap->Height(), 48);
        QCOMPARE(RgbaAt(*img.bitmap, 20, 20), (Rgba{200, 40, 10, 255}));
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<StatusCode>("code");
        QTest::addColumn<QString>("format");
        const QByteArray icon = Icon({{16, 32}, {32, 32}});
        QTest::newRow("directory cut") << icon.left(20) << StatusCode::Truncated << "ICO";
        // The directory ends at 6 + 32 = 38, so the 20 bytes left of the first image are only half
        // its 40-byte header.
        QTest::newRow("images cut") << icon.left(6 + 32 + 20) << StatusCode::BadData << "ICO";
        QTest::newRow("cursor images cut") << Icon({{16, 32}}, 2).left(6 + 16 + 10) << StatusCode::BadData << "CUR";
    }

    void refuses()
    {
        QFETCH(QByteArray, file);
        QFETCH(StatusCode, code);
        QFETCH(QString, format);
        DecodedImage img;
        const Status s = Decode(file, img);
        QVERIFY(!s.ok());
        QVERIFY2(s.code() == code, s.Message().c_str());
        QVERIFY(!img.bitmap);
        QCOMPARE(QString::fromStdString(s.format()), format);
    }
};

QTEST_GUILESS_MAIN(IcoTest)
#include "ico_test.moc"
