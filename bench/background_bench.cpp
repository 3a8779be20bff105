// Opening a very large file without waiting for it, in the program in a 1920x1080 main window:
// the time from the open command until the window has drawn its first decoded rows, the time
// until it shows the whole image, and the longest the event loop went unanswered meanwhile,
// told by a timer every 2 ms that records how late it comes. Then a decode stopped half-way by
// closing its window: how long until its thread has let go of it, and the memory given back.
#include "bench/BenchUtil.h"
#include "bench/ProgramBench.h"
#include "document/TandrelDoc.h"
#include "platform/graphics/ImageLoad.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The event loop's answer: the latest a 2 ms timer fired past its time.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - last_ - kPeriodNs);
            last_ = now;
        });
    }
    void Start()
    {
        worst_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start(2);
    }
    double WorstMs() const { return double(worst_) / 1e6; }

private:
    static constexpr qint64 kPeriodNs = 2'000'000;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

struct Figures {
    double firstRowsMs = -1;
    double wholeMs = -1;
    double stallMs = -1;
};

Figures OpenAndWatch(TandrelApp& app, const QString& path)
{
    Figures f;
    StallMeter stall;
    QElapsedTimer t;
    stall.Start();
    t.start();
    auto* doc = dynamic_cast<TandrelDoc*>(app.OpenDocumentFile(path));
    if (!doc)
        return f;
    auto* main = dynamic_cast<fw::MDIFrameWnd*>(app.GetMainWnd());
    auto* view = dynamic_cast<TandrelView*>(main->MDIGetActive()->GetActiveView());
    while (gfx::ImageLoad::Pending() > 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        int rows = 0;
        if (f.firstRowsMs < 0 && doc->DecodedRows(&rows) && rows > 0) {
            // What the window shows as it is drawn next.
            view->Viewport()->repaint();
            f.firstRowsMs = double(t.nsecsElapsed()) / 1e6;
        }
    }
    QApplication::processEvents();
    f.wholeMs = double(t.nsecsElapsed()) / 1e6;
    f.stallMs = stall.WorstMs();
    if (doc->image.IsNull())
        f.wholeMs = -1;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LARGE-IMAGE...\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    QApplication qt(argc, argv);
    bench::Program program;
    if (!program.Ok())
        return 1;
    TandrelApp& app = program.app;
    fw::MDIFrameWnd* main = program.main;

    std::printf("Opening a large file in the program, the decode on the pool (ms)\n");
    std::printf("  %-28s %12s %10s %12s\n", "file", "first rows", "whole", "worst stall");
    bool met = true;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const Figures f = OpenAndWatch(app, path);
        met = met && f.firstRowsMs >= 0 && f.firstRowsMs <= 100 && f.stallMs <= 20;
        std::printf("  %-28s %12.1f %10.1f %12.1f\n", qPrintable(QFileInfo(path).fileName()), f.firstRowsMs, f.wholeMs,
                    f.stallMs);
        main->MDIGetActive()->OnClose();
        QApplication::processEvents();
    }
    std::printf("  goal first rows <= 100 ms after the command, no stall over 20 ms: %s\n", met ? "met" : "NOT met");

    // Stopped half-way: the window closes while rows arrive.
    const QString path = QString::fromLocal8Bit(argv[1]);
    const long before = bench::ResidentKiB();
    auto* doc = dynamic_cast<TandrelDoc*>(app.OpenDocumentFile(path));
    QElapsedTimer t;
    t.start();
    double fraction = 0;
    while (doc && doc->IsDecoding() && (fraction = doc->DecodeFraction()) < 0.5 && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const long during = bench::ResidentKiB();
    t.restart();
    main->MDIGetActive()->OnClose();
    gfx::ImageLoad::StopAll();
    const double cancelMs = double(t.nsecsElapsed()) / 1e6;
    const long after = bench::ResidentKiB();
    std::printf("Closing the window at %.0f%% of the decode: its thread let go in %.1f ms (goal <= 50: %s);\n"
                "  resident memory %.0f MiB before the open, %.0f MiB then, %.0f MiB after\n",
                fraction * 100, cancelMs, cancelMs <= 50 ? "met" : "NOT met", before / 1024.0, during / 1024.0,
                after / 1024.0);
    return 0;
}
