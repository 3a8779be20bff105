// Repaint of a 1920x1080 view of a large 24-bit image: our halftone stretch of the visible
// part into a 32-bit buffer plus a 1:1 blit, against QPainter's smooth scaled drawImage.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/graphics/Halftone.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <cstdio>
#include <string>

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;

// Failure comes back as a null handle. A decode error prints its own message first, while a file
// that can't be opened leaves only the general message from main.
gfx::BitmapHandle LoadSource(const char* path)
{
    std::string reason;
    auto in = codecs::FileSource::Open(path, &reason);
    codecs::DecodedImage img;
    if (!in)
        return nullptr;
    const codecs::Status st = codecs::DecodeJpeg(*in, img);
    if (!st) {
        std::fprintf(stderr, "decode failed: %s\n", st.Message().c_str());
        return nullptr;
    }
    return std::move(img.bitmap);
}

// The scale is kept as the fraction num/den, so zoomed sizes and the test for the fit row use
// exact integer arithmetic.
struct Zoom {
    const char* name;
    int num;
    int den;
};

} // namespace

int main(int argc, char** argv)
{
    // This has to come before the QGuiApplication, because Qt picks its platform plugin when that
    // object is constructed.
    bench::DefaultToOffscreen();
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    gfx::BitmapHandle src = LoadSource(argv[1]);
    if (!src || src->BitsPerPixel() != 24) {
        std::fprintf(stderr, "need a 24-bit colour JPEG\n");
        return 1;
    }
    const QImage qtSame = bench::ToQImage(*src);
    // Converted once here, so the cost of the 32-bit copy stays out of the timed drawing.
    const QImage qtRgb32 = qtSame.convertToFormat(QImage::Format_RGB32);
    QImage target(kViewW, kViewH, QImage::Format_RGB32);
    QImage buffer(kViewW, kViewH, QImage::Format_RGB32);
    const int threads = std::min(QThread::idealThreadCount(), 8);

    std::printf("Repaint of a %dx%d view of a %dx%d 24-bit image (median of 15, ms)\n", kViewW, kViewH,
                src->Width(), src->Height());
    std::printf("%-6s %-11s %9s %9s %9s %9s %9s %11s\n", "zoom", "zoomed", "ours", "Qt", "ours/Qt", "stretch",
                "ours 1T", "Qt RGB32");
    const Zoom zooms[] = {{"33%", 1, 3}, {"20%", 1, 5}, {"100%", 1, 1}, {"300%", 3, 1}, {"fit", 27, 100}};
    bool allFaster = true;
    bool drew = true;
    for (const Zoom& z : zooms) {
        // Rounds to the nearest pixel by adding half the divisor: 4000 rows at 1/3 give (4000 + 1)
        // / 3 = 1333. The 64-bit product keeps a large width times num from overflowing an int.
        const int zw = int((std::int64_t(src->Width()) * z.num + z.den / 2) / z.den);
        const int zh = int((std::int64_t(src->Height()) * z.num + z.den / 2) / z.den);
        // The view is centred on the image, so the image rect may start left of and above it.
        const int scrollX = std::max(0, (zw - kViewW) / 2), scrollY = std::max(0, (zh - kViewH) / 2);
        // At 100% a 6000 pixel wide image gets scrollX (6000 - 1920) / 2 = 2040, so the rect
        // starts at -2040 and visible spans the view's width. At 20% it is 1200 wide, scrollX is
        // 0, and visible is narrower than the view.
        const QRect imageRect(-scrollX, -scrollY, zw, zh);
        const QRect visible = imageRect.intersected(QRect(0, 0, kViewW, kViewH));

        // The stretch stands before the && so that it still runs after an earlier failure; one
        // failure keeps drew false to the end.
        auto stretch = [&] { drew = bench::StretchVisible(*src, imageRect, buffer) && drew; };
        auto ours = [&] {
            stretch();
            QPainter p(&target);
            p.drawImage(visible, buffer, visible);
        };
        // The returned closure holds img by reference, so the image passed in must outlive the
        // timing, as qtSame and qtRgb32 do.
        auto qt = [&](const QImage& img) {
            return [&] {
                QPainter p(&target);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(imageRect), img);
            };
        };
        gfx::SetHalftoneThreadLimit(0);
        const double oursMs = bench::MedianMs(ours);
        const double stretchMs = bench::MedianMs(stretch);
        gfx::SetHalftoneThreadLimit(1);
        const double oursOneMs = bench::MedianMs(ours);
        // Lifts the one-thread limit again before the Qt timings.
        gfx::SetHalftoneThreadLimit(0);
        const double qtMs = bench::MedianMs(qt(qtSame));
        const double qtRgbMs = bench::MedianMs(qt(qtRgb32));
        // Cross-multiplied test for num/den equal to 27/100, which keeps the fit row out of the
        // goal; 1/3 compares 100 with 81 and counts.
        if (z.num * 100 != 27 * z.den)
            allFaster = allFaster && oursMs <= qtMs;
        std::printf("%-6s %5dx%-5d %9.2f %9.2f %9.2f %9.2f %9.2f %11.2f\n", z.name, zw, zh, oursMs, qtMs,
                    oursMs / qtMs, stretchMs, oursOneMs, qtRgbMs);
    }
    if (!drew) {
        std::fprintf(stderr, "the stretch ran out of memory\n");
        return 1;
    }
    std::printf("ours: HalftoneStretch (exact area mean, up to %d threads) + 1:1 drawImage; stretch: the "
                "HalftoneStretch alone; ours 1T: ours on one thread\n", threads);
    std::printf("Qt: drawImage with SmoothPixmapTransform of the same 24-bit image (Format_BGR888); "
                "Qt (RGB32): of a 32-bit copy\n");
    std::printf("fit: the whole image fitted to the view's height (27%%), shown for comparison\n");
    // A missed goal is only printed; the exit code stays 0.
    std::printf("goal ours <= Qt at 33%%, 20%%, 100%%, 300%%: %s\n", allFaster ? "met" : "NOT met");
    return 0;
}
