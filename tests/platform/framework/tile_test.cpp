/*
 * Checks how the child windows of an MDI area are tiled side by side. The first two tests build a
 * bare QMdiArea through Area, call TileWindowsSideBySide on it and compare the window geometries
 * with rectangles worked out by hand. The last one goes through a whole application and its menu
 * command, so it also covers when the command is enabled and which windows it reaches.
 */
#include "TestProgram.h"

#include "platform/framework/CommandRouter.h"
#include "platform/framework/WindowArrangement.h"
#include "support/TempConfig.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

#include <memory>

using namespace test;

namespace {

// An area whose viewport is exactly size, holding count plain windows.
struct Area {
    QMdiArea area;
    // In order of creation, which is the order the expected rectangles follow. The area owns the
    // windows, so the pointers are good only as long as it lives.
    std::vector<QMdiSubWindow*> windows;

    Area(QSize size, int count)
    {
        // A frame would take its width from the viewport, which has to match size exactly.
        area.setFrameShape(QFrame::NoFrame);
        // With bars allowed, a window placed even one pixel outside would bring one up and shrink
        // the viewport; sideBySide looks for that after tiling.
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area.resize(size);
        for (int i = 0; i < count; ++i) {
            QMdiSubWindow* sub = area.addSubWindow(new QWidget);
            // Lets a tile be as narrow as the rows ask, such as 100 pixels, without the window's
            // own minimum size getting in the way.
            sub->setMinimumSize(1, 1);
            sub->setGeometry(10 * i, 10 * i, 120, 90);
            windows.push_back(sub);
        }
        area.show();
    }
};

QList<QRect> Geometries(const std::vector<QMdiSubWindow*>& windows)
{
    QList<QRect> out;
    for (QMdiSubWindow* sub : windows)
        out.push_back(sub->geometry());
    return out;
}

} // namespace

class TileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sideBySide_data()
    {
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<QList<QRect>>("expected");
        QTest::newRow("one fills the area") << QSize(900, 600) << QList<QRect>{{0, 0, 900, 600}};
        // The edges lie at 1000 * i / 3 rounded down, that is 0, 333, 666 and 1000, so the last
        // column takes the spare pixel.
        QTest::newRow("three columns split without gaps")
            << QSize(1000, 600) << QList<QRect>{{0, 0, 333, 600}, {333, 0, 333, 600}, {666, 0, 334, 600}};
        // Two rows of two would give squarer windows of 200 by 450, yet a single row is expected.
        QTest::newRow("four stay in one row, even when narrow")
            << QSize(400, 900)
            << QList<QRect>{{0, 0, 100, 900}, {100, 0, 100, 900}, {200, 0, 100, 900}, {300, 0, 100, 900}};
        QTest::newRow("five in a very wide area: still one row")
            << QSize(1920, 600)
            << QList<QRect>{{0, 0, 384, 600}, {384, 0, 384, 600}, {768, 0, 384, 600}, {1152, 0, 384, 600},
                            {1536, 0, 384, 600}};
        // The two windows of the last row share the full 1200 pixels and do not keep the 400 pixel
        // columns above them.
        QTest::newRow("five: three over two, the last row wider")
            << QSize(1200, 800)
            << QList<QRect>{{0, 0, 400, 400}, {400, 0, 400, 400}, {800, 0, 400, 400}, {0, 400, 600, 400},
                            {600, 400, 600, 400}};
        QTest::newRow("six: two rows of three, uneven columns")
            << QSize(1000, 600)
            << QList<QRect>{{0, 0, 333, 300}, {333, 0, 333, 300}, {666, 0, 334, 300},
                            {0, 300, 333, 300}, {333, 300, 333, 300}, {666, 300, 334, 300}};
        // Two columns make four rows of 1000 / 4 = 250 pixels; the seventh window has the last row
        // to itself and gets all 600 pixels.
        QTest::newRow("seven in a tall area: two columns, one alone at the bottom")
            << QSize(600, 1000)
            << QList<QRect>{{0, 0, 300, 250}, {300, 0, 300, 250}, {0, 250, 300, 250}, {300, 250, 300, 250},
                            {0, 500, 300, 250}, {300, 500, 300, 250}, {0, 750, 600, 250}};
        QTest::newRow("nine in a square: three by three")
            << QSize(900, 900)
            << QList<QRect>{{0, 0, 300, 300}, {300, 0, 300, 300}, {600, 0, 300, 300},
                            {0, 300, 300, 300}, {300, 300, 300, 300}, {600, 300, 300, 300},
                            {0, 600, 300, 300}, {300, 600, 300, 300}, {600, 600, 300, 300}};
    }

    void sideBySide()
    {
        QFETCH(QSize, viewport);
        QFETCH(QList<QRect>, expected);
        Area a(viewport, int(expected.size()));
        // The viewport's size is compared next, so the area has to be shown and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&a.area));
        QCOMPARE(a.area.viewport()->size(), viewport);
        fw::TileWindowsSideBySide(a.area, a.windows);
        QCOMPARE(Geometries(a.windows), expected);
        // Windows that fill the area exactly call for no scroll bar.
        QCOMPARE(a.area.viewport()->size(), viewport);
    }

    void maximisedComeBackMinimisedStay()
    {
        Area a(QSize(800, 600), 3);
        QVERIFY(QTest::qWaitForWindowExposed(&a.area));
        a.windows[1]->showMinimized();
        // Taken after minimising, because tiling must leave this very rectangle alone.
        const QRect minimised = a.windows[1]->geometry();
        a.windows[0]->showMaximized();
        QVERIFY(a.windows[0]->isMaximized());
        // All three windows are passed, but the minimised one takes no column: the other two get
        // 800 / 2 = 400 pixels each.
        fw::TileWindowsSideBySide(a.area, a.windows);
        QVERIFY(!a.windows[0]->isMaximized());
        QVERIFY(a.windows[1]->isMinimized());
        QCOMPARE(a.windows[1]->geometry(), minimised);
        QCOMPARE(a.windows[0]->geometry(), QRect(0, 0, 400, 600));
        QCOMPARE(a.windows[2]->geometry(), QRect(400, 0, 400, 600));
    }

    void theCommandTilesTheFramesWindows()
    {
        TempConfig config;
        TestApp app;
        QVERIFY(app.InitInstance());
        fw::CmdUI ui(fw::ID_WINDOW_TILE_VERT);
        app.Main()->Router().UpdateCmdUI(ui);
        // No document is open yet, so there is nothing to tile and the command is disabled.
        QVERIFY(!ui.enabled);
        QVERIFY(app.NewDocument());
        QVERIFY(app.NewDocument());
        QVERIFY(app.Main()->ExecuteCommand(fw::ID_WINDOW_TILE_VERT));
        const QRect viewport = app.Main()->MdiArea()->viewport()->rect();
        // Rounded down; the second window takes the rest, so a viewport 801 pixels wide splits
        // into 400 and 401.
        const int half = viewport.width() / 2;
        const auto& children = app.Main()->Children();
        QCOMPARE(children.size(), std::size_t(2));
        QCOMPARE(children[0]->SubWindow()->geometry(), QRect(0, 0, half, viewport.height()));
        QCOMPARE(children[1]->SubWindow()->geometry(), QRect(half, 0, viewport.width() - half, viewport.height()));
        app.CloseAllDocuments(false);
        app.DestroyMainWnd();
    }
};

QTEST_MAIN(TileTest)
#include "tile_test.moc"
