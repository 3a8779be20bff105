/*
 * Checks the fit command and the zoom keys and wheel against a running program with one image
 * open. The fit test sets window size and resize box first, since both decide how much room the
 * image gets, then runs the command and compares the zoomed size with the client area. The second
 * test steps the zoom by key and wheel from known factors and reads the factor after the steps.
 */
#include "MainFrameFixtures.h"
#include "frames/MainFrame.h"
#include "res/Ids.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"
#include "zoom/ZoomLevels.h"
#include "zoom/ZoomedSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QWheelEvent>
#include <QtTest>

#include <climits>

using namespace main_frame_fixture;
using test::ProgramRun;

namespace {

// The delta is in eighths of a degree, 120 to a notch. The event is handled before the call
// returns, so the factor can be read right after it.
void Wheel(TandrelView* view, int delta, Qt::KeyboardModifiers modifiers)
{
    QWidget* viewport = view->Viewport();
    const QPointF at(5, 5);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
}

} // namespace

class ZoomFitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

private Q_SLOTS:
    // Runs before each test function and each data row, so a setting stored by one, such as the
    // resize box, cannot reach the next.
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    // The whole image shows, as large as the room allows: it fills the view along one axis.
    void zoomToFit_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("mainWindow");
        QTest::addColumn<bool>("resizeWindow");
        // Wide images are limited by the width and tall ones by the height, so the rows reach both
        // sides of the "fills one axis" check. The small image needs a factor above 1.
        QTest::newRow("wide photo, window follows") << QSize(3000, 1000) << QSize(900, 700) << true;
        QTest::newRow("tall photo, window follows") << QSize(800, 4000) << QSize(900, 700) << true;
        QTest::newRow("small image grows, window follows") << QSize(40, 30) << QSize(800, 600) << true;
        QTest::newRow("wide photo in its own window") << QSize(3000, 1000) << QSize(900, 700) << false;
        QTest::newRow("tall photo in its own window") << QSize(800, 4000) << QSize(1000, 800) << false;
    }

    void zoomToFit()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, mainWindow);
        QFETCH(bool, resizeWindow);
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("i.png"), image, Qt::blue);
        ProgramRun run({path});
        QVERIFY(run.started);
        // A maximized window would not keep the size set next, so it is brought to its normal
        // state first.
        Frame(run)->MainWindow()->showNormal();
        Frame(run)->MainWindow()->resize(mainWindow);
        ResizeBox(run)->setChecked(resizeWindow);
        TandrelView* view = run.ActiveView();
        // Taken after the main window and the box are set, so any difference later comes from the
        // fit command alone.
        const QSize windowBefore = run.ActiveChild()->SubWindow()->size();

        QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMFIT));
        // For example, 3000x1000 in a client area of 600x500 fits at 0.2 as 600x200: the width is
        // filled and the height has room to spare.
        const ZoomedExtent z = ZoomedSize(image.width(), image.height(), view->zoomFactor);
        const QSize client = view->GetClientRect().size();
        QVERIFY2(z.width <= client.width() && z.height <= client.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(z.width).arg(z.height).arg(client.width())
                                .arg(client.height())));
        // The match is exact, so a fit that rounds to one pixel short on both axes fails.
        QVERIFY(z.width == client.width() || z.height == client.height());
        QCOMPARE(ZoomCombo(run)->currentText(), ZoomLabel(view->zoomFactor));
        if (resizeWindow) {
            // The window has grown to the largest the main area allows, along that axis.
            const QRect rF = run.ActiveChild()->GetWindowRect();
            // INT_MAX asks for more than any area can hold, so what comes back is the limit
            // itself.
            const QSize largest = Frame(run)->ClampFrameSize(INT_MAX, INT_MAX, rF);
            QVERIFY(rF.width() == largest.width() || rF.height() == largest.height());
        } else {
            QCOMPARE(run.ActiveChild()->SubWindow()->size(), windowBefore);
        }
        // A second time changes nothing.
        const double f = view->zoomFactor;
        // When the window follows the image, the first fit has changed the client area; the second
        // must not take that as new room and zoom again.
        QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMFIT));
        QCOMPARE(view->zoomFactor, f);
    }

    void keysAndWheel()
    {
        const QString path = test::WriteFlatImage(config->Path(), QStringLiteral("k.png"), QSize(300, 200), Qt::red);
        ProgramRun run({path});
        QVERIFY(run.started);
        TandrelView* view = run.ActiveView();
        Frame(run)->MainWindow()->activateWindow();
        QTest::keyClick(view->Viewport(), Qt::Key_Asterisk);
        const double fitted = view->zoomFactor;
        // At a fitted factor of 1.0 the key would change nothing, and the comparisons with it
        // would prove nothing.
        QVERIFY(fitted != 1.0);
        // Back to 100%, so that the keypad's asterisk has to do the fitting again.
        view->SetZoom(false, 1.0);
        QTest::keyClick(view->Viewport(), Qt::Key_Asterisk, Qt::KeypadModifier);
        QCOMPARE(view->zoomFactor, fitted);

        view->SetZoom(false, 1.0);
        Wheel(view, 120, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor, 1.5);
        // Two notches down from 1.5 pass 1.0 and end at 0.75.
        Wheel(view, -120, Qt::ControlModifier);
        Wheel(view, -120, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor, 0.75);
        // A fine wheel: half notches add up to one step.
        Wheel(view, 60, Qt::ControlModifier);
        // Half a notch is 60 of the 120 a step needs, so the factor has to wait for the second
        // half.
        QCOMPARE(view->zoomFactor, 0.75);
        Wheel(view, 60, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor, 1.0);
        // Without Ctrl the wheel does not zoom.
        Wheel(view, 120, Qt::NoModifier);
        QCOMPARE(view->zoomFactor, 1.0);
    }
};

QTEST_MAIN(ZoomFitTest)
#include "zoom_fit_test.moc"
