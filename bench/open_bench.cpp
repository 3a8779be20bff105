// Opening many images through the Open command's path (the open-document step for each
// selected file, then one pass of the event loop that shows the windows) against decoding
// the same files alone; and the peak memory of the opened session against the sum of its
// bitmaps. Each measurement runs in a child process of its own, so its high-water mark
// (VmHWM) is its own.
#include "bench/BenchUtil.h"
#include "app/TandrelApp.h"
#include "doc/TandrelDoc.h"
#include "platform/codecs/Registry.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QStringList Images(const char* dir)
{
    QStringList paths;
    const QDir d(QString::fromLocal8Bit(dir));
    for (const QString& name : d.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        paths.append(d.absoluteFilePath(name));
    return paths;
}

// Prints: milliseconds, bitmap bytes in all, peak KiB. keep: every bitmap stays, as in a
// session; otherwise each goes before the next decode and its memory is reused.
int Decode(const char* dir, bool keep)
{
    const QStringList paths = Images(dir);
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
    std::printf("%lld %lld %ld\n", (long long)t.elapsed(), bytes, bench::PeakKiB());
    return 0;
}

int Open(int argc, char** argv, const char* dir, bool open)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication qt(argc, argv);
    const QStringList paths = Images(dir);
    long long bytes = 0;
    qint64 ms = 0;
    {
        TandrelApp app;
        if (!app.InitInstance())
            return 1;
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        if (open)
            for (const QString& p : paths)
                if (auto* doc = dynamic_cast<TandrelDoc*>(app.OpenDocumentFile(p)))
                    bytes += (long long)doc->image.GetBitmap()->ByteSize();
        QApplication::processEvents();
        ms = t.elapsed();
        std::printf("%lld %lld %ld\n", (long long)ms, bytes, bench::PeakKiB());
        std::fflush(stdout);
        for (const auto& tmpl : app.DocTemplates())
            for (fw::Document* doc : tmpl->Documents())
                doc->SetModifiedFlag(false);
        app.OnAppExit();
        app.ExitInstance();
    }
    return 0;
}

struct Result {
    long long ms = -1;
    long long bytes = 0;
    long peakKiB = -1;
};

Result Run(const char* mode, const char* dir)
{
    int fds[2];
    Result out;
    if (pipe(fds) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl("/proc/self/exe", "open_bench", mode, dir, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lld %lld %ld", &out.ms, &out.bytes, &out.peakKiB) != 3)
        out.ms = -1;
    return out;
}

// The median run by time; its memory figures come with it.
Result Median(const char* mode, const char* dir, int runs)
{
    std::vector<Result> all;
    for (int i = 0; i < runs; ++i) {
        all.push_back(Run(mode, dir));
        if (all.back().ms < 0)
            return all.back();
    }
    std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) { return a.ms < b.ms; });
    return all[all.size() / 2];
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int files = int(Images(argv[1]).size());
    const Result decode = Median("--decode", argv[1], 5);
    const Result reuse = Median("--decode-reuse", argv[1], 5);
    const Result open = Median("--open", argv[1], 5);
    const Result idle = Median("--idle", argv[1], 3);
    if (decode.ms < 0 || reuse.ms < 0 || open.ms < 0 || idle.ms < 0) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    const double mib = 1024.0 * 1024.0;
    const double bitmaps = double(open.bytes) / mib;
    const double peak = double(open.peakKiB) / 1024.0;
    const double base = double(idle.peakKiB) / 1024.0;
    std::printf("Opening %d JPEGs through the open-document step, median of 5 runs\n", files);
    std::printf("  decode alone (DecodeFile), every bitmap kept         %7lld ms\n", decode.ms);
    std::printf("  decode alone, each bitmap freed before the next      %7lld ms   (memory reused: no fresh pages)\n",
                reuse.ms);
    std::printf("  open through the program, windows shown              %7lld ms   ratio to kept %.2f (goal <= 1.30: %s)\n", open.ms,
                double(open.ms) / double(decode.ms), double(open.ms) <= 1.3 * double(decode.ms) ? "met" : "NOT met");
    std::printf("Peak RSS (VmHWM, MiB)\n");
    std::printf("  sum of the bitmaps         %7.1f\n", bitmaps);
    std::printf("  program started, no image  %7.1f\n", base);
    std::printf("  all %d open                %7.1f   peak/bitmaps %.3f; per window beyond its bitmap %.1f KiB\n",
                files, peak, peak / bitmaps, (peak - base - bitmaps) * 1024.0 / files);
    const double allowed = 1.10 * bitmaps + 40;
    std::printf("  goal: peak <= 1.10 x bitmaps + 40 MiB = %.1f: %s\n", allowed, peak <= allowed ? "met" : "NOT met");
    return 0;
}
