/*
 * Checks how a view shows its image: the zoom arithmetic, the extent drawn, the fitting of the
 * window, scrolling, and the text that stands in for a file that does not decode. Apart from the
 * pure arithmetic, a test writes a file into the temporary folder, opens it through ProgramRun and
 * reads sizes or grabbed pixels back. Known colours make a pixel tell its position, so one check
 * just inside an edge and one just outside pin down the drawn size. Windows are resized before the
 * grab, which has the viewport's size at that moment.
 */
#include "settings/Settings.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"
#include "zoom/ZoomedSize.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QMdiSubWindow>
#include <QtTest>

#include <cmath>
#include <limits>

using test::ProgramRun;

namespace {

// RGB32 makes pixel() return an alpha of 255, as qRgb() does, so the two can be compared directly.
QImage grabViewport(TandrelView* view)
{
    return view->Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Each pixel tells where it came from: red = x, green = y (both under 256).
QImage coordinateImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 100));
    return img;
}

} // namespace

class ViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

private Q_SLOTS:
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    void zoomedSize_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("expected");
        // The ordinary rows fit d * factor + 0.5 with the fraction cut off: 33.3 + 0.5 gives 33,
        // and 1.5 + 0.5 gives 2.
        QTest::newRow("100 at a third") << 100 << 1.0 / 3.0 << 33;
        QTest::newRow("3 at a half rounds up") << 3 << 0.5 << 2;
        // 0.2 + 0.5 is cut to 0. There is no minimum of one pixel, so a tiny image can vanish.
        QTest::newRow("1 at a fifth") << 1 << 0.2 << 0;
        QTest::newRow("100 at 150%") << 100 << 1.5 << 150;
        // -5 + 0.5 is -4.5, which is cut to -4. Rounding to the nearest whole number would give
        // -5.
        QTest::newRow("negative factor truncates toward zero") << 10 << -0.5 << -4;
        // The product is 1e15. Converting a double that does not fit into an int is undefined in
        // C++, so the limit has to be applied before the conversion.
        QTest::newRow("beyond 32 bits saturates") << 1000000 << 1e9 << std::numeric_limits<int>::max();
        QTest::newRow("not a number gives 0") << 10 << std::nan("") << 0;
    }

    void zoomedSize()
    {
        QFETCH(int, d);
        QFETCH(double, factor);
        QFETCH(int, expected);
        QCOMPARE(ZoomedDimension(d, factor), expected);
    }

    void drawsAtTopLeftOnTheWindowColour()
    {
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("red.png"), QSize(40, 30), Qt::red);
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        QVERIFY(view);
        // Larger than the 40 x 30 image both ways, so background shows to its right and below it.
        run.ActiveChild()->SubWindow()->resize(300, 200);
        const QImage shot = grabViewport(view);
        const QRgb background = view->Viewport()->palette().color(QPalette::Base).rgb();
        QCOMPARE(shot.pixel(0, 0), qRgb(255, 0, 0));
        // The last pixel of the image; the two checks after it look one step past its right and
        // its bottom edge.
        QCOMPARE(shot.pixel(39, 29), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(40, 10), background);
        QCOMPARE(shot.pixel(10, 30), background);
        QCOMPARE(shot.pixel(shot.width() - 1, shot.height() - 1), background);
        auto* area = static_cast<QAbstractScrollArea*>(view->GetSafeHwnd());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void zoomSetsExtentAndDrawnSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("extent");
        QTest::newRow("100x100 at a third") << QSize(100, 100) << 1.0 / 3.0 << QSize(33, 33);
        // 1 * 0.2 rounds to 0, so the extent is empty and the first pixel already shows
        // background.
        QTest::newRow("1x1 at a fifth draws nothing") << QSize(1, 1) << 0.2 << QSize(0, 0);
        QTest::newRow("50x20 at 300%") << QSize(50, 20) << 3.0 << QSize(150, 60);
    }

    void zoomSetsExtentAndDrawnSize()
    {
        QFETCH(QSize, image);
        QFETCH(double, factor);
        QFETCH(QSize, extent);
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("blue.bmp"), image, Qt::blue);
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        run.ActiveChild()->SubWindow()->resize(400, 300);
        // With false the window keeps its size, so the viewport stays larger than the drawn image.
        view->SetZoom(false, factor);
        QCOMPARE(view->zoomFactor, factor);
        QCOMPARE(view->GetTotalSize(), extent);
        const QImage shot = grabViewport(view);
        const QRgb background = view->Viewport()->palette().color(QPalette::Base).rgb();
        if (!extent.isEmpty())
            QCOMPARE(shot.pixel(extent.width() - 1, extent.height() - 1), qRgb(0, 0, 255));
        // The first pixel past the corner on the diagonal. For the 0 x 0 extent this is pixel (0,
        // 0) itself.
        QCOMPARE(shot.pixel(extent.width(), extent.height()), background);
        QCOMPARE(shot.pixel(extent.width(), 0), background);
    }

    void openedWindowIsFittedEvenWithResizeWindowClear()
    {
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("w.png"), QSize(320, 180), Qt::green);
        ProgramRun run({path}, [](TandrelApp&) {});
        run.app->settings.resizeWindowOnZoom = 0;
        TandrelView* view = run.ActiveView();
        QCOMPARE(view->Viewport()->size(), QSize(320, 180));
        QMdiSubWindow* sub = run.ActiveChild()->SubWindow();
        const QSize fitted = sub->size();
        view->SetZoom(false, 0.5);
        QCOMPARE(sub->size(), fitted);
        // The factor is the same as before, yet with true the window is fitted again: 320 x 180 at
        // a half makes 160 x 90.
        view->SetZoom(true, 0.5);
        QCOMPARE(view->Viewport()->size(), QSize(160, 90));
    }

    // Only the caption's buttons hold a window up, not the scroll bars' own minimum.
    void windowFitsAThinImage()
    {
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("thin.png"), QSize(300, 12), Qt::green);
        ProgramRun run({path});
        QCOMPARE(run.ActiveView()->GetClientRect().size(), QSize(300, 12));
        const QImage shot = grabViewport(run.ActiveView());
        QCOMPARE(shot.size(), QSize(300, 12));
        // The last pixel of the image, so nothing is cut off at the right or the bottom.
        QCOMPARE(shot.pixel(299, 11), qRgb(0, 255, 0));
    }

    void largeImageScrollsAndMovesWithTheBars()
    {
        // A side of 250 stays below 256, so x and y each fit into one colour channel.
        const QString path = test::WriteImage(config->Path(), QStringLiteral("big.png"), coordinateImage(250, 250));
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        // Smaller than the image both ways, so both bars are needed.
        run.ActiveChild()->SubWindow()->resize(150, 150);
        auto* area = static_cast<QAbstractScrollArea*>(view->GetSafeHwnd());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        view->ScrollToPosition(QPoint(100, 50));
        QCOMPARE(view->GetScrollPosition(), QPoint(100, 50));
        const QImage shot = grabViewport(view);
        QCOMPARE(shot.pixel(0, 0), qRgb(100, 50, 100));
        // Viewport (10, 20) plus the scroll position (100, 50) is image pixel (110, 70), and the
        // colour says so.
        QCOMPARE(shot.pixel(10, 20), qRgb(110, 70, 100));
    }

    void refreshAllViewsTakesTheNewSizeWithoutRefit()
    {
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("s.png"), QSize(200, 100), Qt::red);
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        view->SetZoom(false, 0.5);
        const QSize window = run.ActiveChild()->SubWindow()->size();
        TandrelDoc* doc = run.ActiveDoc();
        // Replaces the image without telling the view, which learns of it from the
        // UpdateAllViews() below.
        QVERIFY(doc->image.Create(500, 300, 24));
        doc->UpdateAllViews(nullptr);
        // The factor of 0.5 stays in force: 500 x 300 becomes 250 x 150.
        QCOMPARE(view->GetTotalSize(), QSize(250, 150));
        QCOMPARE(run.ActiveChild()->SubWindow()->size(), window);
    }

    void alphaIsIgnoredWhenDrawing()
    {
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(qRgba(0, 200, 0, 0));  // fully transparent, green underneath
        const QString path = test::WriteImage(config->Path(), QStringLiteral("clear.png"), img);
        ProgramRun run({path});
        TandrelDoc* doc = run.ActiveDoc();
        // Makes sure the image really arrived with its alpha channel, otherwise the colour check
        // below would prove nothing.
        QCOMPARE(doc->image.GetBPP(), 32);
        QVERIFY(doc->image.HasAlpha());
        run.ActiveChild()->SubWindow()->resize(100, 100);
        // Blending would show the background here, as the alpha is 0.
        QCOMPARE(grabViewport(run.ActiveView()).pixel(3, 3), qRgb(0, 200, 0));
    }

    void fileThatDoesNotDecode()
    {
        const QString path = config->Path() + QStringLiteral("/broken.png");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The signature is that of a real PNG, so the file is taken for one and fails only further
        // in.
        f.write("\x89PNG\r\n\x1a\n garbage");
        f.close();
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        QVERIFY(view);
        QVERIFY(view->GetDocument()->image.IsNull());
        // Opening leaves the extent at 1 x 1. The SetZoom() below works it out from the empty
        // image and gets 0 x 0.
        QCOMPARE(view->GetTotalSize(), QSize(1, 1));
        QCOMPARE(run.ActiveChild()->GetWindowText(), QStringLiteral("broken.png"));
        view->SetZoom(true, 1.0);
        QCOMPARE(view->GetTotalSize(), QSize(0, 0));
    }

    // The empty window shows, centred, the file's name and why it did not decode.
    void undecodedFileSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QByteArray png;
        {
            // The buffer lives in a block of its own, so it is closed before the rows use png.
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(coordinateImage(64, 64).save(&buffer, "PNG"));
        }
        // 100 bytes go past the signature and the header chunk, 33 bytes together, so the file
        // starts as a valid PNG and breaks off later.
        QTest::newRow("truncated PNG") << png.left(100) << QStringLiteral("x.png\nPNG: file is truncated");
        QTest::newRow("not an image") << QByteArray("just some words, no picture")
                                      << QStringLiteral("x.png\nnot an image this program can read");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("x.png\nthe file is empty");
        QTest::newRow("a good image says nothing") << png << QString();
    }

    void undecodedFileSaysWhy()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString path = config->Path() + QStringLiteral("/x.png");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        QVERIFY(view);
        QCOMPARE(view->GetDocument()->LoadFailureText(), text);
        // A decoded image has no message to measure.
        if (text.isEmpty())
            return;
        // What is drawn sits in the middle: as far from the left edge as from the right.
        const QImage shot = grabViewport(view);
        // The text is centred, so the corner is taken to be free of it.
        const QRgb background = shot.pixel(0, 0);
        // Starts as a null rectangle. Uniting it with each differing pixel leaves the smallest box
        // around all that was drawn.
        QRect ink;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != background)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY2(!ink.isEmpty(), "no text drawn");
        // Both gaps are counted in pixels: in a width of 200, ink from 50 to 149 leaves 50 on the
        // left and 200 - 1 - 149 = 50 on the right. Glyphs do not fill their cells evenly, hence
        // the tolerance, which is wider for the height.
        QVERIFY(std::abs(ink.left() - (shot.width() - 1 - ink.right())) <= 2);
        QVERIFY(std::abs(ink.top() - (shot.height() - 1 - ink.bottom())) <= 4);
    }
};

QTEST_MAIN(ViewTest)
#include "view_test.moc"
