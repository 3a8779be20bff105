// Decode time of one large JPEG: codecs::DecodeJpeg against djpeg and QImageReader.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <string>

namespace {

// The pixels go to /dev/null, so no disk write is timed, but starting the process is.
bool RunDjpeg(const char* path)
{
    return bench::RunTool({"djpeg", "-outfile", "/dev/null", path});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    int width = 0, height = 0, bpp = 0;
    bool ok = true;
    // Opening the file belongs to the timed work, as it does for the other two. A failure in one
    // run clears ok for good.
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
        bpp = img.bitmap->BitsPerPixel();
    };
    bool djpegOk = true;
    // After one failure the && skips the remaining spawns; the Qt lambda below reads first and
    // goes on decoding.
    auto djpeg = [&] { djpegOk = djpegOk && RunDjpeg(path); };
    bool qtOk = true;
    auto qt = [&] {
        QImageReader reader(QString::fromLocal8Bit(path));
        const QImage img = reader.read();
        qtOk = qtOk && !img.isNull();
    };
    // Seven timed runs after one warm-up, which also leaves the file in the page cache for those
    // that follow.
    const double oursMs = bench::MedianMs(ours, 7, 1);
    const double djpegMs = bench::MedianMs(djpeg, 7, 1);
    const double qtMs = bench::MedianMs(qt, 7, 1);
    // Checked before any figure is printed, because a decoder that gives up early would look fast.
    if (!ok || !djpegOk || !qtOk) {
        std::fprintf(stderr, "a decoder failed (ours %d, djpeg %d, Qt %d)\n", ok, djpegOk, qtOk);
        return 1;
    }
    std::printf("JPEG decode of %dx%d (held at %d bits; median of 7, ms)\n", width, height, bpp);
    std::printf("  DecodeJpeg           %8.1f\n", oursMs);
    // With 54 ms against 50 ms the ratio is 1.08 and the goal is met; 56 ms would give 1.12 and
    // miss it.
    std::printf("  djpeg -outfile null  %8.1f   ours/djpeg        %.2f (goal <= 1.10: %s)\n", djpegMs,
                oursMs / djpegMs, oursMs <= 1.10 * djpegMs ? "met" : "NOT met");
    std::printf("  QImageReader::read   %8.1f   ours/QImageReader %.2f (goal < 1: %s)\n", qtMs, oursMs / qtMs,
                oursMs < qtMs ? "met" : "NOT met");
    return 0;
}
