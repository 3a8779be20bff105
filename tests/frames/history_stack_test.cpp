/*
 * Drives Resize, Undo and Redo through the main window of a running program and checks what they
 * leave in the frame's two stacks, the document's image, the menu state and the view. Commands act
 * on the active child window, while the stacks are read straight from its ChildFrame. Bitmaps are
 * mostly compared by address, which shows that they move between the document and the history
 * entries instead of being copied. Pixel bytes are compared where the content matters too. Each
 * test has its own ProgramRun as a local, so the program is gone before cleanup removes the
 * configuration it ran with.
 */
#include "HistoryFixtures.h"

#include "document/TandrelView.h"
#include "platform/framework/CommandRouter.h"

using namespace history_fixture;

namespace {

// Reaches the window through the document's first view. Gives null for a null document, one
// without views, or a parent that is not a ChildFrame, so callers check the result before use.
ChildFrame* FrameOf(fw::Document* doc)
{
    return doc && !doc->Views().empty() ? dynamic_cast<ChildFrame*>(doc->Views().front()->GetParentFrame())
                                        : nullptr;
}

} // namespace

// What Resize, Undo and Redo do to each window's stacks, the menu and the view.
class HistoryStackTest : public QObject, private HistoryFixture {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test and each data row. It has to come first because Pattern
    // and Image write into the directory that Start creates.
    void init() { Start(); }
    // Runs after a failed check as well, so the halftone scratch limit and the message box filter
    // do not carry over into the next test.
    void cleanup() { Finish(); }

    // R: resize (each to a new size), C: resize cancelled, U: Undo, D: Redo. After every step the
    // stacks hold exactly the entries and bitmaps a model of them predicts, nothing is copied,
    // and Undo and Redo are enabled exactly when their stack holds an entry.
    void stackSequences_data()
    {
        // undo and redo are the stack depths after the last step; released counts the redo entries
        // that later resizes threw away.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("undo");
        QTest::addColumn<int>("redo");
        QTest::addColumn<int>("released");
        QTest::newRow("fresh window") << "" << 0 << 0 << 0;
        QTest::newRow("resize") << "R" << 1 << 0 << 0;
        QTest::newRow("resize, undo") << "RU" << 0 << 1 << 0;
        QTest::newRow("resize, undo, redo") << "RUD" << 1 << 0 << 0;
        // Three resizes give undo 3, two undos make that undo 1 and redo 2, and the last resize
        // adds one to undo and drops both redo entries: 2, 0, 2.
        QTest::newRow("resize x3, undo x2, resize") << "RRRUUR" << 2 << 0 << 2;
        QTest::newRow("cancelled resize") << "RC" << 1 << 0 << 0;
        QTest::newRow("cancelled resize keeps redo") << "RUC" << 0 << 1 << 0;
        QTest::newRow("undo all, redo all") << "RRRUUUDDD" << 3 << 0 << 0;
        QTest::newRow("redo leaves the rest of redo") << "RRUUD" << 1 << 1 << 0;
        QTest::newRow("undo with nothing to undo") << "U" << 0 << 0 << 0;
        QTest::newRow("redo with nothing to redo") << "RD" << 1 << 0 << 0;
        // The second resize drops the one redo entry, so the closing D finds nothing and must be
        // refused.
        QTest::newRow("resize discards redo for good") << "RURD" << 1 << 0 << 1;
    }

    void stackSequences()
    {
        QFETCH(QString, steps);
        QFETCH(int, undo);
        QFETCH(int, redo);
        QFETCH(int, released);
        ProgramRun run({Pattern(QStringLiteral("a.png"), QSize(40, 30))});
        ChildFrame* frame = Frame(run);
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(frame && doc);

        // The back of each vector is the top of the stack, as in the frame's deques. The pointers
        // own nothing and are only compared, never followed.
        std::vector<Held> modelUndo, modelRedo;
        const gfx::Bitmap* current = doc->image.GetBitmap();
        int resizes = 0;
        int discarded = 0;
        for (const QChar step : steps) {
            const gfx::Bitmap* before = current;
            switch (step.toLatin1()) {
            case 'R': {
                ++resizes;
                // Gives 27x13, 34x16, 41x19 and so on, so no resize repeats an earlier size or the
                // opened 40x30.
                const QSize size(20 + 7 * resizes, 10 + 3 * resizes);
                QVERIFY(RunResize(run, size));
                // The old bitmap should now be held by the undo entry, so its address cannot have
                // been reused for the new one.
                QVERIFY(doc->image.GetBitmap() != before);
                QCOMPARE(QSize(doc->image.GetWidth(), doc->image.GetHeight()), size);
                QVERIFY(!frame->UndoHistory().empty());
                // The entry's address cannot be predicted, so it is taken from the frame; the
                // bitmap is the model's own prediction, checked after the switch.
                modelUndo.push_back({frame->UndoHistory().back().get(), before});
                discarded += int(modelRedo.size());
                modelRedo.clear();
                current = doc->image.GetBitmap();
                break;
            }
            case 'C':
                // RunResize still returns true here, because the command ran and the dialog
                // appeared. The model stays untouched, so a cancelled resize must also keep redo.
                QVERIFY(RunResize(run, QSize(99, 99), false));
                break;
            case 'U':
                // With an empty stack the command must report that it did not run.
                QCOMPARE(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO), !modelUndo.empty());
                if (!modelUndo.empty()) {
                    // Undo swaps: the same entry changes stack and takes the bitmap being shown,
                    // while the document takes the one the entry held. After "RU" redo holds the
                    // resized bitmap and the document the opened one. The entry must be read
                    // before pop_back.
                    modelRedo.push_back({modelUndo.back().entry, current});
                    current = modelUndo.back().bitmap;
                    modelUndo.pop_back();
                }
                break;
            case 'D':
                QCOMPARE(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO), !modelRedo.empty());
                if (!modelRedo.empty()) {
                    modelUndo.push_back({modelRedo.back().entry, current});
                    current = modelRedo.back().bitmap;
                    modelRedo.pop_back();
                }
                break;
            }
            // Compares entry and bitmap addresses in order, so a copied bitmap, a recreated entry
            // or a swapped order fails at the step that caused it.
            QVERIFY(Contents(frame->UndoHistory()) == modelUndo);
            QVERIFY(Contents(frame->RedoHistory()) == modelRedo);
            QCOMPARE(doc->image.GetBitmap(), current);
            QVERIFY(!doc->image.HasAlpha());
            QCOMPARE(run.Enabled(fw::ID_EDIT_UNDO), !modelUndo.empty());
            QCOMPARE(run.Enabled(fw::ID_EDIT_REDO), !modelRedo.empty());
        }
        QCOMPARE(int(frame->UndoHistory().size()), undo);
        QCOMPARE(int(frame->RedoHistory().size()), redo);
        // Ties the hand-written column to the number of redo entries the model dropped.
        QCOMPARE(discarded, released);
        QCOMPARE(boxes->count, 0);
    }

    void redoGivesTheVeryBitmapTheResizeMade()
    {
        ProgramRun run({Pattern(QStringLiteral("a.png"), QSize(64, 48))});
        TandrelDoc* doc = run.ActiveDoc();
        ChildFrame* frame = Frame(run);
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        // PixelBytes makes a deep copy, so the later comparison notices any write into the bitmap
        // while it sat in a stack.
        const QByteArray openedPixels = PixelBytes(opened);
        QVERIFY(RunResize(run, QSize(25, 19)));
        const gfx::Bitmap* made = doc->image.GetBitmap();
        const QByteArray madePixels = PixelBytes(made);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(doc->image.GetBitmap(), opened);
        QCOMPARE(PixelBytes(opened), openedPixels);
        QCOMPARE(frame->RedoHistory().back()->bitmap.get(), made);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO));
        QCOMPARE(doc->image.GetBitmap(), made);
        QCOMPARE(PixelBytes(made), madePixels);
        QCOMPARE(QSize(doc->image.GetWidth(), doc->image.GetHeight()), QSize(25, 19));
        QCOMPARE(doc->image.GetBPP(), 24);
        QCOMPARE(frame->UndoHistory().size(), std::size_t(1));
        QCOMPARE(frame->UndoHistory().back()->bitmap.get(), opened);
        QVERIFY(frame->RedoHistory().empty());
    }

    // The update handlers look at their own stack and nothing else.
    void updateHandlersFollowTheStacks()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(40, 30))});
        ChildFrame* frame = Frame(run);
        // Calls the handler directly with a fresh CmdUI, bypassing command routing. Both flags are
        // required, so an item the handler never enabled counts as disabled.
        auto direct = [frame](int id) {
            fw::CmdUI ui(id);
            id == fw::ID_EDIT_UNDO ? frame->OnUpdateEditUndo(&ui) : frame->OnUpdateEditRedo(&ui);
            return ui.enableChanged && ui.enabled;
        };
        QVERIFY(!run.Enabled(fw::ID_EDIT_UNDO) && !direct(fw::ID_EDIT_UNDO));
        QVERIFY(!run.Enabled(fw::ID_EDIT_REDO) && !direct(fw::ID_EDIT_REDO));
        QVERIFY(RunResize(run, QSize(10, 10)));
        QVERIFY(run.Enabled(fw::ID_EDIT_UNDO) && direct(fw::ID_EDIT_UNDO));
        QVERIFY(!run.Enabled(fw::ID_EDIT_REDO) && !direct(fw::ID_EDIT_REDO));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QVERIFY(!run.Enabled(fw::ID_EDIT_UNDO) && !direct(fw::ID_EDIT_UNDO));
        QVERIFY(run.Enabled(fw::ID_EDIT_REDO) && direct(fw::ID_EDIT_REDO));
        QVERIFY(RunResize(run, QSize(12, 12)));
        QVERIFY(run.Enabled(fw::ID_EDIT_UNDO));
        QVERIFY(!run.Enabled(fw::ID_EDIT_REDO));
        // Emptying the image does not matter to them.
        run.ActiveDoc()->image.Destroy();
        QVERIFY(run.Enabled(fw::ID_EDIT_UNDO) && direct(fw::ID_EDIT_UNDO));
    }

    void twoWindowsKeepTheirOwnHistories()
    {
        // Starts without an image so that both documents come from OpenDocumentFile and their
        // pointers are known.
        ProgramRun run({});
        TandrelDoc* a = dynamic_cast<TandrelDoc*>(run.app->OpenDocumentFile(Pattern(QStringLiteral("a.png"), QSize(40, 30))));
        TandrelDoc* b = dynamic_cast<TandrelDoc*>(run.app->OpenDocumentFile(Pattern(QStringLiteral("b.png"), QSize(50, 20))));
        QVERIFY(test::WaitForDecodes());
        QVERIFY(a && b && a != b);
        ChildFrame* frameA = FrameOf(a);
        ChildFrame* frameB = FrameOf(b);
        QVERIFY(frameA && frameB && frameA != frameB);
        QCOMPARE(Frame(run), frameB);
        QVERIFY(RunResize(run, QSize(5, 5)));
        QCOMPARE(b->image.GetWidth(), 5);

        // RunResize and ExecuteCommand reach only the active window, so the switch decides whose
        // history the next steps change.
        run.Main()->MDIActivate(frameA);
        QCOMPARE(Frame(run), frameA);
        QVERIFY(!run.Enabled(fw::ID_EDIT_UNDO));
        const gfx::Bitmap* bImage = b->image.GetBitmap();
        QVERIFY(RunResize(run, QSize(8, 6)));
        QVERIFY(RunResize(run, QSize(9, 7)));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        // Window a went from 40x30 to 8x6 to 9x7, so one undo returns it to 8x6 with one entry on
        // each side.
        QCOMPARE(QSize(a->image.GetWidth(), a->image.GetHeight()), QSize(8, 6));
        QCOMPARE(frameA->UndoHistory().size(), std::size_t(1));
        QCOMPARE(frameA->RedoHistory().size(), std::size_t(1));
        QCOMPARE(b->image.GetBitmap(), bImage);
        QCOMPARE(frameB->UndoHistory().size(), std::size_t(1));
        QVERIFY(frameB->RedoHistory().empty());

        run.Main()->MDIActivate(frameB);
        // Window a still has a redo entry, so this fails if the menu state were shared between
        // windows.
        QVERIFY(!run.Enabled(fw::ID_EDIT_REDO));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(QSize(b->image.GetWidth(), b->image.GetHeight()), QSize(50, 20));
        QCOMPARE(QSize(a->image.GetWidth(), a->image.GetHeight()), QSize(8, 6));
        QCOMPARE(frameA->UndoHistory().size(), std::size_t(1));
        QCOMPARE(frameA->RedoHistory().size(), std::size_t(1));
    }

    // The same size still makes and stretches a new bitmap, and counts as a change.
    void resizeToTheCurrentSize()
    {
        ProgramRun run({Pattern(QStringLiteral("a.png"), QSize(40, 30))});
        TandrelDoc* doc = run.ActiveDoc();
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        const QByteArray pixels = PixelBytes(opened);
        QVERIFY(RunResize(run, QSize(40, 30)));
        QVERIFY(doc->image.GetBitmap() != opened);
        // Stretching to an equal size must reproduce every byte, although the bitmap is a new one.
        QCOMPARE(PixelBytes(doc->image.GetBitmap()), pixels);
        QCOMPARE(Frame(run)->UndoHistory().size(), std::size_t(1));
        QCOMPARE(Frame(run)->UndoHistory().back()->bitmap.get(), opened);
        QVERIFY(doc->IsModified());
    }

    // The window keeps its size; the view's extent follows the new image at its own zoom.
    void windowKeepsItsSizeAndTheViewFollows()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(120, 90))});
        TandrelView* view = run.ActiveView();
        view->SetZoom(false, 2.0);
        QCOMPARE(view->GetTotalSize(), QSize(240, 180));
        // Taken after SetZoom, so only the resize, undo and redo are measured against it.
        const QRect window = run.ActiveChild()->GetWindowRect();
        QVERIFY(RunResize(run, QSize(300, 50)));
        // 300x50 at zoom 2 gives 600x100; the zoom set before the resize must survive it.
        QCOMPARE(view->GetTotalSize(), QSize(600, 100));
        QCOMPARE(run.ActiveChild()->GetWindowRect(), window);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(view->GetTotalSize(), QSize(240, 180));
        QCOMPARE(run.ActiveChild()->GetWindowRect(), window);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO));
        QCOMPARE(view->GetTotalSize(), QSize(600, 100));
        QCOMPARE(run.ActiveChild()->GetWindowRect(), window);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(HistoryStackTest)
#include "history_stack_test.moc"
