// Decodes and converts images exactly as the program does, for scripts and tests.
//   tandrel-img info FILE          prints "WIDTH HEIGHT BPP alpha|opaque"
//   tandrel-img convert IN OUT     decodes IN, saves OUT (the extension picks the encoder)
#include "platform/graphics/Image.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tandrel-img info FILE\n       tandrel-img convert IN OUT\n");
    return 2;
}

int fail(const QString& path, const codecs::Status& status)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), status.Message().c_str());
    return 1;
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
    return usage();
}
