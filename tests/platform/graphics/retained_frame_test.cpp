// A retained frame repaints from what it keeps: across scrolls (which move no memory, the block
// wrapping around), only what came into view is drawn, and what it paints is what drawing the
// whole view afresh would give.
#include "platform/graphics/DC.h"
#include "platform/graphics/RetainedFrame.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

constexpr QSize kView(64, 48);

// Content pixel (x, y) has a colour of its own.
QRgb ContentColour(int x, int y)
{
    return qRgb(x & 0xFF, y & 0xFF, ((x >> 8) * 16 + (y >> 8)) & 0xFF);
}

QImage Expected(QPoint scroll)
{
    QImage out(kView, QImage::Format_RGB32);
    for (int y = 0; y < kView.height(); ++y)
        for (int x = 0; x < kView.width(); ++x)
            out.setPixel(x, y, ContentColour(x + scroll.x(), y + scroll.y()));
    return out;
}

} // namespace

class RetainedFrameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scrolls_data()
    {
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::newRow("down in steps") << QList<QPoint>{{0, 0}, {0, 10}, {0, 20}, {0, 70}, {0, 75}};
        QTest::newRow("right and back") << QList<QPoint>{{0, 0}, {30, 0}, {100, 0}, {90, 0}, {0, 0}};
        QTest::newRow("diagonal past the block") << QList<QPoint>{{5, 7}, {40, 30}, {70, 50}, {129, 97}, {128, 96}};
        QTest::newRow("far away and back") << QList<QPoint>{{0, 0}, {1000, 1000}, {1001, 999}, {3, 2}};
    }
    void scrolls()
    {
        QFETCH(QList<QPoint>, positions);
        gfx::RetainedFrame frame;
        QPoint previous;
        bool first = true;
        for (const QPoint scroll : positions) {
            frame.ShowArea(QRect(scroll, kView));
            QImage target(kView, QImage::Format_RGB32);
            target.fill(Qt::black);
            long long drawn = 0;
            {
                QPainter painter(&target);
                gfx::DC dc(&painter, QRect(QPoint(), kView));
                dc.SetViewportOrg(-scroll);
                QVERIFY(frame.Paint(dc, QRect(scroll, kView), [&](gfx::Surface32& s) {
                    for (int y = 0; y < s.height; ++y) {
                        auto* row = reinterpret_cast<QRgb*>(s.bits + y * s.pitch);
                        for (int x = 0; x < s.width; ++x)
                            row[x] = ContentColour(s.originX + x, s.originY + y);
                    }
                    drawn += s.width * s.height;
                    return true;
                }));
            }
            QCOMPARE(target, Expected(scroll));
            const QRect overlap = first ? QRect() : QRect(previous, kView) & QRect(scroll, kView);
            QCOMPARE(drawn, kView.width() * kView.height() - (overlap.isEmpty() ? 0 : overlap.width() * overlap.height()));
            QVERIFY(frame.Holds(QRect(scroll, kView)));
            previous = scroll;
            first = false;
        }
    }

    // Painted again without a change, nothing is drawn; after Forget, all of it.
    void repaintAndForget()
    {
        gfx::RetainedFrame frame;
        frame.ShowArea(QRect(QPoint(), kView));
        QImage target(kView, QImage::Format_RGB32);
        int calls = 0;
        const auto paint = [&] {
            QPainter painter(&target);
            gfx::DC dc(&painter, QRect(QPoint(10, 10), QSize(5, 5)));
            frame.Paint(dc, QRect(QPoint(10, 10), QSize(5, 5)), [&](gfx::Surface32& s) {
                for (int y = 0; y < s.height; ++y)
                    std::fill_n(reinterpret_cast<QRgb*>(s.bits + y * s.pitch), s.width, qRgb(200, 100, 50));
                return ++calls, true;
            });
        };
        paint();
        QCOMPARE(calls, 1);
        paint();
        QCOMPARE(calls, 1);
        frame.Forget();
        paint();
        QCOMPARE(calls, 2);
        // A failed drawing is neither kept nor shown: the old pixels do not come back.
        frame.Forget();
        target.fill(Qt::black);
        {
            QPainter painter(&target);
            gfx::DC dc(&painter, QRect(QPoint(), kView));
            QVERIFY(!frame.Paint(dc, QRect(QPoint(), kView), [](gfx::Surface32&) { return false; }));
        }
        QVERIFY(!frame.Holds(QRect(QPoint(), kView)));
        QCOMPARE(target.pixel(12, 12), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(RetainedFrameTest)
#include "retained_frame_test.moc"
