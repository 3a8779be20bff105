// A very large image and a session of many windows in the program. The image: decoding it
// against Qt's reader, the peak memory of opening it against its bitmap, and repaints and a
// scroll step of it in a maximised window of a 1920x1080 main window against Qt drawing the
// same view. The session: a repaint and a zoom step of the active window with all windows open
// against the same with one, ours and Qt's own MDI area. Every figure comes from a child
// process, so that peaks are each their own and memory goes back between figures.
#include "bench/BenchUtil.h"
#include "bench/ProgramBench.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "platform/codecs/Registry.h"
#include "platform/graphics/Halftone.h"
#include "zoom/ZoomLevels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kMainW = 1920;
constexpr int kMainH = 1080;
constexpr int kScrollStep = 100;
// A repaint of one window takes under a millisecond; the ratio of two needs many.
constexpr int kSessionRuns = 101;
constexpr int kSessionWarmup = 10;

// Children reporting one ChildResult line.

int DecodeOurs(const char* path)
{
    QElapsedTimer t;
    t.start();
    codecs::DecodedImage img;
    if (!codecs::DecodeFile(path, img) || !img.bitmap)
        return 1;
    bench::ReportToParent(t.elapsed(), (long long)img.bitmap->ByteSize());
    return 0;
}

int DecodeQt(const char* path)
{
    // Qt refuses images over 256 MiB unless told otherwise.
    QImageReader::setAllocationLimit(0);
    QElapsedTimer t;
    t.start();
    QImageReader reader(QString::fromLocal8Bit(path));
    const QImage img = reader.read();
    if (img.isNull())
        return 1;
    bench::ReportToParent(t.elapsed(), (long long)img.sizeInBytes());
    return 0;
}

// path null: the program started with no image.
int Open(const char* path)
{
    bench::Program p(kMainW, kMainH);
    if (!p.Ok())
        return 1;
    long long bytes = 0;
    QElapsedTimer t;
    t.start();
    if (path) {
        auto* doc = dynamic_cast<TandrelDoc*>(p.app.OpenDocumentFile(QString::fromLocal8Bit(path)));
        bench::WaitForDecodes();
        if (!doc || doc->image.IsNull())
            return 1;
        bytes = (long long)doc->image.GetBitmap()->ByteSize();
    }
    QApplication::processEvents();
    bench::ReportToParent(t.elapsed(), bytes);
    return 0;
}

// The large image in a maximised window: prints its own table.
int Views(const char* path)
{
    bench::Program p(kMainW, kMainH);
    if (!p.Ok())
        return 1;
    auto* doc = dynamic_cast<TandrelDoc*>(p.app.OpenDocumentFile(QString::fromLocal8Bit(path)));
    bench::WaitForDecodes();
    if (!doc || doc->image.GetBPP() != 24) {
        std::fprintf(stderr, "%s: does not open as a 24-bit image\n", path);
        return 1;
    }
    p.main->MDIGetActive()->SubWindow()->showMaximized();
    QApplication::processEvents();
    TandrelView* view = p.ActiveView();
    if (!view)
        return 1;
    QWidget* viewport = view->Viewport();
    const gfx::Bitmap& bitmap = *doc->image.GetBitmap();
    const int w = bitmap.Width(), h = bitmap.Height();
    // Qt's copy is the one second image this benchmark holds.
    const QImage source = bench::ToQImage(bitmap);
    bench::QtView qtView(source, viewport->size());
    qtView.show();
    QApplication::processEvents();

    // Shows factor with the view centred on the image, as far as the bars let it.
    auto show = [&](double factor) {
        view->SetZoom(false, factor);
        QApplication::processEvents();
        const QSize total = view->GetTotalSize();
        view->ScrollToPosition(QPoint(std::max(0, (total.width() - viewport->width()) / 2),
                                      std::max(0, (total.height() - viewport->height()) / 2)));
        QApplication::processEvents();
        if (qtView.size() != viewport->size()) {
            qtView.resize(viewport->size());
            QApplication::processEvents();
        }
        qtView.factor = factor;
        qtView.position = view->GetScrollPosition();
        qtView.repaint();
    };
    // The whole image in the view: the largest factor at which it fits. The scroll bars go once
    // it fits, and the view grows by their room, so that is measured again.
    auto fitFactor = [&] {
        auto fitting = [&] { return std::min(double(viewport->width()) / w, double(viewport->height()) / h); };
        double f = fitting();
        for (int i = 0; i < 3; ++i) {
            show(f);
            const double grown = fitting();
            if (grown == f)
                break;
            f = grown;
        }
        return f;
    };

    std::printf("The %dx%d image in a maximised window of a %dx%d main window; one repaint of the view\n", w, h,
                kMainW, kMainH);
    std::printf("(median, ms; the stretch: the halftone of what the view shows, alone, on all threads)\n");
    std::printf("  %-22s %11s %8s %8s %8s %8s %9s\n", "view", "shown", "ours", "ours 1T", "Qt", "ours/Qt", "stretch");
    bool drew = true;
    double worstOver = 0;
    std::string worstName = "none";
    auto row = [&](const char* name, QSize shown, double ours, double oursOne, double qtMs, double stretch) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", shown.width(), shown.height());
        std::printf("  %-22s %11s %8.2f %8.2f %8.2f %8.2f %9.2f\n", name, size, ours, oursOne, qtMs, ours / qtMs,
                    stretch);
        if (ours - stretch > worstOver) {
            worstOver = ours - stretch;
            worstName = name;
        }
    };

    const double smallest = MakeZoomLevels().back().factor;
    struct Case {
        double factor;  // 0: the largest at which the whole image fits the view
        int runs;
        int warmup;
    };
    // The fitted view reads every source pixel, on one thread for a good part of a second.
    const Case cases[] = {{1.0, 31, 5}, {smallest, 15, 3}, {0, 7, 1}};
    for (const Case& c : cases) {
        const double factor = c.factor > 0 ? c.factor : fitFactor();
        show(factor);
        const QPoint at = view->GetScrollPosition();
        const QSize total = view->GetTotalSize();
        auto repaint = [&] { viewport->repaint(); };
        const double ours = bench::MedianMs(repaint, c.runs, c.warmup);
        gfx::SetHalftoneThreadLimit(1);
        const double oursOne = bench::MedianMs(repaint, c.runs, c.warmup);
        gfx::SetHalftoneThreadLimit(0);
        const double qtMs = bench::MedianMs([&] { qtView.repaint(); }, c.runs, c.warmup);
        QImage buffer(viewport->size(), QImage::Format_RGB32);
        const QRect imageRect(-at.x(), -at.y(), total.width(), total.height());
        const double stretch =
            bench::MedianMs([&] { drew = bench::StretchVisible(bitmap, imageRect, buffer) && drew; }, c.runs, c.warmup);
        char name[48];
        if (c.factor == 0)
            std::snprintf(name, sizeof name, "whole image (%.1f%%)", factor * 100);
        else
            std::snprintf(name, sizeof name, "%s%s", qPrintable(ZoomLabel(factor)),
                          factor == smallest ? " (smallest preset)" : "");
        row(name, total.boundedTo(viewport->size()), ours, oursOne, qtMs, stretch);
    }

    // Scrolling at 100% from the centre: only the strip that comes into view is painted.
    show(1.0);
    const int range = view->GetTotalSize().height() - viewport->height();
    const QPoint start = view->GetScrollPosition();
    auto stepped = [&](int y) { return y + kScrollStep <= range ? y + kScrollStep : 0; };
    int y = start.y();
    auto scrollOurs = [&] {
        y = stepped(y);
        view->ScrollToPosition(QPoint(start.x(), y));
        QApplication::processEvents();
    };
    const double scroll = bench::MedianMs(scrollOurs, 15, 3);
    gfx::SetHalftoneThreadLimit(1);
    const double scrollOne = bench::MedianMs(scrollOurs, 15, 3);
    gfx::SetHalftoneThreadLimit(0);
    qtView.position = start;
    qtView.repaint();
    auto scrollQt = [&] {
        const int next = stepped(qtView.position.y());
        if (next == qtView.position.y() + kScrollStep) {
            qtView.ScrollDown(kScrollStep);
        } else {
            qtView.position.setY(next);
            qtView.update();
        }
        QApplication::processEvents();
    };
    const double scrollQtMs = bench::MedianMs(scrollQt, 15, 3);
    QImage strip(viewport->width(), kScrollStep, QImage::Format_RGB32);
    const QSize total = view->GetTotalSize();
    // The strip that comes in at the bottom, one step below the centre.
    const QRect stripRect(-start.x(), -(start.y() + viewport->height()), total.width(), total.height());
    const double stripStretch =
        bench::MedianMs([&] { drew = bench::StretchVisible(bitmap, stripRect, strip) && drew; }, 15, 3);
    char stepName[48];
    std::snprintf(stepName, sizeof stepName, "scroll %d px at 100%%", kScrollStep);
    row(stepName, QSize(viewport->width(), kScrollStep), scroll, scrollOne, scrollQtMs, stripStretch);
    if (!drew) {
        std::fprintf(stderr, "the stretch ran out of memory\n");
        return 1;
    }
    std::printf("  ours: the view's repaint through the main window's backing store (halftone of the visible\n"
                "  part, up to %d threads); ours 1T: on one thread; Qt: QPainter's smooth drawImage of the same\n"
                "  24-bit image, scrolled and zoomed alike, in a window of the view's size\n",
                std::min(QThread::idealThreadCount(), 8));
    std::printf("  largest repaint beyond the stretch of what it shows: %.2f ms (%s)\n", worstOver, worstName.c_str());
    return 0;
}

// A cascaded session of the first n JPEGs of dir, the last one opened active. Prints: windows,
// view width and height, repaint, repaint on one thread, zoom step, zoom step on one thread.
int Session(const char* dir, int n)
{
    bench::Program p(kMainW, kMainH);
    if (!p.Ok())
        return 1;
    const QStringList paths = bench::Images(dir);
    if (paths.size() < n) {
        std::fprintf(stderr, "%s: fewer than %d JPEGs\n", dir, n);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        if (!p.app.OpenDocumentFile(paths[i])) {
            std::fprintf(stderr, "%s: does not open\n", qPrintable(paths[i]));
            return 1;
        }
    }
    bench::WaitForDecodes();
    p.main->MDICascade();
    QApplication::processEvents();
    TandrelView* view = p.ActiveView();
    if (!view) {
        std::fprintf(stderr, "no active image window after cascading\n");
        return 1;
    }
    // Wherever the cascade put it, part of it may lie outside the area; at the corner, fitted to
    // its image, it shows the same pixels whatever the number of windows.
    QMdiSubWindow* sub = p.main->MDIGetActive()->SubWindow();
    sub->move(0, 0);
    sub->raise();
    // A window that showed scroll bars keeps their room after one fit; the second takes it back.
    for (int i = 0; i < 2; ++i) {
        view->SetZoom(true, 1.0);
        QApplication::processEvents();
    }
    QWidget* viewport = view->Viewport();
    auto repaint = [&] { viewport->repaint(); };
    auto zoom = [&] {
        view->SetZoom(false, 0.75);
        viewport->repaint();
    };
    const double rep = bench::MedianMs(repaint, kSessionRuns, kSessionWarmup);
    gfx::SetHalftoneThreadLimit(1);
    const double repOne = bench::MedianMs(repaint, kSessionRuns, kSessionWarmup);
    gfx::SetHalftoneThreadLimit(0);
    view->SetZoom(false, 1.0);
    QApplication::processEvents();
    const double zm = bench::MedianMs(zoom, kSessionRuns, kSessionWarmup);
    view->SetZoom(false, 1.0);
    QApplication::processEvents();
    gfx::SetHalftoneThreadLimit(1);
    const double zmOne = bench::MedianMs(zoom, kSessionRuns, kSessionWarmup);
    gfx::SetHalftoneThreadLimit(0);
    std::printf("%d %d %d %.4f %.4f %.4f %.4f\n", p.main->ChildCount(), viewport->width(), viewport->height(), rep,
                repOne, zm, zmOne);
    return 0;
}

// Qt's own: a QMdiArea filling a 1920x1080 main window, n sub-windows each drawing the image as
// Qt's peer above does, cascaded. Prints as Session, with no one-thread figures.
int SessionQt(const char* dir, int n)
{
    const QStringList paths = bench::Images(dir);
    codecs::DecodedImage decoded;
    if (paths.size() < n || !codecs::DecodeFile(paths[0].toStdString(), decoded) ||
        decoded.bitmap->BitsPerPixel() != 24)
        return 1;
    // One image behind every window: the repaint draws from one source either way.
    const QImage image = bench::ToQImage(*decoded.bitmap);
    decoded = codecs::DecodedImage();
    QMainWindow window;
    auto* area = new QMdiArea;
    window.setCentralWidget(area);
    window.setGeometry(0, 0, kMainW, kMainH);
    window.show();
    for (int i = 0; i < n; ++i)
        area->addSubWindow(new bench::QtView(image, image.size()))->show();
    QApplication::processEvents();
    area->cascadeSubWindows();
    QApplication::processEvents();
    QMdiSubWindow* sub = area->subWindowList(QMdiArea::StackingOrder).last();
    sub->move(0, 0);
    sub->resize(sub->sizeHint());
    sub->raise();
    QApplication::processEvents();
    auto* view = static_cast<bench::QtView*>(sub->widget());
    auto repaint = [&] { view->repaint(); };
    auto zoom = [&] {
        view->factor = 0.75;
        view->repaint();
    };
    const double rep = bench::MedianMs(repaint, kSessionRuns, kSessionWarmup);
    const double zm = bench::MedianMs(zoom, kSessionRuns, kSessionWarmup);
    std::printf("%d %d %d %.4f -1 %.4f -1\n", int(area->subWindowList().size()), view->width(), view->height(), rep,
                zm);
    return 0;
}

struct SessionFigures {
    int windows = -1;
    int viewW = 0;
    int viewH = 0;
    double repaint = 0;
    double repaintOne = 0;
    double zoom = 0;
    double zoomOne = 0;
};

SessionFigures RunSession(const char* mode, const char* dir, int n)
{
    SessionFigures f;
    std::string text;
    if (!bench::RunSelf({mode, dir, std::to_string(n)}, text) ||
        std::sscanf(text.c_str(), "%d %d %d %lf %lf %lf %lf", &f.windows, &f.viewW, &f.viewH, &f.repaint, &f.repaintOne,
                    &f.zoom, &f.zoomOne) != 7)
        f.windows = -1;
    return f;
}

void PrintSession(const char* who, const SessionFigures& one, const SessionFigures& all)
{
    // Negative: not measured.
    auto cell = [](double v) {
        char s[32];
        if (v < 0)
            std::snprintf(s, sizeof s, "%10s", "-");
        else
            std::snprintf(s, sizeof s, "%10.3f", v);
        return std::string(s);
    };
    for (const SessionFigures* f : {&one, &all}) {
        char view[24];
        std::snprintf(view, sizeof view, "%dx%d", f->viewW, f->viewH);
        std::printf("  %-5s %7d %10s %s %s %s %s\n", who, f->windows, view, cell(f->repaint).c_str(),
                    cell(f->repaintOne).c_str(), cell(f->zoom).c_str(), cell(f->zoomOne).c_str());
    }
    auto ratio = [](double a, double b) { return a < 0 || b <= 0 ? -1.0 : a / b; };
    std::printf("  %-5s %7s %10s %s %s %s %s\n", who, "ratio", "", cell(ratio(all.repaint, one.repaint)).c_str(),
                cell(ratio(all.repaintOne, one.repaintOne)).c_str(), cell(ratio(all.zoom, one.zoom)).c_str(),
                cell(ratio(all.zoomOne, one.zoomOne)).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode-ours") == 0)
        return DecodeOurs(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--decode-qt") == 0) {
        QCoreApplication qt(argc, argv);
        return DecodeQt(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        QApplication qt(argc, argv);
        return Open(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) {
        QApplication qt(argc, argv);
        return Open(nullptr);
    }
    if (argc == 3 && std::strcmp(argv[1], "--views") == 0) {
        QApplication qt(argc, argv);
        return Views(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--windows") == 0) {
        QApplication qt(argc, argv);
        return Session(argv[2], std::atoi(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--windows-qt") == 0) {
        QApplication qt(argc, argv);
        return SessionQt(argv[2], std::atoi(argv[3]));
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LARGE.png FOLDER-OF-JPEGS\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    const char* large = argv[1];
    const char* folder = argv[2];
    const double mib = 1024.0 * 1024.0;

    constexpr int kDecodeRuns = 5;
    constexpr int kOpenRuns = 3;
    const bench::ChildResult ours = bench::MedianChild({"--decode-ours", large}, kDecodeRuns);
    const bench::ChildResult qt = bench::MedianChild({"--decode-qt", large}, kDecodeRuns);
    const bench::ChildResult open = bench::MedianChild({"--open", large}, kOpenRuns);
    const bench::ChildResult idle = bench::MedianChild({"--idle"}, kOpenRuns);
    if (ours.ms < 0 || qt.ms < 0 || open.ms < 0 || idle.ms < 0) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    std::error_code ec;
    const auto fileBytes = std::filesystem::file_size(large, ec);
    const double bitmap = double(ours.bytes) / mib;
    std::printf("%s (%.1f MiB file, %.1f MiB bitmap); each figure from a child process of its own\n",
                std::filesystem::path(large).filename().c_str(), ec ? -1.0 : double(fileBytes) / mib, bitmap);
    std::printf("Decoding (median of %d, ms)\n", kDecodeRuns);
    std::printf("  %-42s %7lld\n", "ours (codecs::DecodeFile)", ours.ms);
    std::printf("  %-42s %7lld   ours/Qt %.2f\n", "Qt (QImageReader::read)", qt.ms, double(ours.ms) / double(qt.ms));
    std::printf("  %-42s %7lld   ratio to ours alone %.2f (median of %d)\n", "open through the program, window shown",
                open.ms, double(open.ms) / double(ours.ms), kOpenRuns);
    std::printf("Peak RSS (VmHWM, MiB)\n");
    const double oursPeak = double(ours.peakKiB) / 1024.0;
    const double qtPeak = double(qt.peakKiB) / 1024.0;
    const double qtImage = double(qt.bytes) / mib;
    const double peak = double(open.peakKiB) / 1024.0;
    const double base = double(idle.peakKiB) / 1024.0;
    std::printf("  %-42s %7.1f\n", "the bitmap", bitmap);
    std::printf("  %-42s %7.1f   peak/bitmap %.3f\n", "decoding alone, ours", oursPeak, oursPeak / bitmap);
    std::printf("  %-42s %7.1f   peak/its image %.3f (Qt's image: %.1f)\n", "decoding alone, Qt", qtPeak,
                qtPeak / qtImage, qtImage);
    std::printf("  %-42s %7.1f\n", "program started, no image", base);
    std::printf("  %-42s %7.1f   peak/bitmap %.3f; peak - bitmap %.1f, of which %.1f beyond the started program\n",
                "the program with it open", peak, peak / bitmap, peak - bitmap, peak - bitmap - base);
    std::printf("\n");

    std::string views;
    if (!bench::RunSelf({"--views", large}, views)) {
        std::fprintf(stderr, "the repaint child failed\n");
        return 1;
    }
    std::fputs(views.c_str(), stdout);
    std::printf("\n");

    const int files = int(bench::Images(folder).size());
    if (files < 2) {
        std::fprintf(stderr, "%s: needs a folder of JPEGs\n", folder);
        return 1;
    }
    const SessionFigures oursOne = RunSession("--windows", folder, 1);
    const SessionFigures oursAll = RunSession("--windows", folder, files);
    const SessionFigures qtOne = RunSession("--windows-qt", folder, 1);
    const SessionFigures qtAll = RunSession("--windows-qt", folder, files);
    if (oursOne.windows < 0 || oursAll.windows < 0 || qtOne.windows < 0 || qtAll.windows < 0) {
        std::fprintf(stderr, "a session child failed\n");
        return 1;
    }
    std::printf("The active window of a cascaded session of %d copies of a JPEG, against one window "
                "(median of %d, ms)\n",
                files, kSessionRuns);
    std::printf("  %-5s %7s %10s %10s %10s %10s %10s\n", "", "windows", "view", "repaint", "repaint 1T", "zoom step",
                "zoom 1T");
    PrintSession("ours", oursOne, oursAll);
    PrintSession("Qt", qtOne, qtAll);
    std::printf("  ratio: all windows / one window (near 1: a repaint does not grow with the windows open)\n");
    std::printf("  zoom step: SetZoom 100%% -> 75%% and the repaint; Qt: QMdiArea sub-windows drawing as above\n");
    std::printf("  memory per window beyond its bitmap: open_bench, on the same folder\n");
    return 0;
}
