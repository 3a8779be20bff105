// The pixel pane's words for the pointer over an image of each depth, at the zooms where the
// rounded zoomed extent shows, and that the pixel named is the one the stretch draws there.
#include "document/PixelReadout.h"
#include "platform/graphics/Halftone.h"
#include "platform/graphics/Image.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

constexpr int kW = 11;
constexpr int kH = 7;

// Every image is kW x kH of zeros but for the pixel at (x, y), whose value is given by depth.
constexpr int kX = 8;
constexpr int kY = 5;

std::unique_ptr<gfx::Image> MakeImage(int depth, bool alpha, const QString& dir)
{
    auto image = std::make_unique<gfx::Image>();
    if (alpha) {
        // The alpha mark comes from a decoder, as for any file.
        QImage q(kW, kH, QImage::Format_ARGB32);
        q.fill(Qt::transparent);
        q.setPixel(kX, kY, qRgba(255, 128, 0, 64));
        const QString path = dir + QStringLiteral("/alpha.png");
        q.save(path);
        image->Load(path);
        return image;
    }
    image->Create(kW, kH, depth);
    std::uint8_t* row = static_cast<std::uint8_t*>(image->GetBits()) + kY * image->GetPitch();
    if (depth <= 8) {
        gfx::RGBQuad table[256] = {};
        const int index = depth == 1 ? 1 : depth == 4 ? 3 : 200;
        table[index] = gfx::RGBQuad{0, 0, 255, 0};
        image->SetColorTable(0, 1 << depth, table);
        if (depth == 1)
            row[kX / 8] |= std::uint8_t(0x80 >> (kX % 8));
        else if (depth == 4)
            row[kX / 2] |= std::uint8_t(kX % 2 ? index : index << 4);
        else
            row[kX] = std::uint8_t(index);
    } else if (depth == 16) {
        const std::uint16_t v = (31 << 10) | (16 << 5) | 1;  // 5-5-5
        std::memcpy(row + 2 * kX, &v, 2);
    } else {
        const int bytes = depth / 8;
        row[bytes * kX + 0] = 0;    // B
        row[bytes * kX + 1] = 128;  // G
        row[bytes * kX + 2] = 255;  // R
        if (bytes == 4)
            row[bytes * kX + 3] = 64;  // no alpha mark: not shown
    }
    return image;
}

} // namespace

class PixelReadoutTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void paneText_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("point");  // client point + scroll position, device pixels
        QTest::addColumn<QString>("text");
        const QString red = QStringLiteral("8, 5  255 128 0");
        QTest::newRow("1-bit") << 1 << false << 1.0 << QPoint(8, 5) << QStringLiteral("8, 5  index 1: 255 0 0");
        QTest::newRow("4-bit even x") << 4 << false << 1.0 << QPoint(8, 5) << QStringLiteral("8, 5  index 3: 255 0 0");
        QTest::newRow("4-bit neighbour") << 4 << false << 1.0 << QPoint(9, 5) << QStringLiteral("9, 5  index 0: 0 0 0");
        QTest::newRow("8-bit") << 8 << false << 1.0 << QPoint(8, 5) << QStringLiteral("8, 5  index 200: 255 0 0");
        QTest::newRow("16-bit widened") << 16 << false << 1.0 << QPoint(8, 5) << QStringLiteral("8, 5  255 132 8");
        QTest::newRow("24-bit") << 24 << false << 1.0 << QPoint(8, 5) << red;
        QTest::newRow("32-bit, no alpha mark") << 32 << false << 1.0 << QPoint(8, 5) << red;
        QTest::newRow("32-bit with alpha") << 32 << true << 1.0 << QPoint(8, 5) << QStringLiteral("8, 5  255 128 0 64");
        QTest::newRow("32-bit with alpha, clear pixel") << 32 << true << 1.0 << QPoint(0, 0)
                                                        << QStringLiteral("0, 0  0 0 0 0");
        // 300%: pixel 8 is device 24..26, 5 is 15..17.
        QTest::newRow("300% first device pixel") << 24 << false << 3.0 << QPoint(24, 15) << red;
        QTest::newRow("300% last device pixel") << 24 << false << 3.0 << QPoint(26, 17) << red;
        QTest::newRow("300% next") << 24 << false << 3.0 << QPoint(27, 17) << QStringLiteral("9, 5  0 0 0");
        // 33% of 11 x 7 is 4 x 2 (rounded): device column 3 starts in pixel floor(3 * 11 / 4) = 8,
        // not floor(3 / zoom) = 9; device row 1 in row floor(7 / 2) = 3.
        QTest::newRow("33% device 2") << 24 << false << 1.0 / 3.0 << QPoint(2, 1) << QStringLiteral("5, 3  0 0 0");
        QTest::newRow("33% device 3") << 24 << false << 1.0 / 3.0 << QPoint(3, 1) << QStringLiteral("8, 3  0 0 0");
        QTest::newRow("outside right") << 24 << false << 1.0 << QPoint(kW, 0) << QString();
        QTest::newRow("outside below at 300%") << 24 << false << 3.0 << QPoint(0, 3 * kH) << QString();
        QTest::newRow("left of the image") << 24 << false << 1.0 << QPoint(-1, 0) << QString();
        QTest::newRow("past 33% extent") << 24 << false << 1.0 / 3.0 << QPoint(4, 0) << QString();
    }
    void paneText()
    {
        QFETCH(int, depth);
        QFETCH(bool, alpha);
        QFETCH(double, zoom);
        QFETCH(QPoint, point);
        QFETCH(QString, text);
        const auto image = MakeImage(depth, alpha, dir.path());
        QCOMPARE(image->GetBPP(), depth);
        QCOMPARE(image->HasAlpha(), alpha);
        QCOMPARE(PixelReadoutText(*image, ImagePixelAt(point, QSize(kW, kH), zoom)), text);
    }

    void noImage()
    {
        gfx::Image empty;
        QCOMPARE(PixelReadoutText(empty, QPoint(0, 0)), QString());
    }

    // Over every device pixel, the named pixel is the one whose colour the stretch put there
    // (where a device pixel lies within one source pixel), and its cell holds just those.
    void matchesDrawing_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("zoom");
        QTest::newRow("300%") << 10 << 3.0;
        QTest::newRow("500%") << 7 << 5.0;
        QTest::newRow("150%") << 11 << 1.5;
        QTest::newRow("33%") << 11 << 1.0 / 3.0;
        QTest::newRow("20%") << 23 << 0.2;
    }
    void matchesDrawing()
    {
        QFETCH(int, width);
        QFETCH(double, zoom);
        // Columns of distinct greys; rows enough that the zoomed image is one high at 20%.
        constexpr int h = 5;
        const QSize size(width, h);
        gfx::Image image;
        QVERIFY(image.Create(width, h, 24));
        for (int y = 0; y < h; ++y) {
            auto* row = static_cast<std::uint8_t*>(image.GetBits()) + y * image.GetPitch();
            for (int x = 0; x < width; ++x)
                std::memset(row + 3 * x, 10 * x, 3);
        }
        const int zw = int(width * zoom + 0.5);
        const int zh = int(h * zoom + 0.5);
        QImage out(zw, zh, QImage::Format_RGB32);
        gfx::Surface32 s{out.bits(), out.bytesPerLine(), 0, 0, zw, zh};
        QVERIFY(gfx::HalftoneStretch(*image.GetBitmap(), {0, 0, width, h}, s, {0, 0, zw, zh}));
        for (int d = 0; d < zw; ++d) {
            const std::optional<QPoint> p = ImagePixelAt(QPoint(d, 0), size, zoom);
            QVERIFY(p);
            const QRect cell = ZoomedCell(*p, size, zoom);
            QVERIFY2(cell.contains(QPoint(d, 0)), qPrintable(QString::number(d)));
            // Device pixel d starts inside source pixel p: the stretch gives it p's grey when
            // it ends there too, and otherwise a mean with later pixels, never earlier ones.
            const int grey = qRed(out.pixel(d, 0));
            QVERIFY2(grey >= 10 * p->x(), qPrintable(QStringLiteral("%1: %2 < %3").arg(d).arg(grey).arg(10 * p->x())));
            if (zoom >= 1.0 && d + 1 < zw && ImagePixelAt(QPoint(d + 1, 0), size, zoom) == p)
                QCOMPARE(grey, 10 * p->x());
        }
    }
};

QTEST_GUILESS_MAIN(PixelReadoutTest)
#include "pixel_readout_test.moc"
