/*
 * Checks the window-fitting arithmetic with plain sizes and no real windows. Each _data slot fills
 * a table, and Qt Test then runs the slot of the same name once per row, fetching the columns by
 * name and type. The fit test also feeds its factor through ZoomedSize, to prove that rounding
 * keeps the image inside the room.
 */
#include "zoom/FittedSize.h"

#include <QtTest>

#include <climits>

class FittedSizeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameSize_data()
    {
        QTest::addColumn<QSize>("zoomed");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("frame extra added") << QSize(320, 240) << QSize(110, 90) << QSize(100, 60) << QSize(330, 270);
        // The view is 17 pixels smaller each way than in the row above, and the result grows by as
        // much: 320 + 110 - 83 = 347.
        QTest::newRow("scroll bars count as frame")
            << QSize(320, 240) << QSize(110, 90) << QSize(83, 43) << QSize(347, 287);
        // The sums pass INT_MAX by 10 and by 25 and must stop there instead of wrapping to a
        // negative size.
        QTest::newRow("held at the int limit")
            << QSize(INT_MAX, INT_MAX - 5) << QSize(110, 90) << QSize(100, 60) << QSize(INT_MAX, INT_MAX);
        QTest::newRow("empty image") << QSize(0, 0) << QSize(110, 90) << QSize(100, 60) << QSize(10, 30);
    }

    void frameSize()
    {
        QFETCH(QSize, zoomed);
        QFETCH(QSize, frame);
        QFETCH(QSize, view);
        QFETCH(QSize, fitted);
        QCOMPARE(FittedFrameSize({zoomed.width(), zoomed.height()}, frame, view), fitted);
    }

    void fitZoom_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<double>("factor");
        // The smaller ratio wins: 1500 / 6000 = 0.25 against 1000 / 2000 = 0.5.
        QTest::newRow("width decides") << QSize(6000, 2000) << QSize(1500, 1000) << 0.25;
        QTest::newRow("height decides") << QSize(2000, 4000) << QSize(1500, 1000) << 0.25;
        QTest::newRow("a small image grows") << QSize(40, 30) << QSize(100, 300) << 2.5;
        QTest::newRow("exactly the room") << QSize(640, 480) << QSize(640, 480) << 1.0;
        QTest::newRow("no image") << QSize(0, 0) << QSize(640, 480) << 0.0;
        QTest::newRow("no room") << QSize(640, 480) << QSize(0, 480) << 0.0;
    }

    // The factor found shows the whole image and fills the room along one axis.
    void fitZoom()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, room);
        QFETCH(double, factor);
        const double f = FitZoomFactor(image, room);
        QCOMPARE(f, factor);
        // Factor 0 means that nothing can fit, so there is no filled axis to check.
        if (f == 0.0)
            return;
        const ZoomedExtent z = ZoomedSize(image.width(), image.height(), f);
        QVERIFY(z.width <= room.width() && z.height <= room.height());
        QVERIFY(z.width == room.width() || z.height == room.height());
    }

    void clamped_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QSize>("clamped");
        // A 1000 x 800 client area whose status bar is 20 high.
        QTest::newRow("fits") << QSize(300, 200) << QPoint(10, 10) << QSize(300, 200);
        // 1000 - 10 - 2 = 988 wide, and 800 - 20 - 10 - 2 = 768 high.
        QTest::newRow("exactly the room") << QSize(988, 768) << QPoint(10, 10) << QSize(988, 768);
        QTest::newRow("cut to the room") << QSize(5000, 5000) << QPoint(10, 10) << QSize(988, 768);
        QTest::newRow("from the int limit") << QSize(INT_MAX, INT_MAX) << QPoint(0, 0) << QSize(998, 778);
        // The cut is a plain minimum with no lower bound, so -5 passes through.
        QTest::newRow("a smaller size is kept, even negative") << QSize(-5, 3) << QPoint(10, 10) << QSize(-5, 3);
    }

    void clamped()
    {
        QFETCH(QSize, wanted);
        QFETCH(QPoint, topLeft);
        QFETCH(QSize, clamped);
        QCOMPARE(ClampedFrameSize(wanted, topLeft, QRect(0, 0, 1000, 800), 20), clamped);
    }
};

QTEST_MAIN(FittedSizeTest)
#include "fitted_size_test.moc"
