/*
 * Exercises the image class through its life: creating, loading, handing its bitmap over, drawing
 * and saving. The checks centre on what the image holds after each step, above all that a failed
 * step leaves it empty or writes no file. Bitmaps are bottom-up, so the pitch is negative and the
 * bits pointer addresses the top row, the last one in memory. The tests share one temporary folder
 * and keep their files apart by name.
 */
#include "platform/graphics/DC.h"
#include "platform/graphics/Image.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace gfx;

class ImageTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void emptyImageReadsZero()
    {
        Image image;
        QVERIFY(image.IsNull());
        QCOMPARE(image.GetWidth(), 0);
        QCOMPARE(image.GetHeight(), 0);
        QCOMPARE(image.GetBPP(), 0);
        QCOMPARE(image.GetPitch(), 0);
        QVERIFY(!image.GetBits());
        BitmapHandle target = Bitmap::Create(2, 2, 24);
        DC dc(target.get());
        // The target is a usable bitmap, so the refusal can only come from the empty image.
        QVERIFY(!image.StretchBlt(dc, 0, 0, 2, 2));
        QVERIFY(!image.Save(dir.filePath(QStringLiteral("x.ppm"))).ok());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.ppm"))));
    }

    void create_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("pitch");
        // Rows are padded to a multiple of 4 bytes: 33 bits need 5 bytes and take 8, and below, 5
        // pixels of 3 bytes take 16. The sign is negative because rows run upwards in memory.
        QTest::newRow("1 bpp pads to 32 bits") << 33 << 2 << 1 << true << -8;
        QTest::newRow("4 bpp") << 9 << 2 << 4 << true << -8;
        QTest::newRow("24 bpp") << 5 << 3 << 24 << true << -16;
        QTest::newRow("32 bpp") << 3 << 3 << 32 << true << -12;
        QTest::newRow("16 bpp") << 3 << 1 << 16 << true << -8;
        QTest::newRow("no width") << 0 << 3 << 24 << false << 0;
        QTest::newRow("negative height") << 3 << -3 << 24 << false << 0;
        QTest::newRow("depth 2") << 3 << 3 << 2 << false << 0;
        // The product is 2^32, which would come to 0 in 32 unsigned bits, so the check has to
        // count in something wider.
        QTest::newRow("over the pixel cap") << 65536 << 65536 << 8 << false << 0;
    }

    void create()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, bpp);
        QFETCH(bool, ok);
        QFETCH(int, pitch);
        Image image;
        QCOMPARE(image.Create(w, h, bpp), ok);
        // Also checked after a refusal, where the image must read as empty with a pitch of 0.
        QCOMPARE(image.GetPitch(), pitch);
        if (!ok)
            return;
        // Bottom-up: the top row is the last in memory.
        const auto* top = static_cast<const std::uint8_t*>(image.GetBits());
        // Stepping h - 1 rows down from the top ends at the lowest address. For 5x3 at 24 bits the
        // top row lies 32 bytes into the data, and two steps of -16 lead back to its start.
        QCOMPARE(top + std::ptrdiff_t(image.GetPitch()) * (h - 1), image.GetBitmap()->Data());
        if (bpp <= 8) {
            QCOMPARE(image.GetMaxColorTableEntries(), 1 << bpp);
            // A new indexed image has 2 to the power of its depth in entries, and the first of
            // them is zero.
            RGBQuad c;
            image.GetColorTable(0, 1, &c);
            QVERIFY(c == RGBQuad{});
        }
    }

    void detachAndAttachMoveTheBitmap()
    {
        Image image;
        QVERIFY(image.Create(7, 5, 8));
        const RGBQuad colours[2] = {{1, 2, 3, 0}, {40, 50, 60, 0}};
        image.SetColorTable(10, 2, colours);
        static_cast<std::uint8_t*>(image.GetBits())[3] = 11;
        // Both addresses are kept to prove that the bitmap itself changes hands: equal pointers
        // afterwards rule out a copy.
        const Bitmap* before = image.GetBitmap();
        const void* bits = image.GetBits();

        BitmapHandle handle = image.Detach();
        QVERIFY(image.IsNull());
        QCOMPARE(image.GetWidth(), 0);
        QCOMPARE(handle.get(), before);

        Image other;
        other.Attach(std::move(handle));
        QCOMPARE(other.GetWidth(), 7);
        QCOMPARE(other.GetHeight(), 5);
        QCOMPARE(other.GetBPP(), 8);
        QCOMPARE(other.GetBits(), bits);
        QCOMPARE(static_cast<const std::uint8_t*>(other.GetBits())[3], std::uint8_t(11));
        RGBQuad back[2];
        other.GetColorTable(10, 2, back);
        QVERIFY(back[0] == colours[0] && back[1] == colours[1]);
    }

    void attachClearsTheAlphaMark()
    {
        QImage source(4, 4, QImage::Format_ARGB32);
        source.fill(qRgba(10, 20, 30, 40));
        const QString path = dir.filePath(QStringLiteral("alpha.png"));
        QVERIFY(source.save(path));
        Image image;
        QVERIFY(image.Load(path).ok());
        QVERIFY(image.HasAlpha());
        QCOMPARE(image.GetBPP(), 32);
        // Detach runs first, as the argument, so the same bitmap returns to an image that is
        // already empty. The pixels and depth stay, but the alpha mark set by Load does not come
        // back with them.
        image.Attach(image.Detach());
        QVERIFY(!image.HasAlpha());
        QCOMPARE(image.GetWidth(), 4);
    }

    void failedLoadLeavesItEmpty()
    {
        const QString path = dir.filePath(QStringLiteral("junk.gif"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Seven bytes: the complete GIF signature and one byte of the screen descriptor that
        // follows it. The format is therefore recognised and the failure is a truncation.
        f.write("GIF89a\x01");
        f.close();
        Image image;
        // The image holds something before the load, so the final check shows that a failed load
        // also drops the old bitmap.
        QVERIFY(image.Create(2, 2, 24));
        const codecs::Status status = image.Load(path);
        QVERIFY(!status.ok());
        QVERIFY(!status.reason().empty());
        QVERIFY(status.code() == codecs::StatusCode::Truncated);
        QCOMPARE(status.format(), std::string("GIF"));
        QVERIFY(image.IsNull());
    }

    // At one to one the stretch copies, so each pixel shows where the rectangles put it.
    void drawsASourceRectangleAtTheViewport()
    {
        BitmapHandle pixels = Bitmap::Create(4, 4, 24);
        // Stored values run from 1 to 60 without repeats, as i + 1 stays below 16. A zero in the
        // target therefore means not drawn, and any shift shows.
        for (int y = 0; y < 4; ++y)
            for (int i = 0; i < 12; ++i)
                pixels->Row(y)[i] = std::uint8_t(16 * y + i + 1);
        Image src;
        src.Attach(std::move(pixels));
        BitmapHandle target = Bitmap::Create(5, 5, 24);
        DC dc(target.get());
        dc.SetStretchBltMode(HALFTONE);
        dc.SetViewportOrg(QPoint(2, 1));
        // The viewport moves the 2x3 destination to columns 2 and 3, rows 1 to 3. The source
        // starts at column 1, so target byte 6 shows source byte 3, which is the i - 3 below.
        QVERIFY(src.StretchBlt(dc, 0, 0, 2, 3, 1, 0, 2, 3));
        for (int y = 0; y < 5; ++y)
            for (int i = 0; i < 15; ++i) {
                const int x = i / 3;
                const bool inside = x >= 2 && x < 4 && y >= 1 && y < 4;
                QCOMPARE(target->Row(y)[i], inside ? src.GetBitmap()->Row(y - 1)[i - 3] : std::uint8_t(0));
            }
    }

    void saveChoosesTheEncoderByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ppm") << "out.ppm" << true;
        QTest::newRow("upper case") << "OUT.PPM" << true;
        QTest::newRow("unknown extension") << "out.xyz" << false;
        QTest::newRow("no extension") << "out" << false;
        QTest::newRow("dot only in the folder") << "sub.ppm/out" << false;
    }

    void saveChoosesTheEncoderByExtension()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        // The folder has to exist, or the last row would fail for the missing folder and not for
        // the missing extension.
        QDir(dir.path()).mkpath(QStringLiteral("sub.ppm"));
        Image image;
        QVERIFY(image.Create(3, 2, 24));
        const QString path = dir.filePath(name);
        QCOMPARE(image.Save(path).ok(), ok);
        QCOMPARE(QFile::exists(path), ok);
        // Read back by Qt, so the file is judged by a decoder other than the project's own.
        if (ok)
            QCOMPARE(QImage(path).size(), QSize(3, 2));
    }
};

QTEST_MAIN(ImageTest)
#include "image_test.moc"
