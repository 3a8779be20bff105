/*
 * Tests Edit > Resize together with the Undo and Redo that each child window keeps for itself.
 * Both stacks hold entries that own a bitmap, and a step exchanges that bitmap with the document's
 * instead of copying it, so the tests compare addresses as well as pixels. RunResize() sets the
 * remembered size, answers the dialog and tells whether it came up; the MessageBoxWatcher answers
 * what follows. The tests on memory compare the allocated bytes before and after, with bitmaps of
 * several megabytes so that they stand out from small allocations.
 */
#include "app/Settings.h"
#include "doc/TandrelDoc.h"
#include "doc/TandrelView.h"
#include "edit/ChildFrame.h"
#include "doc/HistoryEntry.h"
#include "platform/framework/Ids.h"
#include "platform/graphics/Halftone.h"
#include "res/Ids.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts its own bytes; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using test::ProgramRun;

namespace {

// Bytes the process has allocated and not freed, so a test can see bitmaps go.
std::size_t AllocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, smaller ones in uordblks.
    // Without the sum, big bitmaps would be missed.
    return info.uordblks + info.hblkhd;
#endif
}

// Answers every message box with OK while it lives, keeping what each said.
class MessageBoxWatcher : public QObject {
public:
    // A filter on the application sees the events of all its objects, so a box is caught whoever
    // creates it. The application object has to exist first.
    MessageBoxWatcher() { qApp->installEventFilter(this); }
    ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }

    // The number of boxes shown; text and icon are those of the latest one.
    int count = 0;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                ++count;
                text = box->text();
                icon = box->icon();
                // At the Show event the box is still on its way into its own loop. The zero timer
                // puts the click off until that loop runs.
                QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box)] {
                    if (!box)
                        return;
                    // A box without an OK button is rejected, so that it cannot block the test.
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                        ok->click();
                    else
                        box->reject();
                });
            }
        // The event goes on to the box, which is then shown as usual.
        return false;
    }
};

// Gives null when no window is active or the active one is of another type.
ChildFrame* Frame(const ProgramRun& run)
{
    return dynamic_cast<ChildFrame*>(run.ActiveChild());
}

// Goes by way of the document's first view, so it also finds the frame of a window that is not
// active.
ChildFrame* FrameOf(fw::Document* doc)
{
    return doc && !doc->Views().empty() ? dynamic_cast<ChildFrame*>(doc->Views().front()->GetParentFrame())
                                        : nullptr;
}

// Runs Edit > Resize, answering the dialog with OK (or Cancel) on the size it remembers.
bool RunResize(const ProgramRun& run, QSize size, bool confirm = true)
{
    // The dialog starts from these remembered values, so setting them stands in for typing. The
    // lock is off, so that the height is not derived from the width.
    ResizeWidth = size.width();
    ResizeHeight = size.height();
    ResizeLockAspect = 0;
    // Shared with the callback, so the flag stays valid whenever that runs.
    auto seen = std::make_shared<bool>(false);
    test::WhenModal([seen, confirm](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        // A message box in place of the dialog is left to the MessageBoxWatcher. The flag stays
        // false and RunResize() reports failure.
        if (!dialog || qobject_cast<QMessageBox*>(w))
            return;
        *seen = true;
        confirm ? dialog->accept() : dialog->reject();
        // A dialog that refused OK must not hang the test.
        if (dialog->isVisible())
            dialog->reject();
    });
    // The result says that the command ran and its dialog came up, not that the image changed. A
    // cancelled or refused resize returns true as well.
    const bool ran = run.Main()->ExecuteCommand(ID_EDIT_RESIZE);
    return ran && *seen;
}

// Asks through the main window, so the result covers the routing to the active window and not just
// the handler.
bool Enabled(const ProgramRun& run, int id)
{
    fw::CmdUI ui(id);
    run.Main()->UpdateCmdUI(ui);
    return ui.enabled;
}

// Copies the bytes, so the result can be compared later even if the bitmap has been drawn on
// since.
QByteArray PixelBytes(const gfx::Bitmap* bitmap)
{
    return QByteArray(reinterpret_cast<const char*>(bitmap->Data()), qsizetype(bitmap->ByteSize()));
}

// A copy, which stays comparable after the image has changed to another bitmap.
std::vector<gfx::RGBQuad> Table(const gfx::Image& image)
{
    std::vector<gfx::RGBQuad> table(std::size_t(image.GetMaxColorTableEntries()));
    image.GetColorTable(0, int(table.size()), table.data());
    return table;
}

// What the window should hold: which entry is where, and the bitmap in each.
struct Held {
    const HistoryEntry* entry;
    const gfx::Bitmap* bitmap;
    // Compares addresses. Two bitmaps with equal pixels are still different, which is how a copy
    // would be noticed.
    bool operator==(const Held&) const = default;
};

// Keeps the order of the stack; the back is the entry the next Undo or Redo takes.
std::vector<Held> Contents(const std::deque<std::unique_ptr<HistoryEntry>>& stack)
{
    std::vector<Held> out;
    for (const auto& e : stack)
        out.push_back({e.get(), e->bitmap.get()});
    return out;
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;
    std::unique_ptr<MessageBoxWatcher> boxes;

    QString Image(const QString& name, QSize size)
    {
        return test::WriteFlatImage(config->Path(), name, size, QColor(30, 60, 200));
    }

    // Random-looking pixels, so a resampled copy differs from its source.
    QString Pattern(const QString& name, QSize size)
    {
        // Computed from x and y alone, so each run gets the same picture. Pixel (2, 1) has red 74
        // + 11 = 85, green 4 + 3 = 7 and blue 3 * 5 = 15.
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * x + y * 3) & 0xFF, (x ^ y) * 5 & 0xFF));
        return test::WriteImage(config->Path(), name, image);
    }

private Q_SLOTS:
    void init()
    {
        config = std::make_unique<test::TempConfig>();
        boxes = std::make_unique<MessageBoxWatcher>();
    }
    void cleanup()
    {
        boxes.reset();
        config.reset();
        // The limit outlasts a test, and one row sets it to 16. It is put back here because
        // cleanup() runs even after a failed check.
        gfx::SetHalftoneScratchLimit(0);
    }

    // R: resize (each to a new size), C: resize cancelled, U: Undo, D: Redo. After every step the
    // stacks hold exactly the entries and bitmaps a model of them predicts, nothing is copied,
    // and Undo and Redo are enabled exactly when their stack holds an entry.
    void stackSequences_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("undo");
        QTest::addColumn<int>("redo");
        QTest::addColumn<int>("released");
        QTest::newRow("fresh window") << "" << 0 << 0 << 0;
        QTest::newRow("resize") << "R" << 1 << 0 << 0;
        QTest::newRow("resize, undo") << "RU" << 0 << 1 << 0;
        QTest::newRow("resize, undo, redo") << "RUD" << 1 << 0 << 0;
        // Three resizes give 3 and 0, two undos 1 and 2. The last resize adds one to undo and
        // drops the two on redo, which leaves 2, 0 and 2 released.
        QTest::newRow("resize x3, undo x2, resize") << "RRRUUR" << 2 << 0 << 2;
        QTest::newRow("cancelled resize") << "RC" << 1 << 0 << 0;
        QTest::newRow("cancelled resize keeps redo") << "RUC" << 0 << 1 << 0;
        QTest::newRow("undo all, redo all") << "RRRUUUDDD" << 3 << 0 << 0;
        // After two undos both entries are on the redo stack, and one redo takes back just the
        // upper one.
        QTest::newRow("redo leaves the rest of redo") << "RRUUD" << 1 << 1 << 0;
        QTest::newRow("undo with nothing to undo") << "U" << 0 << 0 << 0;
        QTest::newRow("redo with nothing to redo") << "RD" << 1 << 0 << 0;
        // The second resize drops the redo entry, so the final D finds nothing and changes
        // nothing.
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

        // The model keeps bare addresses. They stay valid because the window owns the entries and
        // bitmaps the model lists.
        std::vector<Held> modelUndo, modelRedo;
        const gfx::Bitmap* current = doc->image.GetBitmap();
        int resizes = 0;
        int discarded = 0;
        for (const QChar step : steps) {
            const gfx::Bitmap* before = current;
            switch (step.toLatin1()) {
            case 'R': {
                ++resizes;
                // Sizes run 27 x 13, 34 x 16, 41 x 19, so no resize repeats an earlier size or the
                // original 40 x 30.
                const QSize size(20 + 7 * resizes, 10 + 3 * resizes);
                QVERIFY(RunResize(run, size));
                // The former bitmap still lives in its undo entry, so its memory cannot have been
                // reused and a different address does mean a new bitmap.
                QVERIFY(doc->image.GetBitmap() != before);
                QCOMPARE(QSize(doc->image.GetWidth(), doc->image.GetHeight()), size);
                QVERIFY(!frame->undoStack.empty());
                // The command creates the entry, so its address is read from the stack. The bitmap
                // in it has to be the one the document showed before.
                modelUndo.push_back({frame->undoStack.back().get(), before});
                // Counted before the clear: a resize gives up all that could have been redone.
                discarded += int(modelRedo.size());
                modelRedo.clear();
                current = doc->image.GetBitmap();
                break;
            }
            case 'C':
                // The model is left alone, so the checks below demand that a cancelled resize
                // changed nothing.
                QVERIFY(RunResize(run, QSize(99, 99), false));
                break;
            case 'U':
                // With an empty stack the command has to report false, and the model stays as it
                // is.
                QCOMPARE(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO), !modelUndo.empty());
                if (!modelUndo.empty()) {
                    // The same entry moves across while its bitmap trades places with the
                    // document's. With A opened and B made by the resize, undo holds A; after U
                    // the entry is on redo holding B, and the document has A.
                    modelRedo.push_back({modelUndo.back().entry, current});
                    current = modelUndo.back().bitmap;
                    modelUndo.pop_back();
                }
                break;
            case 'D':
                QCOMPARE(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO), !modelRedo.empty());
                // The mirror image of Undo, with the two stacks in exchanged roles.
                if (!modelRedo.empty()) {
                    modelUndo.push_back({modelRedo.back().entry, current});
                    current = modelRedo.back().bitmap;
                    modelRedo.pop_back();
                }
                break;
            }
            // Checked after each step and not just at the end, so a mistake that a later step
            // evens out is still found.
            QVERIFY(Contents(frame->undoStack) == modelUndo);
            QVERIFY(Contents(frame->redoStack) == modelRedo);
            QCOMPARE(doc->image.GetBitmap(), current);
            QVERIFY(!doc->image.HasAlpha());
            QCOMPARE(Enabled(run, fw::ID_EDIT_UNDO), !modelUndo.empty());
            QCOMPARE(Enabled(run, fw::ID_EDIT_REDO), !modelRedo.empty());
        }
        QCOMPARE(int(frame->undoStack.size()), undo);
        QCOMPARE(int(frame->redoStack.size()), redo);
        // This compares the row with the model's own count; the stack checks above tie the model
        // to the window.
        QCOMPARE(discarded, released);
        QCOMPARE(boxes->count, 0);
    }

    void redoGivesTheVeryBitmapTheResizeMade()
    {
        ProgramRun run({Pattern(QStringLiteral("a.png"), QSize(64, 48))});
        TandrelDoc* doc = run.ActiveDoc();
        ChildFrame* frame = Frame(run);
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        // Address and bytes are both kept: the same bitmap might come back with altered pixels.
        const QByteArray openedPixels = PixelBytes(opened);
        QVERIFY(RunResize(run, QSize(25, 19)));
        const gfx::Bitmap* made = doc->image.GetBitmap();
        const QByteArray madePixels = PixelBytes(made);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(doc->image.GetBitmap(), opened);
        QCOMPARE(PixelBytes(opened), openedPixels);
        // The entry now on the redo stack holds the bitmap of the resize, so Redo has no need to
        // stretch again.
        QCOMPARE(frame->redoStack.back()->bitmap.get(), made);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO));
        QCOMPARE(doc->image.GetBitmap(), made);
        QCOMPARE(PixelBytes(made), madePixels);
        QCOMPARE(QSize(doc->image.GetWidth(), doc->image.GetHeight()), QSize(25, 19));
        QCOMPARE(doc->image.GetBPP(), 24);
        // Redo puts the entry back on the undo stack, again with the opened image in it.
        QCOMPARE(frame->undoStack.size(), std::size_t(1));
        QCOMPARE(frame->undoStack.back()->bitmap.get(), opened);
        QVERIFY(frame->redoStack.empty());
    }

    // The update handlers look at their own stack and nothing else.
    void updateHandlersFollowTheStacks()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(40, 30))});
        ChildFrame* frame = Frame(run);
        // Calls the handler itself, past the routing. Asking for enableChanged as well tells a
        // handler that set the state from one that never touched it.
        auto direct = [frame](int id) {
            fw::CmdUI ui(id);
            id == fw::ID_EDIT_UNDO ? frame->OnUpdateEditUndo(&ui) : frame->OnUpdateEditRedo(&ui);
            return ui.enableChanged && ui.enabled;
        };
        QVERIFY(!Enabled(run, fw::ID_EDIT_UNDO) && !direct(fw::ID_EDIT_UNDO));
        QVERIFY(!Enabled(run, fw::ID_EDIT_REDO) && !direct(fw::ID_EDIT_REDO));
        QVERIFY(RunResize(run, QSize(10, 10)));
        QVERIFY(Enabled(run, fw::ID_EDIT_UNDO) && direct(fw::ID_EDIT_UNDO));
        QVERIFY(!Enabled(run, fw::ID_EDIT_REDO) && !direct(fw::ID_EDIT_REDO));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QVERIFY(!Enabled(run, fw::ID_EDIT_UNDO) && !direct(fw::ID_EDIT_UNDO));
        QVERIFY(Enabled(run, fw::ID_EDIT_REDO) && direct(fw::ID_EDIT_REDO));
        // A new resize empties the redo stack, so Undo becomes available and Redo goes.
        QVERIFY(RunResize(run, QSize(12, 12)));
        QVERIFY(Enabled(run, fw::ID_EDIT_UNDO));
        QVERIFY(!Enabled(run, fw::ID_EDIT_REDO));
        // Emptying the image does not matter to them.
        run.ActiveDoc()->image.Destroy();
        QVERIFY(Enabled(run, fw::ID_EDIT_UNDO) && direct(fw::ID_EDIT_UNDO));
    }

    void twoWindowsKeepTheirOwnHistories()
    {
        ProgramRun run({});
        TandrelDoc* a = dynamic_cast<TandrelDoc*>(run.app->OpenDocumentFile(Pattern(QStringLiteral("a.png"), QSize(40, 30))));
        TandrelDoc* b = dynamic_cast<TandrelDoc*>(run.app->OpenDocumentFile(Pattern(QStringLiteral("b.png"), QSize(50, 20))));
        QVERIFY(a && b && a != b);
        ChildFrame* frameA = FrameOf(a);
        ChildFrame* frameB = FrameOf(b);
        QVERIFY(frameA && frameB && frameA != frameB);
        // The window opened last is the active one, so the first resize goes to b.
        QCOMPARE(Frame(run), frameB);
        QVERIFY(RunResize(run, QSize(5, 5)));
        QCOMPARE(b->image.GetWidth(), 5);

        run.Main()->MDIActivate(frameA);
        QCOMPARE(Frame(run), frameA);
        // b has an undo entry by now, but the command state has to follow the active window a,
        // which has none.
        QVERIFY(!Enabled(run, fw::ID_EDIT_UNDO));
        // Taken after b's own resize, to show that the work on a leaves it alone.
        const gfx::Bitmap* bImage = b->image.GetBitmap();
        QVERIFY(RunResize(run, QSize(8, 6)));
        QVERIFY(RunResize(run, QSize(9, 7)));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        // Of the two resizes one is undone, which leaves the 8 x 6 image and one entry on each
        // stack.
        QCOMPARE(QSize(a->image.GetWidth(), a->image.GetHeight()), QSize(8, 6));
        QCOMPARE(frameA->undoStack.size(), std::size_t(1));
        QCOMPARE(frameA->redoStack.size(), std::size_t(1));
        QCOMPARE(b->image.GetBitmap(), bImage);
        QCOMPARE(frameB->undoStack.size(), std::size_t(1));
        QVERIFY(frameB->redoStack.empty());

        run.Main()->MDIActivate(frameB);
        // a still has an entry to redo, so a state shared between the windows would show up here.
        QVERIFY(!Enabled(run, fw::ID_EDIT_REDO));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(QSize(b->image.GetWidth(), b->image.GetHeight()), QSize(50, 20));
        QCOMPARE(QSize(a->image.GetWidth(), a->image.GetHeight()), QSize(8, 6));
        QCOMPARE(frameA->undoStack.size(), std::size_t(1));
        QCOMPARE(frameA->redoStack.size(), std::size_t(1));
    }

    // 256 colours: the resampled bitmap has the same depth and table, and Undo brings back the
    // earlier indices and table untouched.
    void indexedImageKeepsItsColourTable()
    {
        QImage indexed(32, 24, QImage::Format_Indexed8);
        QList<QRgb> colours;
        // Red equals the index, so all 256 entries differ and a reordered table would be noticed.
        for (int i = 0; i < 256; ++i)
            colours.append(qRgb(i, (i * 7) & 0xFF, 255 - i));
        indexed.setColorTable(colours);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                indexed.setPixel(x, y, uint((x * 8 + y * 3) & 0xFF));
        ProgramRun run({test::WriteImage(config->Path(), QStringLiteral("indexed.bmp"), indexed)});
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->image.GetBPP(), 8);
        // Compared again after the resize and after the undo, as each of these steps puts another
        // bitmap into the document.
        const std::vector<gfx::RGBQuad> table = Table(doc->image);
        QCOMPARE(table.size(), std::size_t(256));
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        // At 8 bits these bytes are indices. They mean the same colours only while the table stays
        // the same, so both are checked.
        const QByteArray indices = PixelBytes(opened);

        QVERIFY(RunResize(run, QSize(13, 10)));
        QCOMPARE(doc->image.GetBPP(), 8);
        QCOMPARE(doc->image.GetWidth(), 13);
        QVERIFY(Table(doc->image) == table);

        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(doc->image.GetBitmap(), opened);
        QCOMPARE(PixelBytes(opened), indices);
        QVERIFY(Table(doc->image) == table);
        QCOMPARE(doc->image.GetBPP(), 8);
    }

    void alphaMarkIsClearAfterEveryStep()
    {
        QImage translucent(20, 10, QImage::Format_ARGB32);
        translucent.fill(QColor(200, 100, 50, 90));
        ProgramRun run({test::WriteImage(config->Path(), QStringLiteral("alpha.png"), translucent)});
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->image.GetBPP(), 32);
        // The mark has to be set at first, otherwise the checks below would hold without any work.
        QVERIFY(doc->image.HasAlpha());
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        QVERIFY(RunResize(run, QSize(10, 5)));
        QVERIFY(!doc->image.HasAlpha());
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(doc->image.GetBitmap(), opened);
        // The bitmap is the very one that was opened, yet the mark does not come back with it.
        QVERIFY(!doc->image.HasAlpha());
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO));
        QVERIFY(!doc->image.HasAlpha());
    }

    // Refused sizes are explained once, and change nothing: not the image, the flag, the
    // stacks (the redo entry survives) nor the settings the dialog stored.
    void refusedRequestsChangeNothing_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("starve");
        QTest::addColumn<QString>("message");
        // arg() fills the lowest numbered mark that is left, so .arg(w).arg(h) puts the width into
        // %1 and the height into %2.
        const QString cannot = QStringLiteral("The image cannot be resized to %1 \u00D7 %2 pixels. ");
        const QString atLeastOne = QStringLiteral("Width and height must each be at least 1 pixel.");
        const QString cap = QStringLiteral("An image can have at most 268,435,456 pixels and 2,048 MB of pixel data.");
        QTest::newRow("0 x 480") << true << 0 << 480 << false << cannot.arg(0).arg(480) + atLeastOne;
        QTest::newRow("-5 x 10") << true << -5 << 10 << false << cannot.arg(-5).arg(10) + atLeastOne;
        QTest::newRow("640 x 0") << true << 640 << 0 << false << cannot.arg(640).arg(0) + atLeastOne;
        // 4,900,000,000 pixels, a product that does not even fit into 32 bits.
        QTest::newRow("beyond the size cap") << true << 70000 << 70000 << false << cannot.arg(70000).arg(70000) + cap;
        // 16384 x 16384 is exactly the 268,435,456 pixels allowed, so one more row is too many. At
        // 3 bytes a pixel it would take about 805 million bytes, so it is the pixel count that
        // refuses it.
        QTest::newRow("one row past the cap") << true << 16384 << 16385 << false << cannot.arg(16384).arg(16385) + cap;
        QTest::newRow("stretch out of memory")
            << true << 100 << 80 << true
            << cannot.arg(100).arg(80) + QStringLiteral("There is not enough memory for an image of that size.");
        QTest::newRow("document without an image")
            << false << 100 << 80 << false << QStringLiteral("This window holds no image, so there is nothing to resize.");
    }

    void refusedRequestsChangeNothing()
    {
        QFETCH(bool, withImage);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, starve);
        QFETCH(QString, message);
        QString path;
        if (withImage) {
            path = Pattern(QStringLiteral("a.png"), QSize(300, 200));
        } else {
            path = config->Path() + QStringLiteral("/damaged.png");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A PNG signature with nonsense after it: the window opens, but its image is null.
            f.write("\x89PNG\r\n\x1a\n not really");
        }
        ProgramRun run({path});
        TandrelDoc* doc = run.ActiveDoc();
        ChildFrame* frame = Frame(run);
        QVERIFY(doc && frame);
        QCOMPARE(doc->image.IsNull(), !withImage);
        if (withImage) {
            // One resize and its undo leave the undo stack empty and one entry on redo, the one
            // that has to survive the refusal. The resize also set the modified flag, so that is
            // cleared afterwards.
            QVERIFY(RunResize(run, QSize(30, 20)));
            QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
            doc->SetModifiedFlag(false);
        }
        const gfx::Bitmap* image = doc->image.GetBitmap();
        const std::vector<Held> undo = Contents(frame->undoStack);
        const std::vector<Held> redo = Contents(frame->redoStack);
        // Set only now, because the resize above needs its scratch memory.
        if (starve)
            gfx::SetHalftoneScratchLimit(16);

        // True even though the size is refused: the dialog accepts it, and the refusal follows in
        // a message box.
        QVERIFY(RunResize(run, QSize(w, h)));
        QCOMPARE(boxes->count, 1);
        QCOMPARE(boxes->text, message);
        QCOMPARE(boxes->icon, QMessageBox::Warning);
        QCOMPARE(doc->image.GetBitmap(), image);
        // The undo above brought back the original width of 300; a document without an image
        // reports 0.
        QCOMPARE(doc->image.GetWidth(), withImage ? 300 : 0);
        QCOMPARE(doc->image.GetBPP(), withImage ? 24 : 0);
        QVERIFY(!doc->IsModified());
        QVERIFY(Contents(frame->undoStack) == undo);
        QVERIFY(Contents(frame->redoStack) == redo);
        // The dialog has stored the numbers by the time they are refused, and they stay as
        // entered, zero and negative ones included.
        QCOMPARE(ResizeWidth, w);
        QCOMPARE(ResizeHeight, h);
    }

    // S: save. Undo and Redo leave the flag as the last Resize, open or save left it.
    void modifiedFlag_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("modified");
        QTest::newRow("opened") << "" << false;
        QTest::newRow("resize") << "R" << true;
        QTest::newRow("resize, undo") << "RU" << true;
        QTest::newRow("resize, undo, redo") << "RUD" << true;
        QTest::newRow("resize, save") << "RS" << false;
        // R sets the flag, S clears it and U leaves it as it is, so the result is false.
        QTest::newRow("resize, save, undo") << "RSU" << false;
        QTest::newRow("resize, save, undo, redo") << "RSUD" << false;
        // The resize after the undo is a new change and sets the flag again.
        QTest::newRow("resize, save, undo, resize") << "RSUR" << true;
        QTest::newRow("cancelled resize") << "C" << false;
        QTest::newRow("resize, save, cancelled resize") << "RSC" << false;
    }

    void modifiedFlag()
    {
        QFETCH(QString, steps);
        QFETCH(bool, modified);
        ProgramRun run({Pattern(QStringLiteral("a.png"), QSize(40, 30))});
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(!doc->IsModified());
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            // Resizing to 17 x 13 a second time would count as a change too, as
            // resizeToTheCurrentSize shows.
            case 'R': QVERIFY(RunResize(run, QSize(17, 13))); break;
            case 'C': QVERIFY(RunResize(run, QSize(17, 13), false)); break;
            case 'U': QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO)); break;
            case 'D': QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO)); break;
            case 'S': QVERIFY(doc->OnSaveDocument(config->Path() + QStringLiteral("/saved.bmp"))); break;
            }
        }
        QCOMPARE(doc->IsModified(), modified);
        QCOMPARE(boxes->count, 0);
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
        // At an unchanged size the stretch reproduces each pixel, so only the address tells the
        // two bitmaps apart.
        QCOMPARE(PixelBytes(doc->image.GetBitmap()), pixels);
        QCOMPARE(Frame(run)->undoStack.size(), std::size_t(1));
        QCOMPARE(Frame(run)->undoStack.back()->bitmap.get(), opened);
        QVERIFY(doc->IsModified());
    }

    // The window keeps its size; the view's extent follows the new image at its own zoom.
    void windowKeepsItsSizeAndTheViewFollows()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(120, 90))});
        TandrelView* view = run.ActiveView();
        view->SetZoom(false, 2.0);
        // A zoom of 2 doubles both sides: 120 x 90 gives 240 x 180, and the 300 x 50 image further
        // down gives 600 x 100.
        QCOMPARE(view->GetTotalSize(), QSize(240, 180));
        // The rectangle holds the position as well as the size, so a window that moved fails too.
        const QRect window = run.ActiveChild()->GetWindowRect();
        QVERIFY(RunResize(run, QSize(300, 50)));
        QCOMPARE(view->GetTotalSize(), QSize(600, 100));
        QCOMPARE(run.ActiveChild()->GetWindowRect(), window);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(view->GetTotalSize(), QSize(240, 180));
        QCOMPARE(run.ActiveChild()->GetWindowRect(), window);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO));
        QCOMPARE(view->GetTotalSize(), QSize(600, 100));
        QCOMPARE(run.ActiveChild()->GetWindowRect(), window);
    }

    // Without an active document nothing runs, not even the dialog; the destructor releases
    // whatever the stacks hold.
    void frameWithoutDocument()
    {
        ProgramRun run({});
        // At 32 bits a bitmap of this side takes 1024 * 1024 * 4 = 4,194,304 bytes.
        constexpr int kSide = 1024;
        const std::size_t before = AllocatedBytes();
        {
            // The inner block ends the frame's life, so its destructor has run before the last
            // measurement.
            ChildFrame frame;
            // One entry on each stack, so each handler would have something to do if it did not
            // check for a document first.
            frame.PushUndo(std::make_unique<HistoryEntry>(gfx::Bitmap::Create(kSide, kSide, 32)));
            frame.redoStack.push_back(std::make_unique<HistoryEntry>(gfx::Bitmap::Create(kSide, kSide, 32)));
            const std::vector<Held> undo = Contents(frame.undoStack);
            const std::vector<Held> redo = Contents(frame.redoStack);
            // Should a dialog come up after all, it is closed and noted rather than left to hang.
            bool dialog = false;
            QTimer guard;
            QObject::connect(&guard, &QTimer::timeout, [&dialog] {
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    dialog = true;
                    d->reject();
                }
            });
            // A zero timer fires only while an event loop runs, and here that would be the loop of
            // a dialog that should not have come up.
            guard.start(0);
            frame.OnEditResize();
            frame.OnEditUndo();
            frame.OnEditRedo();
            guard.stop();
            QVERIFY(!dialog);
            QVERIFY(Contents(frame.undoStack) == undo);
            QVERIFY(Contents(frame.redoStack) == redo);
            // Shows that the measurement does see both bitmaps. Without it the check after the
            // block could pass while measuring nothing.
            QVERIFY(AllocatedBytes() >= before + 2 * std::size_t(kSide) * kSide * 4);
        }
        // The slack is 1 MB, a quarter of one bitmap, so keeping even one of the two would fail.
        QVERIFY2(AllocatedBytes() < before + std::size_t(kSide) * kSide,
                 qPrintable(QStringLiteral("%1 more than before").arg(qint64(AllocatedBytes()) - qint64(before))));
    }

    // The two bitmaps on the redo stack go when a Resize discards them.
    void discardedRedoBitmapsAreReleased()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(40, 30))});
        ChildFrame* frame = Frame(run);
        QVERIFY(RunResize(run, QSize(1600, 1200)));
        QVERIFY(RunResize(run, QSize(1500, 1100)));
        QVERIFY(RunResize(run, QSize(1400, 1000)));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        // Two undos put the 1400 x 1000 and the 1500 x 1100 bitmap on the redo stack, and the
        // document shows 1600 x 1200 again.
        QCOMPARE(frame->redoStack.size(), std::size_t(2));
        std::size_t discarded = 0;
        // Summed while the entries exist. At 3 bytes a pixel it would be 4,200,000 + 4,950,000
        // bytes, many times the 1 MB of slack allowed below.
        for (const auto& entry : frame->redoStack)
            discarded += entry->bitmap->ByteSize();
        const std::size_t before = AllocatedBytes();
        QVERIFY(RunResize(run, QSize(10, 10)));
        const std::size_t after = AllocatedBytes();
        QVERIFY(frame->redoStack.empty());
        // The 40 x 30 original and the 1600 x 1200 image that the last resize replaced.
        QCOMPARE(frame->undoStack.size(), std::size_t(2));
        // Apart from the new 10 x 10 bitmap, what the stretch keeps for later is small change.
        QVERIFY2(before > after && before - after + (1u << 20) >= discarded,
                 qPrintable(QStringLiteral("freed %1 of %2").arg(qint64(before) - qint64(after)).arg(discarded)));
    }

    // Closing a window with entries on both stacks releases all their bitmaps; the document
    // releases its own.
    void closingReleasesEveryBitmap()
    {
        ProgramRun run({Image(QStringLiteral("a.png"), QSize(40, 30))});
        QVERIFY(RunResize(run, QSize(1600, 1200)));
        QVERIFY(RunResize(run, QSize(1500, 1100)));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        ChildFrame* frame = Frame(run);
        QCOMPARE(frame->undoStack.size(), std::size_t(1));
        QCOMPARE(frame->redoStack.size(), std::size_t(1));
        // The 1500 x 1100 bitmap on redo and the document's 1600 x 1200. The 40 x 30 one on undo
        // is too small to matter and is left out.
        const std::size_t held = frame->redoStack.back()->bitmap->ByteSize() +
                                 run.ActiveDoc()->image.GetBitmap()->ByteSize();
        // A modified document would ask to be saved on closing, and the answer could keep the
        // window open.
        run.ActiveDoc()->SetModifiedFlag(false);
        const std::size_t before = AllocatedBytes();
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_CLOSE));
        // The window is gone from here on, so frame must not be used any more.
        QCOMPARE(run.Main()->ChildCount(), 0);
        const std::size_t after = AllocatedBytes();
        // Closing allocates a little of its own (the menus, the title).
        QVERIFY2(before > after && before - after + (1u << 20) >= held,
                 qPrintable(QStringLiteral("freed %1 of %2").arg(qint64(before) - qint64(after)).arg(held)));
    }
};

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
