// Opening many images through the Open command's path (the open-document step for each
// selected file, then the event loop until every window shows its whole image, the files
// decoding on the program's pool) against decoding the same files one after another on one
// thread; and the peak memory of the opened session against the sum of its bitmaps. Each
// measurement runs in a child process of its own, so its high-water mark (VmHWM) is its own.
#include "bench/BenchUtil.h"
#include "app/TandrelApp.h"
#include "document/TandrelDoc.h"
#include "platform/codecs/Registry.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"
#include "platform/graphics/ImageLoad.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Prints: milliseconds, bitmap bytes in all, peak KiB. keep: every bitmap stays, as in a
// session; otherwise each goes before the next decode and its memory is reused.
int Decode(const char* dir, bool keep)
{
    const QStringList paths = bench::Images(dir);
    std::vector<codecs::DecodedImage> kept;
    kept.reserve(std::size_t(paths.size()));
    QElapsedTimer t;
    t.start();
    long long bytes = 0;
    for (const QString& p : paths) {
        codecs::DecodedImage img;
        if (!codecs::DecodeFile(p.toStdString(), img))
            return 1;
        bytes += (long long)img.bitmap->ByteSize();
        if (keep)
            kept.push_back(std::move(img));
    }
    bench::ReportToParent(t.elapsed(), bytes);
    return 0;
}

int Open(int argc, char** argv, const char* dir, bool open)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication qt(argc, argv);
    const QStringList paths = bench::Images(dir);
    long long bytes = 0;
    {
        TandrelApp app;
        if (!app.InitInstance())
            return 1;
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        std::vector<TandrelDoc*> docs;
        if (open)
            for (const QString& p : paths)
                if (auto* doc = dynamic_cast<TandrelDoc*>(app.OpenDocumentFile(p)))
                    docs.push_back(doc);
        while (gfx::ImageLoad::Pending() > 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        const long long ms = t.elapsed();
        for (const TandrelDoc* doc : docs)
            if (const gfx::Bitmap* bitmap = doc->image.GetBitmap())
                bytes += (long long)bitmap->ByteSize();
        bench::ReportToParent(ms, bytes);
        for (const auto& tmpl : app.DocTemplates())
            for (fw::Document* doc : tmpl->Documents())
                doc->SetModifiedFlag(false);
        app.OnAppExit();
        app.ExitInstance();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0)
        return Decode(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "--decode-reuse") == 0)
        return Decode(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return Open(argc, argv, argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "--idle") == 0)
        return Open(argc, argv, argv[2], false);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER-OF-JPEGS\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    const int files = int(bench::Images(argv[1]).size());
    const bench::ChildResult decode = bench::MedianChild({"--decode", argv[1]}, 5);
    const bench::ChildResult reuse = bench::MedianChild({"--decode-reuse", argv[1]}, 5);
    const bench::ChildResult open = bench::MedianChild({"--open", argv[1]}, 5);
    const bench::ChildResult idle = bench::MedianChild({"--idle", argv[1]}, 3);
    if (decode.ms < 0 || reuse.ms < 0 || open.ms < 0 || idle.ms < 0) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    const double mib = 1024.0 * 1024.0;
    const double bitmaps = double(open.bytes) / mib;
    const double peak = double(open.peakKiB) / 1024.0;
    const double base = double(idle.peakKiB) / 1024.0;
    std::printf("Opening %d JPEGs through the open-document step, median of 5 runs, %d cores\n", files,
                QThread::idealThreadCount());
    std::printf("  decode one after another on one thread, bitmaps kept %7lld ms\n", decode.ms);
    std::printf("  the same, each bitmap freed before the next           %7lld ms   (memory reused: no fresh pages)\n",
                reuse.ms);
    const double ratio = double(open.ms) / double(decode.ms);
    std::printf("  open through the program, every image shown whole     %7lld ms   ratio %.2f (goal <= 0.35 on 8 cores: %s)\n",
                open.ms, ratio, ratio <= 0.35 ? "met" : "NOT met");
    std::printf("Peak RSS (VmHWM, MiB)\n");
    std::printf("  sum of the bitmaps         %7.1f\n", bitmaps);
    std::printf("  program started, no image  %7.1f\n", base);
    std::printf("  all %d open                %7.1f   peak/bitmaps %.3f; per window beyond its bitmap %.1f KiB\n",
                files, peak, peak / bitmaps, (peak - base - bitmaps) * 1024.0 / files);
    const double allowed = 1.10 * bitmaps + 40;
    std::printf("  goal: peak <= 1.10 x bitmaps + 40 MiB = %.1f: %s\n", allowed, peak <= allowed ? "met" : "NOT met");
    return 0;
}
