// Show Transparency: images with alpha or a transparent palette entry drawn over a checkerboard,
// their colours averaged by how much of each shows; everything else, and printing, as stored.
#include "platform/graphics/DC.h"
#include "platform/graphics/Image.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cstring>

using namespace gfx;

namespace {

constexpr int kLight = 0x99;
constexpr int kDark = 0x66;

struct Pixel {
    int b, g, r, a;
};

// A 16 x 16 image, left half opaque red, right half stored green at the given opacity.
void MakeHalves(Image& image, int bpp, int rightAlpha, bool mark)
{
    BitmapHandle bmp = Bitmap::Create(16, 16, bpp);
    QVERIFY(bmp);
    if (bpp == 8) {
        bmp->ColorTable()[0] = RGBQuad{0, 0, 255, 0};
        bmp->ColorTable()[1] = RGBQuad{0, 255, 0, 0};
        bmp->paletteAlpha = {255, std::uint8_t(rightAlpha)};
    }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool right = x >= 8;
            if (bpp == 8) {
                bmp->Row(y)[x] = right ? 1 : 0;
                continue;
            }
            std::uint8_t* p = bmp->Row(y) + 4 * x;
            const Pixel px = right ? Pixel{0, 255, 0, rightAlpha} : Pixel{0, 0, 255, 255};
            p[0] = std::uint8_t(px.b), p[1] = std::uint8_t(px.g), p[2] = std::uint8_t(px.r), p[3] = std::uint8_t(px.a);
        }
    image.Attach(std::move(bmp), mark);
}

QImage Draw(const Image& image, QSize size, bool shows, bool printing = false)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(0xFF123456);
    QPainter painter(&out);
    DC dc(&painter, QRect(QPoint(), size), printing);
    dc.SetShowsTransparency(shows);
    image.StretchBlt(dc, 0, 0, size.width(), size.height());
    painter.end();
    return out;
}

int Over(int premultiplied, int alpha, int square)
{
    return qMin(255, premultiplied + ((255 - alpha) * square + 127) / 255);
}

} // namespace

class TransparencyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawn_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<int>("alpha");  // of the right half
        QTest::addColumn<bool>("shows");
        QTest::addColumn<bool>("printing");
        QTest::addColumn<bool>("overCheckerboard");
        QTest::newRow("32-bit alpha, shown") << 32 << true << 0 << true << false << true;
        QTest::newRow("32-bit half alpha, shown") << 32 << true << 128 << true << false << true;
        QTest::newRow("palette transparent entry, shown") << 8 << false << 0 << true << false << true;
        QTest::newRow("32-bit alpha, not shown: stored colours") << 32 << true << 0 << false << false << false;
        QTest::newRow("palette, not shown") << 8 << false << 0 << false << false << false;
        // Without the mark the fourth byte means nothing, however low.
        QTest::newRow("32-bit without the mark") << 32 << false << 0 << true << false << false;
        QTest::newRow("printed: stored colours") << 32 << true << 0 << true << true << false;
    }

    void drawn()
    {
        QFETCH(int, bpp);
        QFETCH(bool, mark);
        QFETCH(int, alpha);
        QFETCH(bool, shows);
        QFETCH(bool, printing);
        QFETCH(bool, overCheckerboard);
        Image image;
        MakeHalves(image, bpp, alpha, mark);
        QCOMPARE(image.HasTransparency(), mark || bpp == 8);
        const QImage out = Draw(image, QSize(16, 16), shows, printing);
        QCOMPARE(out.pixel(3, 3), qRgb(255, 0, 0));
        // The squares are eight pixels wide, starting at the image's corner: (8..15, 0..7) dark.
        for (const QPoint p : {QPoint(9, 2), QPoint(12, 12)}) {
            const int square = p.y() < 8 ? kDark : kLight;
            const QRgb expected = overCheckerboard
                ? qRgb(Over(0, alpha, square), Over(alpha, alpha, square), Over(0, alpha, square))
                : qRgb(0, 255, 0);
            QCOMPARE(out.pixel(p), expected);
        }
    }

    // Shrunk to one pixel, the transparent half adds nothing of its stored green: the colour is
    // the opaque half's red, showing over the checkerboard in the share the other half leaves.
    void averagedByOpacity()
    {
        Image image;
        MakeHalves(image, 32, 0, true);
        const QImage shown = Draw(image, QSize(1, 1), true);
        QCOMPARE(shown.pixel(0, 0), qRgb(Over(128, 128, kLight), Over(0, 128, kLight), Over(0, 128, kLight)));
        const QImage stored = Draw(image, QSize(1, 1), false);
        QCOMPARE(stored.pixel(0, 0), qRgb(128, 128, 0));
    }

    // The copy drawing reads is remade when the pixels change, and forgotten by an image that
    // has no transparency any more.
    void followsThePixels()
    {
        Image image;
        MakeHalves(image, 32, 0, true);
        QCOMPARE(Draw(image, QSize(16, 16), true).pixel(9, 2), qRgb(kDark, kDark, kDark));
        auto* bits = static_cast<std::uint8_t*>(image.GetBits());
        std::memset(bits + 4 * 9 + 3, 255, 1);  // the top row's pixel 9 turns opaque
        QCOMPARE(Draw(image, QSize(16, 16), true).pixel(9, 0), qRgb(0, 255, 0));
        MakeHalves(image, 32, 0, false);
        QCOMPARE(Draw(image, QSize(16, 16), true).pixel(9, 2), qRgb(0, 255, 0));
    }
};

QTEST_MAIN(TransparencyTest)
#include "transparency_test.moc"
