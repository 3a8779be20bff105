/*
 * Runs the whole program inside a Qt test and checks its main window: the bars, menus, zoom box,
 * zoom keys and the sizing of image windows. Each test starts its own ProgramRun on a fresh
 * temporary config, usually with a small flat image as its argument, then acts through menu items,
 * buttons, keys or router notifications. It reads the result back from the view's zoomFactor, the
 * text of the zoom box, window sizes, settings or grabbed pixels. Opening a file during a run
 * decodes it in the background, so those tests call WaitForDecodes() before looking at the
 * outcome. The config must outlive the run, because the images lie in its folder and the settings
 * are read back from it.
 */
#include "MainFrameFixtures.h"
#include "frames/MainFrame.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"
#include "settings/Settings.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"
#include "zoom/ZoomedSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QtTest>

#include <cmath>

using namespace main_frame_fixture;
using test::ProgramRun;

namespace {

// RGB32 makes pixel() return opaque values, so the result compares directly with qRgb(), whose
// alpha is 255. The conversion also removes any dependence on the format the grab happens to have.
QImage grabViewport(TandrelView* view)
{
    return view->Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The client area leaves out scroll bars: a view 180 wide with a vertical bar reports 180 minus
// the width of the bar. Tests therefore see both the fitted size and whether bars are taking room.
QSize ViewClientSize(const ProgramRun& run)
{
    return run.ActiveView()->GetClientRect().size();
}

// The user types text into the zoom box and moves the focus elsewhere.
void TypeIntoZoomBox(const ProgramRun& run, const QString& text)
{
    // Setting the text alone applies nothing; the factor changes on the focus notification. That
    // is sent straight to the router, so the result does not depend on which widget really has the
    // focus.
    QComboBox* combo = ZoomCombo(run);
    combo->lineEdit()->setText(text);
    Frame(run)->Router().OnControlNotify(IDC_ZOOM, fw::CBN_KILLFOCUS);
}

// The indices run from the largest preset down: 0 is 500%, 3 is 200%, 5 is 100%, 7 is 50% and 10
// is 20%. The notification is sent by hand, so picking the index already selected still counts as
// a choice, which the tests use to make a window fit a second time.
void PickPreset(const ProgramRun& run, int index)
{
    ZoomCombo(run)->setCurrentIndex(index);
    Frame(run)->Router().OnControlNotify(IDC_ZOOM, fw::CBN_SELCHANGE);
}

// Uses the button's own click(), which does nothing on a disabled button. A control that is absent
// or is not a button is passed over silently, so callers have to check an effect of the click.
void Click(const ProgramRun& run, int control)
{
    if (auto* b = qobject_cast<QAbstractButton*>(Frame(run)->zoomBar.GetDlgItem(control)))
        b->click();
}

// The View menu of the menu bar shown now, opened as the user would, and its item of command id.
QAction* OpenViewMenuAt(const ProgramRun& run, int id)
{
    // The menu bar is looked up on every call because it can differ once a child window is active.
    // A pointer to an item from an earlier call should not be relied on after the windows change.
    for (QAction* top : Frame(run)->MainWindow()->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu || top->text() != QStringLiteral("&View"))
            continue;
        // The function returns with the menu still open. Hiding it first makes the next call a
        // real opening again, so the item's enabled and checked states are those of that moment.
        menu->hide();
        menu->popup(QPoint(0, 0));
        for (QAction* a : menu->actions())
            if (a->property("fwCommandId").toInt() == id)
                return a;
    }
    // Reached when there is no View menu or it has no item with this id.
    return nullptr;
}

} // namespace

class MainFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

    // The file goes into the config's folder under the given name, so two images in one test need
    // different names, as a.png and b.png have. The opaque flat colour leaves size as the property
    // that matters.
    QString Image(const QString& name, QSize size)
    {
        return test::WriteFlatImage(config->Path(), name, size, QColor(30, 60, 200));
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so a setting changed by
    // one row cannot reach the next. The runs are locals of the tests and have ended before
    // cleanup() drops the config.
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    void barsAtStart()
    {
        ProgramRun run({});
        QVERIFY(run.started);
        MainFrame* main = Frame(run);
        QCOMPARE(main->zoomLevels.size(), std::size_t(11));
        QComboBox* combo = ZoomCombo(run);
        QVERIFY(combo && combo->isEditable());
        QCOMPARE(combo->count(), 11);
        QCOMPARE(combo->itemText(0), QStringLiteral("500%"));
        QCOMPARE(combo->itemText(10), QStringLiteral("20%"));
        // With no image there is no factor to show: the list is filled, but no entry is selected
        // and the text is empty.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->currentText(), QString());
        // Compared with the setting rather than a fixed state, so this holds for either default.
        QCOMPARE(ResizeBox(run)->isChecked(), run.app->settings.resizeWindowOnZoom == 1);
        QCOMPARE(main->toolBar.GetCount(), 10);
        QCOMPARE(main->reBar.BandCount(), 2);
        QVERIFY(main->toolBar.GetBarStyle() & fw::CBRS_TOOLTIPS);
        QVERIFY(main->toolBar.GetBarStyle() & fw::CBRS_FLYBY);
        QCOMPARE(main->statusBar.PaneCount(), 5);
        // View > Toolbar hides and shows it, with its check.
        fw::CmdUI ui(fw::ID_VIEW_TOOLBAR);
        main->Router().UpdateCmdUI(ui);
        QVERIFY(ui.enabled && ui.check == 1);
        QVERIFY(main->ExecuteCommand(fw::ID_VIEW_TOOLBAR));
        QVERIFY(!main->toolBar.IsVisible());
        // A second CmdUI is used so that the check seen here comes from this update and is not
        // left over from the first.
        fw::CmdUI hidden(fw::ID_VIEW_TOOLBAR);
        main->Router().UpdateCmdUI(hidden);
        QCOMPARE(hidden.check, 0);
        QVERIFY(main->ExecuteCommand(fw::ID_VIEW_TOOLBAR));
        QVERIFY(main->toolBar.IsVisible());
    }

    void viewMenuBarItems_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("withImage");
        // The casts give the streamed value exactly the type of the column; Qt Test stops on a
        // mismatch between the two, and QFETCH needs the same type and name again.
        QTest::newRow("toolbar, no image") << int(fw::ID_VIEW_TOOLBAR) << false;
        QTest::newRow("status bar, no image") << int(fw::ID_VIEW_STATUS_BAR) << false;
        QTest::newRow("toolbar, an image") << int(fw::ID_VIEW_TOOLBAR) << true;
        QTest::newRow("status bar, an image") << int(fw::ID_VIEW_STATUS_BAR) << true;
    }

    // With an image the route passes its child frame, which has no bars, first.
    void viewMenuBarItems()
    {
        QFETCH(int, id);
        QFETCH(bool, withImage);
        ProgramRun run(withImage ? QStringList{Image(QStringLiteral("a.png"), QSize(40, 30))} : QStringList{});
        MainFrame* main = Frame(run);
        // The same id names the menu command and the bar it toggles, so one value from the table
        // serves both lookups.
        fw::ControlBar* bar = main->GetControlBar(id);
        QVERIFY(bar && bar->IsVisible());
        QAction* item = OpenViewMenuAt(run, id);
        QVERIFY(item);
        QVERIFY(item->isEnabled());
        QVERIFY(item->isCheckable());
        QVERIFY(item->isChecked());
        item->trigger();
        QVERIFY(!bar->IsVisible());
        // The menu is opened again because the check is brought up to date on opening, after the
        // bar has been hidden.
        item = OpenViewMenuAt(run, id);
        QVERIFY(item->isEnabled());
        QVERIFY(!item->isChecked());
        item->trigger();
        QVERIFY(bar->IsVisible());
    }

    // Checked, a transparent image shows the checkerboard where it is clear; the choice is kept.
    void showTransparencyMenuItem()
    {
        QImage clear(32, 16, QImage::Format_ARGB32);
        // Fully transparent, yet with a green that the file keeps. With the option off the green
        // itself is drawn, so the pixel tells the two modes apart: (0, 200, 0) before,
        // checkerboard grey after.
        clear.fill(qRgba(0, 200, 0, 0));
        const QString path = config->Path() + QStringLiteral("/clear.png");
        QVERIFY(clear.save(path));
        {
            // The run has its own block so that the program has ended before the config is read
            // below, which proves that the choice was stored and not merely held in memory.
            ProgramRun run({path});
            QAction* item = OpenViewMenuAt(run, ID_VIEW_SHOWTRANSPARENCY);
            QVERIFY(item && item->isEnabled() && item->isCheckable());
            QVERIFY(!item->isChecked());
            QCOMPARE(grabViewport(run.ActiveView()).pixel(2, 2), qRgb(0, 200, 0));
            item->trigger();
            QCOMPARE(run.app->settings.showTransparency, 1);
            QVERIFY(OpenViewMenuAt(run, ID_VIEW_SHOWTRANSPARENCY)->isChecked());
            const QImage shot = grabViewport(run.ActiveView());
            // The two points are 8 pixels apart on one row and must fall in squares of different
            // shade, so a plain grey background would fail.
            QCOMPARE(shot.pixel(2, 2), qRgb(0x99, 0x99, 0x99));
            QCOMPARE(shot.pixel(10, 2), qRgb(0x66, 0x66, 0x66));
        }
        QCOMPARE(config->Value(QStringLiteral("Settings/ShowTransparency")).toInt(), 1);
    }

    // Buttons follow the route after each change, once the events at hand are handled.
    void toolbarEnabling()
    {
        ProgramRun run({});
        MainFrame* main = Frame(run);
        QCoreApplication::processEvents();
        QVERIFY(main->toolBar.IsButtonEnabled(fw::ID_FILE_OPEN));
        QVERIFY(main->toolBar.IsButtonEnabled(fw::ID_APP_ABOUT));
        // Paste is in this list, so the clipboard must hold nothing that can be pasted when the
        // test starts.
        for (int id : {fw::ID_FILE_SAVE, fw::ID_FILE_SAVE_AS, fw::ID_FILE_PRINT, fw::ID_EDIT_CUT, fw::ID_EDIT_COPY,
                       fw::ID_EDIT_PASTE})
            QVERIFY2(!main->toolBar.IsButtonEnabled(id), qPrintable(QString::number(id)));
        QVERIFY(run.app->OpenDocumentFile(Image(QStringLiteral("a.png"), QSize(20, 10))));
        // The decode has to finish first and the pending events be handled after it; checked
        // earlier, the buttons could still show the state without an image.
        QVERIFY(test::WaitForDecodes());
        QCoreApplication::processEvents();
        for (int id : {fw::ID_FILE_OPEN, fw::ID_FILE_SAVE, fw::ID_FILE_SAVE_AS, fw::ID_FILE_PRINT, fw::ID_APP_ABOUT,
                       fw::ID_EDIT_COPY})
            QVERIFY2(main->toolBar.IsButtonEnabled(id), qPrintable(QString::number(id)));
        QVERIFY(!main->toolBar.IsButtonEnabled(fw::ID_EDIT_CUT));
        // Paste follows the clipboard, which Copy has just filled.
        QVERIFY(!main->toolBar.IsButtonEnabled(fw::ID_EDIT_PASTE));
        QVERIFY(main->ExecuteCommand(fw::ID_EDIT_COPY));
        QCoreApplication::processEvents();
        QVERIFY(main->toolBar.IsButtonEnabled(fw::ID_EDIT_PASTE));
        // Closing the last window takes them away again.
        QVERIFY(main->ExecuteCommand(fw::ID_FILE_CLOSE));
        QCoreApplication::processEvents();
        for (int id : {fw::ID_FILE_SAVE, fw::ID_FILE_SAVE_AS, fw::ID_FILE_PRINT})
            QVERIFY2(!main->toolBar.IsButtonEnabled(id), qPrintable(QString::number(id)));
    }

    void promptsAndTips()
    {
        ProgramRun run({});
        MainFrame* main = Frame(run);
        // The Qt toolbar is found by its object name, "bar" followed by the toolbar's id, so this
        // lookup breaks if the naming changes.
        auto* bar = main->MainWindow()->findChild<QToolBar*>(QStringLiteral("bar%1").arg(fw::AFX_IDW_TOOLBAR));
        QVERIFY(bar);
        QAction* open = bar->actions().first();
        QCOMPARE(open->toolTip(), QStringLiteral("Open"));
        // hover() emits the action's signal without moving a pointer. The longer prompt goes to
        // the status bar, while the tooltip holds the short text.
        open->hover();
        QCOMPARE(main->statusBar.GetMessageText(), QStringLiteral("Open an image"));
        main->ShowIdleMessage();
        QCOMPARE(main->statusBar.GetMessageText(), QStringLiteral("Ready"));
    }

    void openFitsTheWindowToTheImage()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(400, 300))});
        QVERIFY(run.ActiveView());
        QCOMPARE(ViewClientSize(run), QSize(400, 300));
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("100%"));
        // Index 5 is the 100% preset, so the list selection must agree with the text and not just
        // the label be right.
        QCOMPARE(ZoomCombo(run)->currentIndex(), 5);
    }

    // Main client area and status band, worked through: the window is limited at the
    // right edge and 2 pixels above the status bar.
    void clampFrameSize()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(40, 30))});
        MainFrame* main = Frame(run);
        const QRect rM = main->GetClientRect();
        // Measured while the bar is visible, since the same height is expected to be kept free
        // after the bar is hidden further down.
        const int hS = main->statusBar.GetWindowRect().height();
        QVERIFY(hS > 0);
        // A frame whose top-left lies at (10, 60) of the main client area.
        const QPoint clientOrigin = -main->ScreenToClient(QPoint(0, 0));
        // The frame is given in screen coordinates. If the client area starts at (100, 80) on the
        // screen, ScreenToClient of (0, 0) is (-100, -80), its negation is the origin, and the
        // frame starts at (110, 140).
        const QRect rF(clientOrigin + QPoint(10, 60), QSize(200, 100));
        const QRect client = main->GetClientRect();
        // With a client area of 800 x 600 and a status bar 20 high, the limits are 800 - 10 - 2 =
        // 788 and 600 - 20 - 60 - 2 = 518. The frame's present size of 200 x 100 plays no part.
        const int maxW = client.width() - 10 - 2;
        const int maxH = rM.height() - hS - 60 - 2;
        // A size exactly at the limit passes unchanged, and one pixel more is cut back. The limit
        // is an upper bound only, so even a negative width comes through as it is.
        QCOMPARE(main->ClampFrameSize(maxW, maxH, rF), QSize(maxW, maxH));
        QCOMPARE(main->ClampFrameSize(maxW + 1, maxH + 50, rF), QSize(maxW, maxH));
        QCOMPARE(main->ClampFrameSize(-5, 3, rF), QSize(-5, 3));
        // A hidden status bar still keeps its band.
        main->ShowControlBar(&main->statusBar, false);
        QCOMPARE(main->ClampFrameSize(maxW + 1, maxH + 1, rF), QSize(maxW, maxH));
    }

    // A window manager maximises the main window after it shows, smaller than the screen
    // the image's window was fitted to before; the window fits again to what it has.
    void openedAtStartFitsTheMainWindowAfterItIsPlaced()
    {
        // The window manager places the window before any event of the run is handled.
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(4000, 3000))}, {}, false);
        QMainWindow* window = Frame(run)->MainWindow();
        QVERIFY(window->isVisible());
        // Taken relative to the present size, so the resize is a real change whatever size the
        // window started with.
        const QSize placed = window->size() - QSize(10, 19);
        window->resize(placed);
        QTRY_COMPARE(window->size(), placed);
        QVERIFY(test::WaitForDecodes());
        QMdiArea* area = Frame(run)->MdiArea();
        QMdiSubWindow* sub = area->subWindowList().front();
        // A subwindow's geometry is relative to the area's viewport, so it is compared with the
        // viewport's rect(). The image is 4000 x 3000, so its window fits only if it was limited
        // to the room there is.
        QVERIFY2(area->viewport()->rect().contains(sub->geometry()),
                 qPrintable(QStringLiteral("%1x%2 at %3,%4 in %5x%6").arg(sub->width()).arg(sub->height())
                                .arg(sub->x()).arg(sub->y()).arg(area->viewport()->width())
                                .arg(area->viewport()->height())));
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());
    }

    void resizeWindowCheckBox()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(120, 80))});
        QCheckBox* box = ResizeBox(run);
        QVERIFY(box->isChecked());
        // One step in from 100% is 150%, so 120 x 80 becomes 180 x 120 and the window follows
        // because the box is checked.
        QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMIN));
        QCOMPARE(ViewClientSize(run), QSize(180, 120));
        const QSize frame = run.ActiveChild()->GetWindowRect().size();
        Click(run, IDC_RESIZE_WINDOW);
        QVERIFY(!box->isChecked());
        QCOMPARE(run.app->settings.resizeWindowOnZoom, 0);
        QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMOUT));
        QCOMPARE(run.ActiveChild()->GetWindowRect().size(), frame);
        // At 200% the image is 240 x 160, more than the 180 x 120 the window keeps, so both bars
        // appear and each takes its width from the client area.
        PickPreset(run, 3);  // 200%: scroll bars now
        QCOMPARE(run.ActiveChild()->GetWindowRect().size(), frame);
        const int bar = run.ActiveView()->GetSafeHwnd()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        QCOMPARE(ViewClientSize(run), QSize(180 - bar, 120 - bar));
        // Checking it fits at once; the bars shown at that moment count as frame.
        Click(run, IDC_RESIZE_WINDOW);
        QCOMPARE(run.app->settings.resizeWindowOnZoom, 1);
        // The window is sized for 240 x 160 plus a frame that includes the bars. Once it is that
        // large the bars go, and their width is added to the client area. Picking the preset again
        // measures the frame without bars and gives exactly 240 x 160.
        QCOMPARE(ViewClientSize(run), QSize(240 + bar, 160 + bar));
        PickPreset(run, 3);
        QCOMPARE(ViewClientSize(run), QSize(240, 160));
    }

    void typedPercentages_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("factor");
        // Text without a leading number counts as 0, which is accepted as a factor and not
        // rejected.
        QTest::newRow("no number") << "abc" << "0%" << 0.0;
        QTest::newRow("spaces and sign") << "  -50" << "-50%" << -0.5;
        // The number stops at the largest signed 32-bit value, 2147483647; divided by 100 that is
        // the factor 21474836.47.
        QTest::newRow("beyond 32 bits") << "99999999999" << "2147483647%" << 21474836.47;
        QTest::newRow("decimals cut") << "12.7" << "12%" << 0.12;
    }

    void typedPercentages()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, factor);
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(200, 150))});
        TypeIntoZoomBox(run, typed);
        // QCOMPARE allows doubles a small relative difference, but against 0.0 it passes only for
        // exactly zero.
        QCOMPARE(run.ActiveView()->zoomFactor, factor);
        QCOMPARE(ZoomCombo(run)->currentText(), shown);
        run.ActiveView()->GetSafeHwnd()->grab();  // draws at the factor without trouble
        // Only that the step is accepted from such a factor is checked, not where it leads; the
        // preset after it then restores a known state.
        QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMIN));
        PickPreset(run, 5);
        QCOMPARE(run.ActiveView()->zoomFactor, 1.0);
        PickPreset(run, 5);  // fitted again without the scroll bars the odd factor brought
        QCOMPARE(ViewClientSize(run), QSize(200, 150));
    }

    // Keys, not set text: the box must neither complete "50" from its list nor act on Return.
    void typedKeysTakeEffectWhenTheFocusLeaves()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(64, 48))});
        QLineEdit* edit = ZoomCombo(run)->lineEdit();
        // Selecting the text makes the typed keys replace the current percentage instead of adding
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("50"));
        QCOMPARE(edit->text(), QStringLiteral("50"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QStringLiteral("50"));
        QCOMPARE(run.ActiveView()->zoomFactor, 1.0);
        // This text matches an entry of the list, which an editable combo box could select on
        // Return. The factor must stay at 1.0 until the focus notification comes.
        edit->setText(QStringLiteral("300%"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(run.ActiveView()->zoomFactor, 1.0);
        edit->setText(QStringLiteral("50"));
        Frame(run)->Router().OnControlNotify(IDC_ZOOM, fw::CBN_KILLFOCUS);
        QCOMPARE(run.ActiveView()->zoomFactor, 0.5);
        QCOMPARE(edit->text(), QStringLiteral("50%"));
    }

    void typed33ThenIn()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(64, 48))});
        TypeIntoZoomBox(run, QStringLiteral("33"));
        QCOMPARE(run.ActiveView()->zoomFactor, 0.33);
        Click(run, IDC_ZOOM_IN);
        // 33% is not a preset, so the step multiplies by 1.5 and gives 0.495. The box nevertheless
        // shows 50% and selects index 7, so its label may differ slightly from the real factor.
        QCOMPARE(run.ActiveView()->zoomFactor, 0.33 * 1.5);
        QCOMPARE(ZoomCombo(run)->currentIndex(), 7);
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("50%"));
    }

    void hugeFactorsStayResponsive()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(64, 48))});
        // Five presets, then 40 steps of 1.5: far beyond what 32 bits can label.
        for (int i = 0; i < 45; ++i)
            QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMIN));
        // The factor is about 5 x 1.5^40, or 55 million. As a percentage that is some 5.5 billion,
        // above 2147483647, so the label stays at that limit while the factor goes on growing.
        QVERIFY(std::isfinite(run.ActiveView()->zoomFactor));
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("2147483647%"));
        run.ActiveView()->GetSafeHwnd()->grab();
        // As many steps out must lead back to 100%, which shows that the factor itself was never
        // cut to the limit of the label.
        for (int i = 0; i < 45; ++i)
            QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMOUT));
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("100%"));
    }

    void boxFollowsTheActiveWindow()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(64, 48))});
        QVERIFY(run.Main()->ExecuteCommand(ID_VIEW_ZOOMOUT));  // 75%
        QVERIFY(run.app->OpenDocumentFile(Image(QStringLiteral("b.png"), QSize(32, 24))));
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("100%"));
        // The first child is a.png, opened before b.png. Each view keeps its own factor, and the
        // box must change with the activation itself, as no events are processed in between.
        run.Main()->MDIActivate(run.Main()->Children().front().get());
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("75%"));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inZoomBox");
        QTest::addColumn<double>("factor");
        QTest::newRow("+ main keyboard") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << "+" << false << 1.5;
        QTest::newRow("- main keyboard") << int(Qt::Key_Minus) << int(Qt::NoModifier) << "-" << false << 0.75;
        QTest::newRow("+ keypad") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << "+" << false << 1.5;
        QTest::newRow("- keypad") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << "-" << false << 0.75;
        // The last two rows send the keys to the line edit of the box and expect the same factors
        // as in the view, so the zoom keys must work while the box is being edited.
        QTest::newRow("+ in the zoom box") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << "+" << true << 1.5;
        QTest::newRow("- in the zoom box") << int(Qt::Key_Minus) << int(Qt::NoModifier) << "-" << true << 0.75;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, inZoomBox);
        QFETCH(double, factor);
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(64, 48))});
        QWidget* target = inZoomBox ? static_cast<QWidget*>(ZoomCombo(run)->lineEdit())
                                    : run.ActiveView()->GetSafeHwnd();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers), text.isEmpty() ? 0 : text[0].toLatin1());
        QCOMPARE(run.ActiveView()->zoomFactor, factor);
    }

    void keysWaitWhileAModalDialogIsUp()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(64, 48))});
        QWidget* view = run.ActiveView()->GetSafeHwnd();
        // Set up before the command, because the About dialog holds up ExecuteCommand until it is
        // closed. The callback runs while the dialog is up and has to reject it, or the command
        // would not return. A minus key that got through would leave the factor at 0.75.
        test::WhenModal([view](QWidget* dialog) {
            QTest::keyClick(view, Qt::Key_Minus, Qt::NoModifier, '-');
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_APP_ABOUT));
        QCOMPARE(run.ActiveView()->zoomFactor, 1.0);
    }

    void withoutAnImage()
    {
        ProgramRun run({});
        MainFrame* main = Frame(run);
        // ExecuteCommand reports false when nothing on the route takes the command, as is the case
        // for zooming without a view.
        QVERIFY(!main->ExecuteCommand(ID_VIEW_ZOOMIN));
        Click(run, IDC_ZOOM_IN);  // enabled, does nothing
        QVERIFY(qobject_cast<QPushButton*>(main->zoomBar.GetDlgItem(IDC_ZOOM_IN))->isEnabled());
        TypeIntoZoomBox(run, QStringLiteral("80"));
        // The text stays as typed, without a percent sign; with an image the box would be
        // rewritten from the factor, as when "12.7" becomes "12%".
        QCOMPARE(ZoomCombo(run)->currentText(), QStringLiteral("80"));
        // The check box needs no image: the setting changes even though there is no window to fit.
        Click(run, IDC_RESIZE_WINDOW);
        QCOMPARE(run.app->settings.resizeWindowOnZoom, 0);
    }
};

// Supplies main() with the application object that the widgets need. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
