// Decode time of one large TIFF and one large WebP: codecs::DecodeTiff and codecs::DecodeWebp
// against the libraries' own tools, tiff2rgba and dwebp, in the same run.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {


struct Figures {
    double oursMs = 0, peerMs = 0;
    int width = 0, height = 0, bpp = 0;
    bool ok = true;
};

Figures Measure(const char* path, codecs::Status (*decode)(codecs::ByteSource&, codecs::DecodedImage&),
                const std::vector<std::string>& peer)
{
    Figures f;
    auto ours = [&] {
        std::string reason;
        auto in = codecs::FileSource::Open(path, &reason);
        codecs::DecodedImage img;
        if (!in || !decode(*in, img)) {
            f.ok = false;
            return;
        }
        f.width = img.bitmap->Width();
        f.height = img.bitmap->Height();
        f.bpp = img.bitmap->BitsPerPixel();
    };
    auto tool = [&] { f.ok = f.ok && bench::RunTool(peer); };
    f.oursMs = bench::MedianMs(ours, 7, 1);
    f.peerMs = bench::MedianMs(tool, 7, 1);
    return f;
}

void Print(const char* format, const char* ours, const char* peer, const Figures& f)
{
    std::printf("%s decode of %dx%d (held at %d bits; median of 7, ms; neither side threads)\n", format, f.width,
                f.height, f.bpp);
    std::printf("  %-22s %8.1f\n", ours, f.oursMs);
    // The verdict uses the unrounded times: against a peer of 100 ms, 109 ms is met and 111 ms is
    // not.
    std::printf("  %-22s %8.1f   ours/%s %.2f (goal <= 1.10: %s)\n", peer, f.peerMs, peer, f.oursMs / f.peerMs,
                f.oursMs <= 1.10 * f.peerMs ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SCRATCH_DIR photo.tif photo.webp\n", argv[0]);
        return 2;
    }
    // The folder must already exist, as nothing here creates it, and tiff2rgba.tif is left in it
    // afterwards.
    const std::string scratch = argv[1];
    // tiff2rgba has no decode-only mode: it writes the pixels out uncompressed, into scratch.
    const Figures tiff = Measure(argv[2], codecs::DecodeTiff,
                                 {"tiff2rgba", "-n", "-c", "none", argv[2], scratch + "/tiff2rgba.tif"});
    // Without -o, dwebp decodes and writes nothing.
    const Figures webp = Measure(argv[3], codecs::DecodeWebp, {"dwebp", "-quiet", argv[3]});
    if (!tiff.ok || !webp.ok) {
        std::fprintf(stderr, "a decoder failed (TIFF %d, WebP %d)\n", tiff.ok, webp.ok);
        return 1;
    }
    Print("TIFF (LZW)", "DecodeTiff", "tiff2rgba", tiff);
    std::printf("\n");
    Print("WebP (lossy)", "DecodeWebp", "dwebp", webp);
    return 0;
}
