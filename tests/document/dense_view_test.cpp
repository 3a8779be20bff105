// The image view on a dense screen (two device pixels per logical pixel, or the
// ratio in DENSE_RATIO): what is drawn must land one to one on device pixels, and
// the fitting and scrolling measures must count device pixels too.
#include "zoom/ZoomedSize.h"
#include "platform/graphics/Halftone.h"
#include "platform/framework/DevicePixels.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

using fw::ToDevice;
using test::ProgramRun;

namespace {

// Single-pixel detail everywhere: any smoothing or pixel doubling shows.
QImage detailImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 2 ? 255 : 0));
    return img;
}

// The view as the screen holds it, in device pixels.
QImage grabDevice(TandrelView* view)
{
    QImage shot = view->Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.setDevicePixelRatio(1);
    return shot;
}

// What the screen shows of the view after the window system has had its turn: unlike
// grab(), this includes what scrolling moved instead of repainting.
QImage screenDevice(TandrelView* view)
{
    QWidget* vp = view->Viewport();
    QApplication::processEvents();
    const QPoint at = vp->mapTo(vp->window(), QPoint(0, 0));
    QImage shot = vp->screen()->grabWindow(vp->window()->winId(), at.x(), at.y(), vp->width(), vp->height())
                      .toImage().convertToFormat(QImage::Format_RGB32);
    shot.setDevicePixelRatio(1);
    return shot;
}

// The halftone stretch of the whole image to w x h, computed directly.
QImage stretched(const TandrelDoc& doc, int w, int h)
{
    QImage out(w, h, QImage::Format_RGB32);
    gfx::Surface32 surface{out.bits(), out.bytesPerLine(), 0, 0, w, h};
    const gfx::Bitmap& src = *doc.image.GetBitmap();
    if (!gfx::HalftoneStretch(src, {0, 0, src.Width(), src.Height()}, surface, {0, 0, w, h}))
        return QImage();
    return out;
}

} // namespace

class DenseViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

private Q_SLOTS:
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    void screenIsDense() { QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()); }

    void drawsOneImagePixelPerDevicePixel_data()
    {
        QTest::addColumn<double>("factor");
        QTest::newRow("100%") << 1.0;
        QTest::newRow("50%") << 0.5;
        QTest::newRow("a third") << 1.0 / 3.0;
        QTest::newRow("150%") << 1.5;
    }

    // The window fits the zoomed image counted in device pixels, and what it shows is the
    // halftone at device resolution, not a logical-size picture scaled up.
    void drawsOneImagePixelPerDevicePixel()
    {
        QFETCH(double, factor);
        const QString path = test::WriteImage(config->Path(), QStringLiteral("detail.png"), detailImage(721, 481));
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        QVERIFY(view);
        view->SetZoom(true, factor);
        const QSize z = view->GetTotalSize();
        QCOMPARE(z, QSize(ZoomedDimension(721, factor), ZoomedDimension(481, factor)));

        const QRect client = view->GetClientRect();
        QVERIFY2(client.width() >= z.width() && client.width() <= z.width() + 1, qPrintable(QString::number(client.width())));
        QVERIFY(client.height() >= z.height() && client.height() <= z.height() + 1);
        QCOMPARE(client.size(), ToDevice(view->Viewport()->size(), qApp->devicePixelRatio()));
        auto* area = static_cast<QAbstractScrollArea*>(view->GetSafeHwnd());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        const QImage shot = grabDevice(view);
        QCOMPARE(shot.size(), client.size());
        const QImage expected = stretched(*run.ActiveDoc(), z.width(), z.height());
        QVERIFY(!expected.isNull());
        QCOMPARE(shot.copy(0, 0, z.width(), z.height()), expected);
    }

    // Scroll ranges end where the image ends, in device pixels; a step of an odd number of
    // device pixels (half a logical pixel) still shows the right picture.
    void scrollsInDevicePixels()
    {
        const QString path = test::WriteImage(config->Path(), QStringLiteral("detail.png"), detailImage(721, 481));
        ProgramRun run({path});
        TandrelView* view = run.ActiveView();
        view->SetZoom(false, 3.0);
        run.ActiveChild()->SubWindow()->resize(400, 300);
        QApplication::processEvents();
        auto* area = static_cast<QAbstractScrollArea*>(view->GetSafeHwnd());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        const QRect client = view->GetClientRect();
        QCOMPARE(client.size(), ToDevice(view->Viewport()->size(), qApp->devicePixelRatio()));
        QCOMPARE(area->horizontalScrollBar()->maximum(), 2163 - client.width());
        QCOMPARE(area->verticalScrollBar()->maximum(), 1443 - client.height());

        const QImage expected = stretched(*run.ActiveDoc(), 2163, 1443);
        for (const QPoint at : {QPoint(8, 6), QPoint(7, 5), QPoint(27, 15), QPoint(2163 - client.width(), 1443 - client.height())}) {
            view->ScrollToPosition(at);
            QCOMPARE(view->GetScrollPosition(), at);
            QCOMPARE(grabDevice(view), expected.copy(QRect(at, client.size())));
            QCOMPARE(screenDevice(view), expected.copy(QRect(at, client.size())));
        }
    }
};

int main(int argc, char** argv)
{
    // Room for the largest fitted window: a screen of 2400 x 1800 device pixels.
    QTemporaryDir dir;
    const QString screens = dir.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({ "screens": [ { "name": "dense", "x": 0, "y": 0, "width": 2400, "height": 1800,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(screens));
    qputenv("QT_SCALE_FACTOR", qEnvironmentVariableIsEmpty("DENSE_RATIO") ? QByteArray("2") : qgetenv("DENSE_RATIO"));
    QApplication app(argc, argv);
    DenseViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dense_view_test.moc"
