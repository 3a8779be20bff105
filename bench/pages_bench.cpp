// Decode time of large JPEGs with each way of asking the kernel for huge pages, against djpeg.
// A fresh bitmap's first write faults its pages in, and the kind of page decides what that costs.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

bool RunDjpeg(const char* path)
{
    const char* argv[] = {"djpeg", "-outfile", "/dev/null", path, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string KernelSetting(const char* name)
{
    std::ifstream in(std::string("/sys/kernel/mm/transparent_hugepage/") + name);
    std::string line;
    std::getline(in, line);
    return line.empty() ? "(not readable)" : line;
}

struct Mode {
    const char* name;
    gfx::HugePages mode;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg...\n", argv[0]);
        return 2;
    }
    constexpr int kRuns = 7;
    std::printf("JPEG decode by huge-page advice (median of %d, ms); THP enabled: %s, defrag: %s\n", kRuns,
                KernelSetting("enabled").c_str(), KernelSetting("defrag").c_str());
    const Mode modes[] = {{"no advice", gfx::HugePages::KernelDecides},
                          {"MADV_HUGEPAGE", gfx::HugePages::Ask},
                          {"MADV_NOHUGEPAGE", gfx::HugePages::Refuse}};
    std::printf("%-12s %8s", "image", "djpeg");
    for (const Mode& m : modes)
        std::printf(" %16s %6s", m.name, "/djpeg");
    std::printf("\n");
    bool met = true;
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        int width = 0, height = 0;
        bool ok = true;
        auto ours = [&] {
            std::string reason;
            auto in = codecs::FileSource::Open(path, &reason);
            codecs::DecodedImage img;
            if (!in || !codecs::DecodeJpeg(*in, img)) {
                ok = false;
                return;
            }
            width = img.bitmap->Width();
            height = img.bitmap->Height();
        };
        bool djpegOk = true;
        const double djpegMs = bench::MedianMs([&] { djpegOk = RunDjpeg(path) && djpegOk; }, kRuns, 1);
        double ms[3];
        for (int k = 0; k < 3; ++k) {
            gfx::SetHugePages(modes[k].mode);
            ms[k] = bench::MedianMs(ours, kRuns, 1);
        }
        gfx::SetHugePages(gfx::DefaultHugePages());
        if (!ok || !djpegOk) {
            std::fprintf(stderr, "%s: a decoder failed (ours %d, djpeg %d)\n", path, ok, djpegOk);
            return 1;
        }
        char label[32];
        std::snprintf(label, sizeof label, "%.0f MP", double(width) * height / 1e6);
        std::printf("%-12s %8.1f", label, djpegMs);
        for (int k = 0; k < 3; ++k)
            std::printf(" %16.1f %6.2f", ms[k], ms[k] / djpegMs);
        std::printf("\n");
        const double chosen = gfx::DefaultHugePages() == gfx::HugePages::Ask ? ms[1]
            : gfx::DefaultHugePages() == gfx::HugePages::Refuse            ? ms[2]
                                                                           : ms[0];
        met = met && chosen <= djpegMs;
    }
    std::printf("djpeg: djpeg -outfile /dev/null (no bitmap of the whole image); ours: DecodeJpeg into a fresh bitmap\n");
    std::printf("goal: the program's default <= 1.0x djpeg at every size: %s\n", met ? "met" : "NOT met");
    return 0;
}
