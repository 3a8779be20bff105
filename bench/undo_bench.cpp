// Undo and Redo in a window holding a 1-megapixel and a 100-megapixel image, through the
// program's own commands: both only move a bitmap between the document and a stack, so their
// time must not grow with the image. Then the resident memory each Resize adds, against the
// bytes of the one bitmap it keeps.
#include "app/TandrelApp.h"
#include "bench/BenchUtil.h"
#include "document/TandrelDoc.h"
#include "frames/ChildFrame.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIFrameWnd.h"
#include "res/Ids.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Accepts the Resize dialog as soon as it is up; it opens on the remembered size.
void AcceptNextDialog(int attempts = 1000)
{
    QTimer::singleShot(0, qApp, [attempts] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible())
            dialog->accept();
        else if (attempts > 0)
            AcceptNextDialog(attempts - 1);
    });
}

bool Resize(TandrelApp& app, fw::MDIFrameWnd& main, int width, int height)
{
    app.settings.resizeWidth = width;
    app.settings.resizeHeight = height;
    app.settings.resizeLockAspect = 0;
    AcceptNextDialog();
    return main.ExecuteCommand(ID_EDIT_RESIZE);
}

// Gives the document a width x height 24-bit image whose pages are all resident.
bool Fill(TandrelDoc& doc, int width, int height)
{
    if (!doc.image.Create(width, height, 24))
        return false;
    const gfx::Bitmap* bitmap = doc.image.GetBitmap();
    auto* top = static_cast<std::uint8_t*>(doc.image.GetBits());
    std::uint8_t* first = top + std::ptrdiff_t(doc.image.GetPitch()) * (height - 1);
    for (std::size_t i = 0; i < bitmap->ByteSize(); ++i)
        first[i] = std::uint8_t(i * 7 + i / 4093);
    doc.UpdateAllViews(nullptr);
    return true;
}

TandrelDoc* Open(TandrelApp& app, const QTemporaryDir& dir, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    if (!small.save(path))
        return nullptr;
    auto* doc = dynamic_cast<TandrelDoc*>(app.OpenDocumentFile(path));
    bench::WaitForDecodes();
    return doc;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct UndoRedo {
    double undoUs = -1;
    double redoUs = -1;
};

// Undo and Redo alternate, so each always has its entry; each command is timed on its own,
// from the menu's entry point (enabling check and routing included).
UndoRedo TimeUndoRedo(fw::MDIFrameWnd& main, int rounds)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> undo, redo;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        const bool undone = main.ExecuteCommand(fw::ID_EDIT_UNDO);
        const auto t1 = Clock::now();
        const bool redone = main.ExecuteCommand(fw::ID_EDIT_REDO);
        const auto t2 = Clock::now();
        if (!undone || !redone)
            return {};
        undo.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        redo.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        // Lets the views repaint between rounds, outside the timed part.
        if (i % 16 == 0)
            QApplication::processEvents();
    }
    return {Median(undo), Median(redo)};
}

void Close(TandrelDoc* doc)
{
    doc->SetModifiedFlag(false);
    doc->OnCloseDocument();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication qt(argc, argv);
    QTemporaryDir files;
    TandrelApp app;
    if (!app.InitInstance())
        return 1;
    auto* main = dynamic_cast<fw::MDIFrameWnd*>(app.GetMainWnd());
    if (!main)
        return 1;
    QApplication::processEvents();

    std::printf("Undo and Redo, median of 201 each, microseconds (24-bit images, one Resize to the same size)\n");
    struct Size {
        const char* label;
        int width;
        int height;
    };
    const Size sizes[] = {{"1 MP   (1000 x 1000)", 1000, 1000}, {"100 MP (10000 x 10000)", 10000, 10000}};
    std::vector<UndoRedo> timings;
    for (const Size& s : sizes) {
        TandrelDoc* doc = Open(app, files, s.width == 1000 ? "small.png" : "large.png");
        if (!doc || !Fill(*doc, s.width, s.height) || !Resize(app, *main, s.width, s.height))
            return 1;
        const UndoRedo t = TimeUndoRedo(*main, 201);
        if (t.undoUs < 0)
            return 1;
        timings.push_back(t);
        std::printf("  %-24s undo %8.1f   redo %8.1f\n", s.label, t.undoUs, t.redoUs);
        Close(doc);
        QApplication::processEvents();
    }
    std::printf("  100 MP against 1 MP:    undo %7.2fx   redo %7.2fx\n\n", timings[1].undoUs / timings[0].undoUs,
                timings[1].redoUs / timings[0].redoUs);

    constexpr int kWidth = 4000, kHeight = 3000;
    std::printf("Resident memory added by each Resize of a %d x %d 24-bit image to its own size\n", kWidth, kHeight);
    TandrelDoc* doc = Open(app, files, "memory.png");
    if (!doc || !Fill(*doc, kWidth, kHeight))
        return 1;
    QApplication::processEvents();
    const long bitmapKiB = long(doc->image.GetBitmap()->ByteSize() / 1024);
    for (int i = 1; i <= 5; ++i) {
        const long before = bench::ResidentKiB();
        if (!Resize(app, *main, kWidth, kHeight))
            return 1;
        const long after = bench::ResidentKiB();
        QApplication::processEvents();
        std::printf("  Resize %d: +%ld KiB, one bitmap %ld KiB (%.3fx); peak so far %ld KiB\n", i, after - before,
                    bitmapKiB, double(after - before) / double(bitmapKiB), bench::PeakKiB());
    }
    if (auto* frame = dynamic_cast<ChildFrame*>(main->MDIGetActive()))
        std::printf("  undo entries held: %zu\n", frame->UndoHistory().size());

    for (const auto& tmpl : app.DocTemplates())
        for (fw::Document* d : tmpl->Documents())
            d->SetModifiedFlag(false);
    app.OnAppExit();
    app.ExitInstance();
    return 0;
}
