// Decodes and converts images exactly as the program does, for scripts and tests.
//   tandrel-img info FILE          prints "WIDTH HEIGHT BPP alpha|opaque"
//   tandrel-img convert IN OUT     decodes IN, saves OUT (the extension picks the encoder)
//   tandrel-img resample IN WIDTH HEIGHT OUT
//                                  decodes IN, resamples it to WIDTH x HEIGHT, saves OUT
// OUT keeps what IN carried beside its pixels (EXIF, XMP, ICC profile, comments, palette
// transparency) as far as its format holds it, the EXIF giving the saved size.
#include "platform/graphics/Image.h"
#include "platform/graphics/Resample.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tandrel-img info FILE\n"
                         "       tandrel-img convert IN OUT\n"
                         "       tandrel-img resample IN WIDTH HEIGHT OUT\n");
    return 2;
}

int fail(const QString& path, const codecs::Status& status)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), status.Message().c_str());
    return 1;
}

const char* refusal(gfx::ResampleResult result)
{
    switch (result) {
    case gfx::ResampleResult::NoImage: return "there is no image";
    case gfx::ResampleResult::BadSize: return "width and height must each be at least 1";
    case gfx::ResampleResult::TooLarge: return "the image would be larger than the size cap";
    case gfx::ResampleResult::NoMemory: return "out of memory";
    case gfx::ResampleResult::Cancelled: return "cancelled";
    case gfx::ResampleResult::Done: break;
    }
    return "";
}

int resample(const QStringList& args)
{
    bool wideOk = false;
    bool highOk = false;
    const int width = args[2].toInt(&wideOk);
    const int height = args[3].toInt(&highOk);
    if (!wideOk || !highOk)
        return usage();
    gfx::Image image;
    codecs::Status status = image.Load(args[1]);
    if (!status)
        return fail(args[1], status);
    gfx::Image resampled;
    const gfx::ResampleResult result = gfx::ResampleImage(image, width, height, resampled);
    if (result != gfx::ResampleResult::Done) {
        std::fprintf(stderr, "%s: cannot resample to %d \u00D7 %d pixels: %s\n", qPrintable(args[1]), width,
                     height, refusal(result));
        return 1;
    }
    status = resampled.Save(args[4]);
    if (!status)
        return fail(args[4], status);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("info")) {
        gfx::Image image;
        const codecs::Status status = image.Load(args[1]);
        if (!status)
            return fail(args[1], status);
        std::printf("%d %d %d %s\n", image.GetWidth(), image.GetHeight(), image.GetBPP(),
                    image.HasAlpha() ? "alpha" : "opaque");
        return 0;
    }
    if (args.size() == 3 && args[0] == QLatin1String("convert")) {
        gfx::Image image;
        codecs::Status status = image.Load(args[1]);
        if (!status)
            return fail(args[1], status);
        status = image.Save(args[2]);
        if (!status)
            return fail(args[2], status);
        return 0;
    }
    if (args.size() == 5 && args[0] == QLatin1String("resample"))
        return resample(args);
    return usage();
}
