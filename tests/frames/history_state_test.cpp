/*
 * Drives Resize, Undo and Redo through a program run, or on a bare frame, and compares the
 * document's image, the two history stacks and the allocator's count before and after. A Resize
 * puts the replaced bitmap on the undo stack, and Undo and Redo then move bitmaps between the
 * document and the stacks. Tests therefore compare bitmap pointers as well as pixels, which shows
 * that the same object came back. The memory tests take one reading just before the releasing step
 * and another after it, so their set-up must be finished by the first reading.
 */
#include "HistoryFixtures.h"

#include <QFile>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts its own bytes; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace history_fixture;

namespace {

// Bytes the process has allocated and not freed, so a test can see bitmaps go.
std::size_t AllocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc counts small blocks in uordblks and blocks it maps separately in hblkhd. Large bitmaps
    // usually fall in the second group, so without hblkhd their release could go unseen.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Reads the table into a vector of its own, so a table taken before a Resize can still be compared
// after the image has changed bitmaps.
std::vector<gfx::RGBQuad> Table(const gfx::Image& image)
{
    std::vector<gfx::RGBQuad> table(std::size_t(image.GetMaxColorTableEntries()));
    image.GetColorTable(0, int(table.size()), table.data());
    return table;
}

} // namespace

// What the history keeps and lets go: colour tables and the alpha mark, refused
// sizes, the modified flag, and the memory the bitmaps hold.
class HistoryStateTest : public QObject, private HistoryFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one, so no row sees another's fixture state.
    void init() { Start(); }
    void cleanup() { Finish(); }

    // 256 colours: the resampled bitmap has the same depth and table, and Undo brings back the
    // earlier indices and table untouched.
    void indexedImageKeepsItsColourTable()
    {
        QImage indexed(32, 24, QImage::Format_Indexed8);
        QList<QRgb> colours;
        // Red equals the index, so no two entries are alike and a reordered table cannot pass for
        // the old one. Entry 100 is (100, 188, 155), since 700 & 0xFF is 188.
        for (int i = 0; i < 256; ++i)
            colours.append(qRgb(i, (i * 7) & 0xFF, 255 - i));
        indexed.setColorTable(colours);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                indexed.setPixel(x, y, uint((x * 8 + y * 3) & 0xFF));
        ProgramRun run({test::WriteImage(config->Path(), QStringLiteral("indexed.bmp"), indexed)});
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->image.GetBPP(), 8);
        const std::vector<gfx::RGBQuad> table = Table(doc->image);
        QCOMPARE(table.size(), std::size_t(256));
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        const QByteArray indices = PixelBytes(opened);

        QVERIFY(RunResize(run, QSize(13, 10)));
        QCOMPARE(doc->image.GetBPP(), 8);
        QCOMPARE(doc->image.GetWidth(), 13);
        QVERIFY(Table(doc->image) == table);

        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        // This pointer check has to come before the pixel check: QCOMPARE leaves the function on
        // failure, so opened is read again only once the document is known to hold it.
        QCOMPARE(doc->image.GetBitmap(), opened);
        QCOMPARE(PixelBytes(opened), indices);
        QVERIFY(Table(doc->image) == table);
        QCOMPARE(doc->image.GetBPP(), 8);
    }

    // The mark is set on opening a translucent image and cleared by Resize. Undo returns the very
    // bitmap that was opened, yet the mark stays clear, so it does not travel with the bitmap.
    void alphaMarkIsClearAfterEveryStep()
    {
        QImage translucent(20, 10, QImage::Format_ARGB32);
        translucent.fill(QColor(200, 100, 50, 90));
        ProgramRun run({test::WriteImage(config->Path(), QStringLiteral("alpha.png"), translucent)});
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->image.GetBPP(), 32);
        QVERIFY(doc->image.HasAlpha());
        const gfx::Bitmap* opened = doc->image.GetBitmap();
        QVERIFY(RunResize(run, QSize(10, 5)));
        QVERIFY(!doc->image.HasAlpha());
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(doc->image.GetBitmap(), opened);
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
        const QString cannot = QStringLiteral("The image cannot be resized to %1 \u00D7 %2 pixels. ");
        const QString atLeastOne = QStringLiteral("Width and height must each be at least 1 pixel.");
        const QString cap = QStringLiteral("An image can have at most 1,073,741,824 pixels and 8,192 MB of pixel data.");
        QTest::newRow("0 x 480") << true << 0 << 480 << false << cannot.arg(0).arg(480) + atLeastOne;
        QTest::newRow("-5 x 10") << true << -5 << 10 << false << cannot.arg(-5).arg(10) + atLeastOne;
        QTest::newRow("640 x 0") << true << 640 << 0 << false << cannot.arg(640).arg(0) + atLeastOne;
        // 70000 × 70000 is 4,900,000,000, which does not fit in 32 bits. A product cut to 32 bits
        // would be 605,032,704, below the cap, so this row also catches a size check done in too
        // narrow a type.
        QTest::newRow("beyond the size cap") << true << 70000 << 70000 << false << cannot.arg(70000).arg(70000) + cap;
        // The pixel limit is 32768 × 32768, so one more row exceeds it by 32,768 pixels. At the 24
        // bits of the test image that is about 3 GB, well under the byte limit, so the pixel count
        // alone decides.
        QTest::newRow("one row past the cap") << true << 32768 << 32769 << false << cannot.arg(32768).arg(32769) + cap;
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
            // The file must be closed before the program opens it; f goes out of scope at the end
            // of this block, which flushes and closes it. The PNG signature with no valid chunks
            // after it gives a document whose image is null.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\x89PNG\r\n\x1a\n not really");
        }
        ProgramRun run({path});
        TandrelDoc* doc = run.ActiveDoc();
        ChildFrame* frame = Frame(run);
        QVERIFY(doc && frame);
        QCOMPARE(doc->image.IsNull(), !withImage);
        if (withImage) {
            // Resize then Undo leaves an entry on the redo stack, so a refused request that
            // cleared that stack would be noticed. Undo does not reset the modified flag, so it is
            // cleared by hand to make the later check meaningful.
            QVERIFY(RunResize(run, QSize(30, 20)));
            QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
            doc->SetModifiedFlag(false);
        }
        const gfx::Bitmap* image = doc->image.GetBitmap();
        const std::vector<Held> undo = Contents(frame->UndoHistory());
        const std::vector<Held> redo = Contents(frame->RedoHistory());
        // Set only now, because the preparing Resize above has to succeed.
        if (starve)
            gfx::SetHalftoneScratchLimit(16);

        // RunResize is expected to return true although the size is refused, so its result does
        // not tell whether the image changed. The checks below do that.
        QVERIFY(RunResize(run, QSize(w, h)));
        QCOMPARE(boxes->count, 1);
        QCOMPARE(boxes->text, message);
        QCOMPARE(boxes->icon, QMessageBox::Warning);
        QCOMPARE(doc->image.GetBitmap(), image);
        QCOMPARE(doc->image.GetWidth(), withImage ? 300 : 0);
        QCOMPARE(doc->image.GetBPP(), withImage ? 24 : 0);
        QVERIFY(!doc->IsModified());
        QVERIFY(Contents(frame->UndoHistory()) == undo);
        QVERIFY(Contents(frame->RedoHistory()) == redo);
        // The preparing Resize used 30 × 20, which no row repeats, so these values can only come
        // from the refused request.
        QCOMPARE(run.app->settings.resizeWidth, w);
        QCOMPARE(run.app->settings.resizeHeight, h);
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
        // The image now differs from the saved file, yet the flag stays clear, because Undo does
        // not touch it.
        QTest::newRow("resize, save, undo") << "RSU" << false;
        QTest::newRow("resize, save, undo, redo") << "RSUD" << false;
        // Undo has restored the 40 × 30 image, so the second Resize really changes the size and
        // sets the flag again.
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
            // A letter without a case here does nothing, so a new letter in the table needs its
            // own case.
            switch (step.toLatin1()) {
            case 'R': QVERIFY(RunResize(run, QSize(17, 13))); break;
            case 'C': QVERIFY(RunResize(run, QSize(17, 13), false)); break;
            case 'U': QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO)); break;
            case 'D': QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_REDO)); break;
            case 'S': QVERIFY(doc->OnSaveDocument(config->Path() + QStringLiteral("/saved.bmp"))); break;
            }
        }
        QCOMPARE(doc->IsModified(), modified);
        // A message box would mean that a step was refused or failed, even if the flag happened to
        // come out right.
        QCOMPARE(boxes->count, 0);
    }

    // Without an active document nothing runs, not even the dialog; the destructor releases
    // whatever the stacks hold.
    void frameWithoutDocument()
    {
        ProgramRun run({});
        constexpr int kSide = 1024;
        // Read after the run has started and before the frame exists, so that the difference at
        // the end covers only what is made in the block below.
        const std::size_t before = AllocatedBytes();
        {
            Settings settings;
            ChildFrame frame(settings);
            // Only a document moves entries to the redo history, so both go on the undo history.
            frame.RecordResize(std::make_unique<HistoryEntry>(gfx::Bitmap::Create(kSide, kSide, 32)));
            frame.RecordResize(std::make_unique<HistoryEntry>(gfx::Bitmap::Create(kSide, kSide, 32)));
            const std::vector<Held> undo = Contents(frame.UndoHistory());
            const std::vector<Held> redo = Contents(frame.RedoHistory());
            // Should a dialog come up after all, it is closed and noted rather than left to hang.
            bool dialog = false;
            // A zero-interval timer fires only while an event loop runs. None runs in this block
            // unless a handler opens a modal dialog, whose own loop would then let the timer
            // reject it.
            QTimer guard;
            QObject::connect(&guard, &QTimer::timeout, [&dialog] {
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    dialog = true;
                    d->reject();
                }
            });
            guard.start(0);
            frame.OnEditResize();
            frame.OnEditUndo();
            frame.OnEditRedo();
            guard.stop();
            QVERIFY(!dialog);
            QVERIFY(Contents(frame.UndoHistory()) == undo);
            QVERIFY(Contents(frame.RedoHistory()) == redo);
            // Each bitmap takes 1024 × 1024 × 4 = 4,194,304 bytes. This proves that both are still
            // held and that the count sees them; otherwise the check after the block would prove
            // nothing.
            QVERIFY(AllocatedBytes() >= before + 2 * std::size_t(kSide) * kSide * 4);
        }
        // The frame is destroyed by now. The allowance is 1,048,576 bytes, a quarter of one
        // bitmap, so even a single bitmap left behind fails the test.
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
        // After the two Undos the document holds 1600 × 1200, the undo stack 40 × 30, and the redo
        // stack 1400 × 1000 and 1500 × 1100. The next Resize pushes 1600 × 1200, hence two undo
        // entries at the end.
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_UNDO));
        QCOMPARE(frame->RedoHistory().size(), std::size_t(2));
        std::size_t discarded = 0;
        // Summed before the Resize, which destroys these entries.
        for (const auto& entry : frame->RedoHistory())
            discarded += entry->bitmap->ByteSize();
        const std::size_t before = AllocatedBytes();
        QVERIFY(RunResize(run, QSize(10, 10)));
        const std::size_t after = AllocatedBytes();
        QVERIFY(frame->RedoHistory().empty());
        QCOMPARE(frame->UndoHistory().size(), std::size_t(2));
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
        QCOMPARE(frame->UndoHistory().size(), std::size_t(1));
        QCOMPARE(frame->RedoHistory().size(), std::size_t(1));
        // Counts the 1500 × 1100 redo bitmap and the document's 1600 × 1200 one, while their
        // owners still exist. The 40 × 30 bitmap on the undo stack is left out, being far smaller
        // than the slack allowed below.
        const std::size_t held = frame->RedoHistory().back()->bitmap->ByteSize() +
                                 run.ActiveDoc()->image.GetBitmap()->ByteSize();
        // Undo left the flag set by Resize, so it is cleared to close the window as an unmodified
        // one.
        run.ActiveDoc()->SetModifiedFlag(false);
        const std::size_t before = AllocatedBytes();
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_CLOSE));
        // Confirms that the window is really gone before memory is read, so a close that did not
        // happen is reported as such and not as a leak.
        QCOMPARE(run.Main()->ChildCount(), 0);
        const std::size_t after = AllocatedBytes();
        // Closing allocates a little of its own (the menus, the title).
        QVERIFY2(before > after && before - after + (1u << 20) >= held,
                 qPrintable(QStringLiteral("freed %1 of %2").arg(qint64(before) - qint64(after)).arg(held)));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the
// class, for its slots to be found and run.
QTEST_MAIN(HistoryStateTest)
#include "history_state_test.moc"
