// Peak resident memory of a process that loads one JPEG: this program runs itself as a child
// that loads the file (or does nothing, for the baseline) and reports its high-water mark. The
// kernel's VmHWM belongs to the child's own address space; wait4's ru_maxrss would also count
// the parent's pages that the child held between fork and exec.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int LoadOurs(const char* path)
{
    std::string reason;
    auto in = codecs::FileSource::Open(path, &reason);
    codecs::DecodedImage img;
    if (!in || !codecs::DecodeJpeg(*in, img))
        return 1;
    // Bytes first, then the peak, the order in which Run scans them. The high-water mark includes
    // working memory the decoder has already released.
    std::printf("%zu %ld\n", img.bitmap->ByteSize(), bench::PeakKiB());
    return 0;
}

int LoadQt(int argc, char** argv, const char* path)
{
    QGuiApplication app(argc, argv);
    QImageReader reader(QString::fromLocal8Bit(path));
    const QImage img = reader.read();
    // A non-zero exit is how a child tells Run that its load failed.
    if (img.isNull())
        return 1;
    std::printf("%lld %ld\n", static_cast<long long>(img.sizeInBytes()), bench::PeakKiB());
    return 0;
}

// peakKiB stays -1 unless the child succeeded and its line was read; bytes is 0 for the idle
// child.
struct Child {
    long peakKiB = -1;
    long long bytes = 0;
};

// Starts one child with its stdout on a pipe, reads its single line and waits for it to end.
Child Run(const char* self, const char* mode, const char* path)
{
    int fds[2];
    Child out;
    if (pipe(fds) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        // Descriptor 1 stays open across exec, so the new program's printf writes into the pipe.
        dup2(fds[1], 1);
        close(fds[0]);
        execl(self, self, mode, path, static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the stdio flush, which could write out the
        // parent's buffered text a second time.
        _exit(127);
    }
    // While the parent held a write end, read would never see the end of the pipe and would hang
    // on a child that prints nothing.
    close(fds[1]);
    char buf[64] = {};
    // One byte is held back so that the zeroed buffer stays a terminated string for sscanf; two
    // 64-bit numbers and their separators fit well within 63.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    // A failed fork, wait, exit status or read stops the chain with peakKiB still -1; the scan
    // comes last and must yield both numbers.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && n > 0 &&
        std::sscanf(buf, "%lld %ld", &out.bytes, &out.peakKiB) != 2)
        out.peakKiB = -1;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--ours") == 0)
        return LoadOurs(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--qt") == 0)
        return LoadQt(argc, argv, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--idle") == 0) {
        std::printf("0 %ld\n", bench::PeakKiB());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    // This link leads to the running program whatever argv[0] or the working directory is. The
    // idle child ignores the path, which is there to make argc 3.
    const Child idle = Run("/proc/self/exe", "--idle", argv[1]);
    const Child ours = Run("/proc/self/exe", "--ours", argv[1]);
    const Child qt = Run("/proc/self/exe", "--qt", argv[1]);
    if (idle.peakKiB < 0 || ours.peakKiB < 0 || qt.peakKiB < 0) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    const double mib = 1024.0 * 1024.0;
    const double bitmap = double(ours.bytes) / mib;
    const double peak = double(ours.peakKiB) / 1024.0;
    // The idle child creates no Qt application, just like the --ours child, so it is the baseline
    // for that one and not for --qt.
    const double base = double(idle.peakKiB) / 1024.0;
    std::printf("Peak RSS (VmHWM) of a process loading the JPEG (MiB)\n");
    std::printf("  bitmap (3 bytes a pixel)   %8.1f\n", bitmap);
    std::printf("  same process, no load      %8.1f\n", base);
    std::printf("  DecodeJpeg                 %8.1f   peak/bitmap %.3f, beyond bitmap + start %.1f MiB\n", peak,
                peak / bitmap, peak - bitmap - base);
    // For a 100 MiB bitmap and a 20 MiB start this allows 110 + 4 + 20 = 134 MiB.
    const double allowed = 1.10 * bitmap + 4 + base;
    std::printf("  goal: peak <= 1.10 x bitmap + 4 MiB + process start = %.1f: %s\n", allowed,
                peak <= allowed ? "met" : "NOT met");
    std::printf("  QImageReader (%5.1f MiB image) %6.1f\n", double(qt.bytes) / mib, double(qt.peakKiB) / 1024.0);
    return 0;
}
