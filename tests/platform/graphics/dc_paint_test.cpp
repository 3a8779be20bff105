// A surface drawing onto a painter: what StretchBlt leaves in the painter's image must be the
// stretch itself, one to one on device pixels, inside every clip and nowhere outside, whether it
// writes the image directly or draws a block through the painter.
#include "HalftoneFixtures.h"

#include <QRegion>

using namespace gfx;

namespace {

constexpr QRgb kUntouched = 0xFF123456;

QImage Expected(const Bitmap& src, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    Surface32 surface{out.bits(), out.bytesPerLine(), 0, 0, size.width(), size.height()};
    if (!HalftoneStretch(src, Rect{0, 0, src.Width(), src.Height()}, surface, Rect{0, 0, size.width(), size.height()}))
        return QImage();
    return out;
}

} // namespace

class DCPaintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stretchLandsInsideTheClips_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QPoint>("offset");  // where the surface's origin lies in the image, in painter units
        QTest::addColumn<QRegion>("clip");   // in the surface's units
        QTest::addColumn<QRect>("dst");      // in the surface's units, before its viewport origin
        QTest::addColumn<QPoint>("origin");  // the surface's viewport origin, in device pixels

        const QRegion whole(0, 0, 200, 120);
        const int rgb32 = QImage::Format_RGB32;
        QTest::newRow("whole image") << rgb32 << 1.0 << QPoint() << whole << QRect(0, 0, 150, 90) << QPoint();
        QTest::newRow("offset, clipped, scrolled")
            << rgb32 << 1.0 << QPoint(7, 5) << QRegion(10, 4, 61, 23) << QRect(0, 0, 260, 170) << QPoint(-33, -21);
        QTest::newRow("premultiplied image") << int(QImage::Format_ARGB32_Premultiplied) << 1.0 << QPoint(3, 2)
                                             << QRegion(0, 0, 90, 40) << QRect(0, 0, 71, 43) << QPoint(5, 1);
        QTest::newRow("clip of two rectangles")
            << rgb32 << 1.0 << QPoint(2, 9) << (QRegion(0, 0, 40, 30) + QRegion(60, 50, 30, 20)) << QRect(0, 0, 110, 80)
            << QPoint();
        QTest::newRow("two device pixels a unit") << rgb32 << 2.0 << QPoint(3, 1) << QRegion(5, 3, 40, 25)
                                                  << QRect(0, 0, 130, 77) << QPoint(-9, -4);
        // These draw a block through the painter instead.
        QTest::newRow("24-bit image") << int(QImage::Format_RGB888) << 1.0 << QPoint(4, 4) << QRegion(0, 0, 80, 50)
                                      << QRect(0, 0, 99, 61) << QPoint(-3, 0);
        QTest::newRow("a unit and a half") << rgb32 << 1.5 << QPoint() << whole << QRect(0, 0, 111, 73) << QPoint();
    }

    void stretchLandsInsideTheClips()
    {
        QFETCH(int, format);
        QFETCH(double, ratio);
        QFETCH(QPoint, offset);
        QFETCH(QRegion, clip);
        QFETCH(QRect, dst);
        QFETCH(QPoint, origin);
        const BitmapHandle src = halftone_fixture::MakeRandom(37, 23, 24, false, 11);
        const QImage expected = Expected(*src, dst.size());
        QVERIFY(!expected.isNull());

        const QSize device(int(std::lround(200 * ratio)), int(std::lround(120 * ratio)));
        QImage target(device, QImage::Format(format));
        target.fill(QColor::fromRgb(kUntouched));
        target.setDevicePixelRatio(ratio);
        // The surface counts device pixels, the painter its own units.
        const QRect deviceClip = QRectF(clip.boundingRect().x() * ratio, clip.boundingRect().y() * ratio,
                                        clip.boundingRect().width() * ratio, clip.boundingRect().height() * ratio)
                                     .toAlignedRect();
        {
            QPainter painter(&target);
            painter.translate(offset);
            painter.setClipRegion(clip);
            DC dc(&painter, deviceClip, false, ratio);
            dc.SetViewportOrg(origin);
            QVERIFY(dc.StretchBlt(dst.x(), dst.y(), dst.width(), dst.height(), *src, 0, 0, src->Width(), src->Height()));
        }

        const QImage shot = target.convertToFormat(QImage::Format_RGB32);
        const QPoint shift(int(std::lround(offset.x() * ratio)), int(std::lround(offset.y() * ratio)));
        const QRect drawn = dst.translated(origin);
        int painted = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QPoint at = QPoint(x, y) - shift;  // in the surface's device pixels
                const QPointF unit(at.x() / ratio, at.y() / ratio);
                const bool inside = drawn.contains(at) && deviceClip.contains(at) &&
                    clip.contains(QPoint(int(std::floor(unit.x())), int(std::floor(unit.y()))));
                const QRgb want = inside ? expected.pixel(at - drawn.topLeft()) : kUntouched;
                if (shot.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                         .arg(x).arg(y).arg(shot.pixel(x, y), 8, 16).arg(want, 8, 16)));
                painted += inside;
            }
        QVERIFY(painted > 0);
    }
};

QTEST_MAIN(DCPaintTest)
#include "dc_paint_test.moc"
