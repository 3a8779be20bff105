// Drawing a wide-gamut photo: a 1920x1080 repaint at 33% and 100% of a photo tagged Display P3,
// against the same photo untagged (both from the program's halftone through a painter, as a
// window repaints), and against Qt: QImage::convertToColorSpace to sRGB once, then QPainter's
// smooth drawImage of the converted image for each repaint. The first repaint of a tagged image
// makes its converted copy; that one-time cost is printed beside Qt's conversion.
#include "bench/BenchUtil.h"
#include "platform/colour/DisplayTransform.h"
#include "platform/graphics/DC.h"
#include "platform/graphics/Halftone.h"
#include "platform/graphics/Image.h"

#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One repaint of the window's area with the image at factor, its centre in view.
double RepaintMs(const gfx::Image& image, QImage& window, double factor)
{
    const int zw = int(image.GetWidth() * factor + 0.5), zh = int(image.GetHeight() * factor + 0.5);
    const QPoint scroll(std::max(0, (zw - kWidth) / 2), std::max(0, (zh - kHeight) / 2));
    return bench::MedianMs([&] {
        QPainter painter(&window);
        gfx::DC dc(&painter, window.rect());
        dc.SetStretchBltMode(gfx::HALFTONE);
        dc.SetViewportOrg(-scroll);
        image.StretchBlt(dc, 0, 0, zw, zh);
    }, 21, 3);
}

double QtRepaintMs(const QImage& converted, QImage& window, double factor)
{
    const double zw = converted.width() * factor, zh = converted.height() * factor;
    const QPointF scroll(std::max(0.0, (zw - kWidth) / 2), std::max(0.0, (zh - kHeight) / 2));
    return bench::MedianMs([&] {
        QPainter painter(&window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(-scroll.x(), -scroll.y(), zw, zh), converted);
    }, 21, 3);
}

double Ms(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    QGuiApplication qt(argc, argv);
    gfx::Image untagged, tagged;
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!untagged.Load(path) || !tagged.Load(path)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    codecs::Metadata metadata;
    metadata.icc.assign(p3.begin(), p3.end());
    tagged.SetMetadata(metadata);
    untagged.SetMetadata(codecs::Metadata());
    colour::SetScreenProfile({});

    QImage window(kWidth, kHeight, QImage::Format_RGB32);
    // The first repaint makes the converted copy.
    auto t0 = std::chrono::steady_clock::now();
    RepaintMs(tagged, window, 1.0 / 3.0);
    const double firstMs = Ms(t0);
    const bool converts = tagged.DrawnBitmap(colour::Target::Screen, false) != tagged.GetBitmap();

    // Qt's image in the same colours: 24-bit as decoded, tagged P3, converted once.
    const gfx::Bitmap& bits = *untagged.GetBitmap();
    QImage qtImage(bits.Width(), bits.Height(), QImage::Format_RGB888);
    for (int y = 0; y < bits.Height(); ++y) {
        const std::uint8_t* in = bits.Row(y);
        uchar* out = qtImage.scanLine(y);
        for (int x = 0; x < bits.Width(); ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    qtImage.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    t0 = std::chrono::steady_clock::now();
    qtImage.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const double qtConvertMs = Ms(t0);

    std::printf("Wide-gamut repaint: %dx%d photo tagged Display P3, a %dx%d window (median, ms)\n", bits.Width(),
                bits.Height(), kWidth, kHeight);
    std::printf("  converted copy made at the first repaint: %s; first repaint %.1f ms, Qt's conversion %.1f ms\n",
                converts ? "yes" : "NO (drawn as untagged)", firstMs, qtConvertMs);
    std::printf("  %-6s %9s %9s %8s %9s %9s %8s %8s %9s\n", "zoom", "untagged", "tagged", "ratio", "untag 1T",
                "tagged 1T", "ratio 1T", "Qt", "tagged/Qt");
    bool met = converts;
    for (double factor : {1.0 / 3.0, 1.0}) {
        const double plain = RepaintMs(untagged, window, factor);
        const double wide = RepaintMs(tagged, window, factor);
        gfx::SetHalftoneThreadLimit(1);
        const double plainOne = RepaintMs(untagged, window, factor);
        const double wideOne = RepaintMs(tagged, window, factor);
        gfx::SetHalftoneThreadLimit(0);
        const double qtMs = QtRepaintMs(qtImage, window, factor);
        met = met && wide <= 1.15 * plain && wideOne <= 1.15 * plainOne && wide <= qtMs;
        std::printf("  %5.0f%% %9.2f %9.2f %8.2f %9.2f %9.2f %8.2f %8.2f %9.2f\n", factor * 100, plain, wide,
                    wide / plain, plainOne, wideOne, wideOne / plainOne, qtMs, wide / qtMs);
    }
    std::printf("  goal tagged <= 1.15x untagged (all threads and one) and <= Qt: %s\n\n", met ? "met" : "NOT met");
    return 0;
}
