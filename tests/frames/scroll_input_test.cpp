/*
 * Sends key, wheel and mouse events to an image view and checks where it has scrolled to and at
 * what zoom. Each table row pairs a start position with a function that sends the events and with
 * the position and zoom expected afterwards; input() opens the program afresh for the row, scrolls
 * to the start, sends the events and compares. Rows may count coordinates from the far end, which
 * only the running view knows, so these are resolved against its scroll bars at run time. Two more
 * tests cover how often a view reports a move and which of two image windows gets the keys.
 */
#include "MainFrameFixtures.h"
#include "support/TempConfig.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMainWindow>
#include <QScrollBar>
#include <QtTest>

#include <functional>

using main_frame_fixture::Frame;
using test::ProgramRun;

namespace {

using Input = std::function<void(QWidget* viewport)>;

// A coordinate counted from the far end of its axis: End is the last position, End - 10 ten
// pixels before it.
constexpr int End = -1'000'000;

// With a last position of 2700, End - 10 becomes 2700 + (-10) = 2690, and End itself becomes 2700.
// Any negative number counts as being from the end, so a row cannot name a position before zero.
QPoint Resolve(QPoint p, QPoint last)
{
    return QPoint(p.x() < 0 ? last.x() + (p.x() - End) : p.x(), p.y() < 0 ? last.y() + (p.y() - End) : p.y());
}

// Keys go where the application sends them: to the focus widget, past the accelerator filter.
Input Key(QKeyCombination key)
{
    // The focus widget is looked up when the event is sent, not when the row is made: no program
    // is running yet while input_data() fills the table.
    return [key](QWidget*) { QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers()); };
}

// QTest works out the key code from the character, so rows can name '+', '-' and '*' directly.
Input Char(char c)
{
    return [c](QWidget*) { QTest::keyClick(QApplication::focusWidget(), c); };
}

// The angle is in eighths of a degree, 120 to a notch. Each turn is an event of its own, so an
// angle of -60 with two turns makes one notch out of two halves.
Input Wheel(QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier, int turns = 1)
{
    return [=](QWidget* viewport) {
        // The middle of the viewport is inside it at any window size.
        const QPointF at(viewport->width() / 2, viewport->height() / 2);
        for (int i = 0; i < turns; ++i) {
            // The pixel delta is left null, so the angle is the only distance the event carries.
            QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                          false);
            // sendEvent() returns once the event is handled and does not take ownership, so the
            // event can live on the stack and the caller can compare straight away.
            QApplication::sendEvent(viewport, &e);
        }
    };
}

// The image follows the pointer, so the position moves the other way: from (200, 150) to (150,
// 110) takes (500, 500) to (550, 540). The stop halfway splits the drag into two moves, which must
// add up to the whole distance.
Input Drag(QPoint from, QPoint to)
{
    return [=](QWidget* viewport) {
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, (from + to) / 2);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    };
}

// Counts the moves it hears of, for views that follow one another.
class CountingView : public fw::ScrollView {
public:
    void OnDraw(gfx::DC*) override {}
    // Positions are kept in order of arrival, so a repeated, split or misplaced report shows as
    // well as a missing one.
    void OnScrolled(QPoint position) override { heard.push_back(position); }
    std::vector<QPoint> heard;
};

// Gives null when the active view's window is not a scroll area, which input() checks before it
// goes on. There must be an active view, as it is used without a test.
QAbstractScrollArea* Area(const ProgramRun& run)
{
    return qobject_cast<QAbstractScrollArea*>(run.ActiveView()->GetSafeHwnd());
}

// The maxima change with viewport size and zoom, so a result holds only until the next resize or
// zoom.
QPoint Last(const QAbstractScrollArea* area)
{
    return QPoint(area->horizontalScrollBar()->maximum(), area->verticalScrollBar()->maximum());
}

} // namespace

// The test table stores its cells by meta type, which a std::function alias needs before it can be
// a column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Input)

class ScrollInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;
    QString big;

    QString Image(const QString& name)
    {
        return test::WriteFlatImage(config->Path(), name, QSize(3000, 2000), QColor(30, 60, 200));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Image() uses config's path, so config has to be there first.
        config = std::make_unique<test::TempConfig>();
        big = Image(QStringLiteral("big.bmp"));
    }
    void cleanupTestCase() { config.reset(); }

    // 3000x2000 at 100%: a page is 300x200, a line 30x20, a wheel notch three lines.
    void input_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<Input>("input");
        QTest::addColumn<QPoint>("expected");
        QTest::addColumn<double>("zoom");  // -1: fitted, below 100%
        const auto ctrl = Qt::ControlModifier;
        QTest::newRow("Right") << QPoint(100, 100) << Key(Qt::Key_Right) << QPoint(130, 100) << 1.0;
        QTest::newRow("Left") << QPoint(100, 100) << Key(Qt::Key_Left) << QPoint(70, 100) << 1.0;
        QTest::newRow("Up") << QPoint(100, 100) << Key(Qt::Key_Up) << QPoint(100, 80) << 1.0;
        QTest::newRow("Down") << QPoint(100, 100) << Key(Qt::Key_Down) << QPoint(100, 120) << 1.0;
        QTest::newRow("Page Down") << QPoint(100, 100) << Key(Qt::Key_PageDown) << QPoint(100, 300) << 1.0;
        QTest::newRow("Page Up") << QPoint(100, 300) << Key(Qt::Key_PageUp) << QPoint(100, 100) << 1.0;
        QTest::newRow("Home keeps x") << QPoint(100, 300) << Key(Qt::Key_Home) << QPoint(100, 0) << 1.0;
        QTest::newRow("End keeps x") << QPoint(100, 100) << Key(Qt::Key_End) << QPoint(100, End) << 1.0;
        QTest::newRow("Ctrl+Home") << QPoint(100, 300) << Key(ctrl | Qt::Key_Home) << QPoint(0, 0) << 1.0;
        QTest::newRow("Ctrl+End") << QPoint(100, 100) << Key(ctrl | Qt::Key_End) << QPoint(End, End) << 1.0;
        QTest::newRow("Left at the left edge") << QPoint(0, 100) << Key(Qt::Key_Left) << QPoint(0, 100) << 1.0;
        // The start is 50 short of the bottom, so a page of 200 would overshoot by 150.
        QTest::newRow("Page Down clamps at the bottom")
            << QPoint(0, End - 50) << Key(Qt::Key_PageDown) << QPoint(0, End) << 1.0;
        // Three lines of 20 make 60: from 100 down to 160, and in the next row up to 40.
        QTest::newRow("wheel down") << QPoint(0, 100) << Wheel({0, -120}) << QPoint(0, 160) << 1.0;
        QTest::newRow("wheel up") << QPoint(0, 100) << Wheel({0, 120}) << QPoint(0, 40) << 1.0;
        QTest::newRow("half notches add up")
            << QPoint(0, 100) << Wheel({0, -60}, Qt::NoModifier, 2) << QPoint(0, 160) << 1.0;
        QTest::newRow("wheel up clamps at the top") << QPoint(0, 30) << Wheel({0, 120}) << QPoint(0, 0) << 1.0;
        // Across, the three lines are 30 wide each, so a notch moves 90: from 100 to 190.
        QTest::newRow("Shift+wheel across") << QPoint(100, 0) << Wheel({0, -120}, Qt::ShiftModifier) << QPoint(190, 0)
                                           << 1.0;
        QTest::newRow("Alt+wheel across") << QPoint(100, 0) << Wheel({0, 120}, Qt::AltModifier) << QPoint(10, 0) << 1.0;
        QTest::newRow("sideways wheel right") << QPoint(100, 0) << Wheel({-120, 0}) << QPoint(190, 0) << 1.0;
        QTest::newRow("sideways wheel clamps left") << QPoint(10, 0) << Wheel({120, 0}) << QPoint(0, 0) << 1.0;
        QTest::newRow("drag") << QPoint(500, 500) << Drag({200, 150}, {150, 110}) << QPoint(550, 540) << 1.0;
        // The pointer moves by (100, 100), which would take the position from 20 to -80 on both
        // axes.
        QTest::newRow("drag clamps at the top left")
            << QPoint(20, 20) << Drag({50, 50}, {150, 150}) << QPoint(0, 0) << 1.0;
        QTest::newRow("drag clamps at the bottom right")
            << QPoint(End - 10, End - 10) << Drag({150, 150}, {50, 50}) << QPoint(End, End) << 1.0;
        // The program's zoom keeps its ways: the position stays where the range allows.
        QTest::newRow("Ctrl+wheel zooms in") << QPoint(100, 100) << Wheel({0, 120}, ctrl) << QPoint(100, 100) << 1.5;
        // One notch goes one zoom step, from 1.0 to 0.75 here and to 1.5 in the row above.
        QTest::newRow("Ctrl+wheel zooms out") << QPoint(100, 100) << Wheel({0, -120}, ctrl) << QPoint(100, 100)
                                              << 0.75;
        QTest::newRow("+ zooms in") << QPoint(100, 100) << Char('+') << QPoint(100, 100) << 1.5;
        QTest::newRow("- zooms out") << QPoint(100, 100) << Char('-') << QPoint(100, 100) << 0.75;
        // A fitted image leaves nothing to scroll, hence (0, 0). Its factor depends on the window,
        // so the row gives -1.
        QTest::newRow("* fits") << QPoint(100, 100) << Char('*') << QPoint(0, 0) << -1.0;
    }

    void input()
    {
        QFETCH(QPoint, start);
        QFETCH(Input, input);
        QFETCH(QPoint, expected);
        QFETCH(double, zoom);
        // A new run for each row keeps position, zoom and half-turned notches from leaking into
        // the next.
        ProgramRun run({big});
        QAbstractScrollArea* area = Area(run);
        QVERIFY(area);
        // Without an active window QApplication has no focus widget, and Key() and Char() would
        // have nowhere to send their keys.
        QVERIFY(QTest::qWaitForWindowActive(Frame(run)->MainWindow()));
        QCOMPARE(QApplication::focusWidget(), area);
        // The table's numbers rest on this line size. If it changes, the test stops here and not
        // at a puzzling position.
        QCOMPARE(run.ActiveView()->GetLineSize(), QSize(30, 20));
        // The largest plain coordinate in the table is 550, so with this room no row is clamped
        // unless it means to be.
        QVERIFY(Last(area).x() > 600 && Last(area).y() > 600);
        run.ActiveView()->ScrollToPosition(Resolve(start, Last(area)));
        input(area->viewport());
        // The last position is asked for again because zooming rows have changed the ranges since
        // the start was resolved.
        QCOMPARE(run.ActiveView()->GetScrollPosition(), Resolve(expected, Last(area)));
        if (zoom > 0)
            QCOMPARE(run.ActiveView()->zoomFactor, zoom);
        else
            QVERIFY(run.ActiveView()->zoomFactor < 1.0);
    }

    // A move to a corner changes both axes and is one move; a move to where the view is, none.
    void oneReportPerMove()
    {
        QWidget parent;
        CountingView view;
        QWidget* area = view.Create(&parent);
        // This small area over a 3000x2000 extent leaves room for the (2000, 1500) used further
        // down.
        area->resize(300, 200);
        parent.show();
        view.SetScrollSizes(fw::MM_TEXT, QSize(3000, 2000));
        view.ScrollToPosition(QPoint(500, 400));
        view.ScrollToPosition(QPoint(500, 400));
        QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
        // Each move takes the pointer by (-10, -5), so the view goes to (10, 5) and then (20, 10).
        // The press and the release must add no report.
        QTest::mousePress(view.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseMove(view.Viewport(), QPoint(90, 95));
        QTest::mouseMove(view.Viewport(), QPoint(80, 90));
        QTest::mouseRelease(view.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 90));
        view.ScrollToPosition(QPoint(2000, 1500));
        view.SetScrollSizes(fw::MM_TEXT, QSize(400, 300));  // both ranges end before the position
        // The new end depends on the room the scroll bars leave, so it is read back, and the check
        // below makes sure the view was really pulled in.
        const QPoint last = view.GetScrollPosition();
        QVERIFY(last.x() < 2000 && last.y() < 1500);
        const std::vector<QPoint> moves{{500, 400}, {0, 0}, {10, 5}, {20, 10}, {2000, 1500}, last};
        QCOMPARE(view.heard, moves);
    }

    // The keys go to the image window the user activates or clicks, not to the last one opened.
    void activatedWindowTakesTheKeys()
    {
        ProgramRun run({big, Image(QStringLiteral("other.bmp"))});
        QVERIFY(QTest::qWaitForWindowActive(Frame(run)->MainWindow()));
        fw::MDIChildWnd* second = run.ActiveChild();
        QAbstractScrollArea* secondArea = Area(run);
        QCOMPARE(QApplication::focusWidget(), secondArea);
        run.Main()->MDIActivate(run.Main()->Children().front().get());
        // Area() goes by the active view, so it now gives the other window; the check that they
        // differ proves that the activation took effect.
        QAbstractScrollArea* firstArea = Area(run);
        QVERIFY(firstArea != secondArea);
        QCOMPARE(QApplication::focusWidget(), firstArea);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // One line of the 2000 pixel high image is 20. The other window has to stay at 0, or the
        // key went to both.
        QCOMPARE(firstArea->verticalScrollBar()->value(), 20);
        QCOMPARE(secondArea->verticalScrollBar()->value(), 0);
        // Away in the zoom box, then a click into the other window brings the keys back.
        main_frame_fixture::ZoomCombo(run)->setFocus();
        // One click has to do both: make its window the active child and take the focus from the
        // zoom box.
        QTest::mouseClick(secondArea->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QCOMPARE(run.ActiveChild(), second);
        QCOMPARE(QApplication::focusWidget(), secondArea);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(secondArea->verticalScrollBar()->value(), Last(secondArea).y());
    }
};

QTEST_MAIN(ScrollInputTest)
#include "scroll_input_test.moc"
