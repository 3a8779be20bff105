// A gigapixel panorama end to end: decode, open to drawn in the program (a 1920x1080 main
// window zoomed to fit), the whole-image repaint, a resample to a tenth of its sides and a PNG
// save, each in a child process of its own with its peak memory against the bitmap.
#include "bench/BenchUtil.h"
#include "bench/ProgramBench.h"
#include "document/TandrelDoc.h"
#include "platform/codecs/Registry.h"
#include "platform/framework/Ids.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Resample.h"
#include "res/Ids.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The clock covers reading the file as well as decoding it, as DecodeFile is given the path. On
// failure the child returns 1 and reports nothing.
int Decode(const char* path)
{
    QElapsedTimer t;
    t.start();
    codecs::DecodedImage img;
    if (!codecs::DecodeFile(path, img))
        return 1;
    bench::ReportToParent(t.elapsed(), (long long)img.bitmap->ByteSize());
    return 0;
}

// Opened in the program and zoomed to fit: the time until the whole image is drawn, or the
// median whole-image repaint after that.
int OpenInProgram(int argc, char** argv, const char* path, bool repaint)
{
    QApplication qt(argc, argv);
    long long ms = 0, bytes = 0;
    {
        bench::Program program;
        if (!program.Ok())
            return 1;
        // Started once the main window exists, so the program's start-up is not counted; opening,
        // decoding, zooming and the first paint are.
        QElapsedTimer t;
        t.start();
        auto* doc = dynamic_cast<TandrelDoc*>(program.app.OpenDocumentFile(QString::fromLocal8Bit(path)));
        // The image may still be decoding when OpenDocumentFile returns, so the null test below
        // means something only after this wait.
        bench::WaitForDecodes();
        if (!doc || doc->image.IsNull())
            return 1;
        program.main->ExecuteCommand(ID_VIEW_ZOOMFIT);
        TandrelView* view = program.ActiveView();
        // repaint() paints before it returns, where update() would only queue the paint and the
        // clock would stop too early.
        view->Viewport()->repaint();
        ms = t.elapsed();
        // The median comes in milliseconds; times 1000, a repaint of 2.5 ms is reported as 2500,
        // so the whole number keeps the detail. It replaces the open time.
        if (repaint)
            ms = (long long)(1000 * bench::MedianMs([&] { view->Viewport()->repaint(); }, 11, 2));
        bytes = (long long)doc->image.GetBitmap()->ByteSize();
    }
    // Repaints in microseconds, the rest in milliseconds.
    bench::ReportToParent(ms, bytes);
    return 0;
}

// Loading is left out of the time but not out of the child's peak memory. The target sides are
// divided as integers, so 40009 pixels become 4000, and the size reported is the source bitmap's.
int Resample(const char* path)
{
    gfx::Image img, small;
    if (!img.Load(QString::fromLocal8Bit(path)))
        return 1;
    QElapsedTimer t;
    t.start();
    if (gfx::ResampleImage(img, img.GetWidth() / 10, img.GetHeight() / 10, small) != gfx::ResampleResult::Done)
        return 1;
    bench::ReportToParent(t.elapsed(), (long long)img.GetBitmap()->ByteSize());
    return 0;
}

int Save(const char* path, const char* out)
{
    gfx::Image img;
    if (!img.Load(QString::fromLocal8Bit(path)))
        return 1;
    QElapsedTimer t;
    t.start();
    if (!img.Save(QString::fromLocal8Bit(out)))
        return 1;
    bench::ReportToParent(t.elapsed(), (long long)img.GetBitmap()->ByteSize());
    return 0;
}

} // namespace

// The same executable is parent and child: the step switches are tried first, and only a call with
// a single argument gets to the parent's part, which starts the program again once per step.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0)
        return Decode(argv[2]);
    if (argc == 3 && (std::strcmp(argv[1], "--open") == 0 || std::strcmp(argv[1], "--repaint") == 0))
        return OpenInProgram(argc, argv, argv[2], std::strcmp(argv[1], "--repaint") == 0);
    if (argc == 3 && std::strcmp(argv[1], "--resample") == 0)
        return Resample(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0)
        return Save(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PANORAMA.jpg\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    // Removes the folder and the saved PNG when it goes out of scope, so it has to live until the
    // last step has run.
    QTemporaryDir out;
    const std::string png = (out.path() + QStringLiteral("/saved.png")).toStdString();
    struct Step {
        const char* name;
        std::vector<std::string> args;
        const char* unit;
    };
    const Step steps[] = {
        {"decode", {"--decode", argv[1]}, "ms"},
        {"open to drawn, zoomed to fit", {"--open", argv[1]}, "ms"},
        {"whole-image repaint", {"--repaint", argv[1]}, "us"},
        {"resample to a tenth", {"--resample", argv[1]}, "ms"},
        {"PNG save", {"--save", argv[1], png}, "ms"},
    };
    std::printf("A panorama end to end: %s (each step a child process; peak against the bitmap)\n", argv[1]);
    std::printf("  %-30s %10s %12s %12s %s\n", "step", "time", "peak MiB", "bitmap MiB", "goal peak <= bitmap + 64 MiB");
    for (const Step& s : steps) {
        const bench::ChildResult r = bench::RunChild(s.args);
        if (r.ms < 0) {
            std::printf("  %-30s failed\n", s.name);
            continue;
        }
        // Both in MiB: a bitmap of 3221225472 bytes is 3072 MiB, so a peak of up to 3136 MiB meets
        // the goal.
        const double bitmap = double(r.bytes) / (1024.0 * 1024.0), peak = double(r.peakKiB) / 1024.0;
        std::printf("  %-30s %7lld %s %12.0f %12.0f %s\n", s.name, r.ms, s.unit, peak, bitmap,
                    peak <= bitmap + 64 ? "met" : "NOT met");
    }
    return 0;
}
