// Decode time of one large photo in each library-backed format (AVIF, HEIF, JPEG XL, camera
// raw) against the library's own command-line decoder, each writing its cheapest output to a
// scratch folder. Where the library threads, both sides are timed again on one thread.
// usage: formats_bench SCRATCH_DIR photo.avif photo.heic photo.jxl photo.dng (any of them, any order)
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/WholeInput.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Decode = codecs::Status (*)(codecs::ByteSource&, codecs::DecodedImage&);

// One row of the comparison: decode is timed in this process, and peer builds the command line
// timed against it. Both sides take the same number of runs.
struct Format {
    const char* extension;
    const char* name;
    const char* function;
    Decode decode;
    int runs;
    // The peer's command line; threads 0 is the tool's default, 1 one thread. Empty: the
    // tool has no such choice.
    std::vector<std::string> (*peer)(const std::string& in, const std::string& scratch, int threads);
    bool threads; // whether the library decodes on several threads
};

std::vector<std::string> Avifdec(const std::string& in, const std::string& scratch, int threads)
{
    return {"avifdec", "-j", threads == 1 ? "1" : "all", in, scratch + "/avifdec.y4m"};
}

// One thread gets an empty list, which timePeer turns into -1 and Bench prints as a missing thread
// setting, without a ratio.
std::vector<std::string> HeifConvert(const std::string& in, const std::string& scratch, int threads)
{
    if (threads == 1)
        return {};
    return {"heif-convert", in, scratch + "/heif-convert.y4m"};
}

std::vector<std::string> Djxl(const std::string& in, const std::string& scratch, int threads)
{
    return {"djxl", in, scratch + "/djxl.ppm", "--bits_per_sample=8",
            "--num_threads=" + std::to_string(threads == 1 ? 1 : 0)};
}

// One thread gets an empty list as in HeifConvert, though the false under threads in the table
// keeps Bench from asking for it. Otherwise the command takes the camera's white balance (-w) and
// sRGB output (-o 1).
std::vector<std::string> DcrawEmu(const std::string& in, const std::string& scratch, int threads)
{
    if (threads == 1)
        return {};
    return {"dcraw_emu", "-w", "-o", "1", "-Z", scratch + "/dcraw_emu.ppm", in};
}

const Format kFormats[] = {
    {".avif", "AVIF", "DecodeAvif", codecs::DecodeAvif, 5, Avifdec, true},
    {".heic", "HEIF", "DecodeHeif", codecs::DecodeHeif, 5, HeifConvert, true},
    {".jxl", "JPEG XL", "DecodeJxl", codecs::DecodeJxl, 5, Djxl, true},
    {".dng", "RAW (DNG)", "DecodeRaw", codecs::DecodeRaw, 3, DcrawEmu, false},
};


// The length test has to come first: the subtraction is unsigned and would wrap for a name shorter
// than the tail. Case counts, so photo.AVIF does not match .avif.
bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The verdict uses the unrounded times: 110.4 ms against 100 ms prints a ratio of 1.10 and still
// NOT met.
void Line(const char* ours, double oursMs, const std::string& peer, double peerMs)
{
    std::printf("  %-26s %8.1f   %-22s %8.1f   ours/peer %.2f (goal <= 1.10: %s)\n", ours, oursMs, peer.c_str(),
                peerMs, oursMs / peerMs, oursMs <= 1.10 * peerMs ? "met" : "NOT met");
}

int Bench(const Format& f, const std::string& path, const std::string& scratch)
{
    int width = 0, height = 0, bpp = 0;
    bool ok = true;
    // Opening the file is part of each run. The bitmap goes with img as the lambda ends, so its
    // size and depth are copied out for the report. A failed run clears ok for good.
    auto ours = [&] {
        std::string reason;
        auto in = codecs::FileSource::Open(path, &reason);
        codecs::DecodedImage img;
        if (!in || !f.decode(*in, img)) {
            ok = false;
            return;
        }
        width = img.bitmap->Width();
        height = img.bitmap->Height();
        bpp = img.bitmap->BitsPerPixel();
    };
    bool peerOk = true;
    auto timePeer = [&](int threads) {
        const std::vector<std::string> args = f.peer(path, scratch, threads);
        if (args.empty())
            return -1.0;
        // Once a run has failed, the && keeps the tool from being started again; the remaining
        // samples are then empty, but Bench reports the failure instead of the times.
        return bench::MedianMs([&] { peerOk = peerOk && bench::RunTool(args, true); }, f.runs, 1);
    };

    // The thread setting outlasts this step, so it goes to 0 here, to 1 for the single-thread pass
    // and back to 0, before the count is read for the report and the next file is timed.
    codecs::SetLibraryDecodeThreads(0);
    const double oursMs = bench::MedianMs(ours, f.runs, 1);
    const double peerMs = timePeer(0);
    double ours1 = -1, peer1 = -1;
    if (f.threads) {
        codecs::SetLibraryDecodeThreads(1);
        ours1 = bench::MedianMs(ours, f.runs, 1);
        peer1 = timePeer(1);
        codecs::SetLibraryDecodeThreads(0);
    }
    const std::vector<std::string> peerArgs = f.peer(path, scratch, 0);
    if (!ok || !peerOk) {
        std::fprintf(stderr, "%s: a decoder failed on %s (ours %d, %s %d)\n", f.name, path.c_str(), ok,
                     peerArgs[0].c_str(), peerOk);
        return 1;
    }
    std::printf("%s decode of %dx%d (held at %d bits; median of %d, ms)\n", f.name, width, height, bpp, f.runs);
    const std::string threads = std::to_string(codecs::LibraryDecodeThreads());
    std::string peerName = peerArgs[0];
    if (peerName == "avifdec")
        peerName += " -j all";
    Line((std::string(f.function) + (f.threads ? " (" + threads + " threads)" : "")).c_str(), oursMs, peerName,
         peerMs);
    if (f.threads) {
        const std::string one = std::string(f.function) + " (1 thread)";
        if (peer1 >= 0)
            Line(one.c_str(), ours1, peerArgs[0] + " on 1 thread", peer1);
        else
            std::printf("  %-26s %8.1f   (%s has no thread setting)\n", one.c_str(), ours1, peerArgs[0].c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SCRATCH_DIR photo.avif photo.heic photo.jxl photo.dng\n", argv[0]);
        return 2;
    }
    const std::string scratch = argv[1];
    int status = 0;
    bool first = true;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const Format* format = nullptr;
        for (const Format& f : kFormats)
            if (EndsWith(path, f.extension))
                format = &f;
        if (!format) {
            std::fprintf(stderr, "%s: not one of .avif .heic .jxl .dng\n", path.c_str());
            return 2;
        }
        if (!first)
            std::printf("\n");
        first = false;
        // Bench gives 0 or 1, so the OR keeps any failure while the remaining files are still
        // measured. A missed speed goal does not count as a failure.
        status |= Bench(*format, path, scratch);
    }
    return status;
}
