// Decode time of large JPEGs with each way of asking the kernel for huge pages, against djpeg.
// A fresh bitmap's first write faults its pages in, and the kind of page decides what that costs.
// Each decode runs in a child of its own after a pause, as a file opened by a person would: a
// virtual machine hands free memory back to its host a few seconds after it is freed (free page
// reporting), and a bitmap made at once after another was freed reuses its pages and hides that.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool RunDjpeg(const char* path)
{
    return bench::RunTool({"djpeg", "-outfile", "/dev/null", path});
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

constexpr int kRuns = 5;
constexpr unsigned kPauseSeconds = 3;

const Mode kModes[] = {{"no advice", gfx::HugePages::KernelDecides},
                       {"MADV_HUGEPAGE", gfx::HugePages::Ask},
                       {"MADV_NOHUGEPAGE", gfx::HugePages::Refuse}};

// The child's side: one decode of path with the mode'th advice.
int DecodeOnce(int mode, const char* path)
{
    gfx::SetHugePages(kModes[mode].mode);
    const auto t0 = std::chrono::steady_clock::now();
    std::string reason;
    auto in = codecs::FileSource::Open(path, &reason);
    codecs::DecodedImage img;
    if (!in || !codecs::DecodeJpeg(*in, img))
        return 1;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    bench::ReportToParent((long long)(ms + 0.5), (long long)img.bitmap->Width() * img.bitmap->Height());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--child")
        return DecodeOnce(std::atoi(argv[2]), argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg...\n", argv[0]);
        return 2;
    }
    std::printf("JPEG decode by huge-page advice, each in a fresh process after a %u s pause (median of %d, ms)\n",
                kPauseSeconds, kRuns);
    std::printf("THP enabled: %s, defrag: %s\n", KernelSetting("enabled").c_str(), KernelSetting("defrag").c_str());
    std::printf("%-8s %8s", "image", "djpeg");
    for (const Mode& m : kModes)
        std::printf(" %16s %6s", m.name, "/djpeg");
    std::printf("\n");
    int chosen = 0;
    for (int k = 0; k < 3; ++k)
        if (kModes[k].mode == gfx::DefaultHugePages())
            chosen = k;
    bool met = true;
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        bool djpegOk = true;
        const double djpegMs = bench::MedianMs([&] { djpegOk = RunDjpeg(path) && djpegOk; }, kRuns, 1);
        double ms[3];
        long long pixels = 0;
        for (int k = 0; k < 3; ++k) {
            std::vector<long long> times;
            for (int r = 0; r < kRuns; ++r) {
                sleep(kPauseSeconds);
                const bench::ChildResult got = bench::RunChild({"--child", std::to_string(k), path});
                if (got.ms < 0 || !djpegOk) {
                    std::fprintf(stderr, "%s: a decoder failed (ours %d, djpeg %d)\n", path, got.ms >= 0, djpegOk);
                    return 1;
                }
                times.push_back(got.ms);
                pixels = got.bytes;
            }
            std::sort(times.begin(), times.end());
            ms[k] = double(times[times.size() / 2]);
        }
        char label[32];
        std::snprintf(label, sizeof label, "%.0f MP", double(pixels) / 1e6);
        std::printf("%-8s %8.1f", label, djpegMs);
        for (int k = 0; k < 3; ++k)
            std::printf(" %16.0f %6.2f", ms[k], ms[k] / djpegMs);
        std::printf("\n");
        met = met && ms[chosen] <= djpegMs;
    }
    std::printf("djpeg: djpeg -outfile /dev/null (no bitmap of the whole image); ours: DecodeJpeg into a fresh bitmap\n");
    std::printf("goal: the program's choice (%s) <= 1.0x djpeg at every size: %s\n", kModes[chosen].name,
                met ? "met" : "NOT met");
    return 0;
}
