// Time and peak memory of opening each small hostile file (testdata/hostile): each in a child
// process of its own, so that the peak (VmHWM) is the decode's, against the bound of 0.5 s and
// 256 MB; beside it djpeg, for the JPEGs, writing to /dev/null, spawned and measured by wait4.
#include "bench/BenchUtil.h"
#include "platform/codecs/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawnp takes the environment as an argument,
// and passing it on gives djpeg the same PATH and settings as this process.
extern char** environ;

namespace {

constexpr double kBoundMs = 500;
// In KiB, 262144, the unit of both peak figures, so they compare without conversion.
constexpr long kBoundKiB = 256 * 1024;

// The child's side: one line, "ms peakKiB outcome".
int DecodeChild(const char* path)
{
    const auto t0 = std::chrono::steady_clock::now();
    codecs::DecodedImage img;
    // The clock takes in reading the file as well as decoding it, and stops before the outcome
    // text is built.
    const codecs::Status status = codecs::DecodeFile(path, img);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // A refusal is a valid outcome and still prints its time and peak; the bitmap is touched only
    // when the status is ok.
    std::string outcome = status.ok() ? std::to_string(img.bitmap->Width()) + " x " +
                                            std::to_string(img.bitmap->Height()) + ", " +
                                            std::to_string(img.bitmap->BitsPerPixel()) + "-bit"
                                      : status.Message();
    std::printf("%.1f %ld %s\n", ms, bench::PeakKiB(), outcome.c_str());
    return 0;
}

// A negative ms means that nothing was measured: main then prints CRASH for a decode and leaves
// the row out for djpeg.
struct Measured {
    double ms = -1;
    long peakKiB = -1;
    std::string outcome;
};

// Runs this program again in the given mode and takes apart the line it prints.
Measured Ours(const std::string& mode, const std::string& path)
{
    Measured m;
    std::string text;
    if (!bench::RunSelf({mode, path}, text))
        return m;
    // %n stores how many characters were read but does not count in sscanf's result, so a full
    // match gives 2. For "12.3 20480 800 x 600, 24-bit" used becomes 11, where the outcome starts.
    // If the scan stops early it stays 0 and the whole text is kept as the outcome.
    int used = 0;
    if (std::sscanf(text.c_str(), "%lf %ld %n", &m.ms, &m.peakKiB, &used) < 2)
        m.ms = -1;
    m.outcome = text.substr(std::size_t(used));
    while (!m.outcome.empty() && m.outcome.back() == '\n')
        m.outcome.pop_back();
    return m;
}

// djpeg spawned without a copy of this process, so wait4's peak is its own.
Measured Djpeg(const std::string& path)
{
    Measured m;
    // The list must end in a null pointer, and path has to stay alive until the spawn returns
    // because argv points into it.
    std::vector<char*> argv = {const_cast<char*>("djpeg"), const_cast<char*>("-outfile"),
                               const_cast<char*>("/dev/null"), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is stderr; djpeg's messages would otherwise land among the rows of the table.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Unlike DecodeChild's clock, this one also covers starting and ending the process, hence the
    // "(process)" in the row's label.
    const auto t0 = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, "djpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return m;
    int status = 0;
    rusage usage{};
    // Reaps the child and fills usage for it alone; RUSAGE_CHILDREN would give the largest peak of
    // all children waited for so far.
    wait4(pid, &status, 0, &usage);
    m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    m.peakKiB = usage.ru_maxrss;
    // djpeg exits 2 when it decoded with warnings, as over a cut-off file.
    m.outcome = !WIFEXITED(status)            ? "crashed"
                : WEXITSTATUS(status) == 0   ? "decoded"
                : WEXITSTATUS(status) == 2   ? "decoded, with warnings"
                                             : "refused";
    return m;
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    // The size test has to come first, since s.size() - n would wrap round for a string shorter
    // than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The child modes are recognised before anything else, as main is also the entry point of the
    // processes that Ours starts.
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0)
        return DecodeChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "idle") == 0) {
        // Same layout as DecodeChild's line, so that Ours can parse either.
        std::printf("0 %ld idle\n", bench::PeakKiB());
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s testdata/hostile\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    if (DIR* d = opendir(argv[1])) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The leading dot rules out "." and ".." along with hidden files.
            if (name[0] != '.' && !EndsWith(name, ".md"))
                files.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no particular order; sorting keeps tables from different runs comparable.
    std::sort(files.begin(), files.end());
    // A folder that could not be opened ends here too, with an empty list.
    if (files.empty()) {
        std::fprintf(stderr, "no files in %s\n", argv[1]);
        return 1;
    }

    // The "-" only brings argc to 3; without it the child would take "idle" for a folder name.
    const Measured idle = Ours("idle", "-");
    std::printf("Hostile files, each opened in a child of its own (bound %.0f ms, %ld MB; the idle child "
                "peaks at %ld MB)\n",
                kBoundMs, kBoundKiB / 1024, idle.peakKiB / 1024);
    std::printf("  %-36s %9s %8s  %-6s %s\n", "file", "ms", "peak MB", "bound", "outcome");
    bool allWithin = true;
    for (const std::string& name : files) {
        const std::string path = std::string(argv[1]) + "/" + name;
        const Measured m = Ours("decode", path);
        // The test for ms >= 0 is needed because the -1 of a failed child would pass both upper
        // bounds.
        const bool within = m.ms >= 0 && m.ms <= kBoundMs && m.peakKiB <= kBoundKiB;
        allWithin = allWithin && within;
        std::printf("  %-36s %9.1f %8.1f  %-6s %s\n", name.c_str(), m.ms, m.peakKiB / 1024.0,
                    m.ms < 0 ? "CRASH" : within ? "met" : "NOT met", m.outcome.c_str());
        if (EndsWith(name, ".jpg")) {
            const Measured d = Djpeg(path);
            if (d.ms >= 0)
                std::printf("  %-36s %9.1f %8.1f  %-6s %s\n", "  djpeg (process)", d.ms, d.peakKiB / 1024.0, "",
                            d.outcome.c_str());
        }
    }
    std::printf("every file within the bound: %s\n", allWithin ? "yes" : "NO");
    // A missed bound shows in the table and the last line, not in the exit status.
    return 0;
}
