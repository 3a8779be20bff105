#include "platform/codecs/Registry.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace codecs {

namespace {

// Qt refuses images above its own allocation limit (128 MiB by default); ours
// is the bitmap cap, with room for formats Qt holds at 8 bytes a pixel.
constexpr int kQtAllocationLimitMiB = int(gfx::kMaxBitmapPixels * 8 / (1024 * 1024));

std::string ReaderReason(const QImageReader& reader, const char* fallback)
{
    const QString text = reader.errorString();
    return text.isEmpty() ? std::string(fallback) : text.toStdString();
}

bool OverCap(const QSize& size)
{
    return std::uint64_t(size.width()) * std::uint64_t(size.height()) > gfx::kMaxBitmapPixels;
}

} // namespace

Status DecodeWithQt(const std::string& path, DecodedImage& out)
{
    out = DecodedImage();
    if (QImageReader::allocationLimit() < kQtAllocationLimitMiB)
        QImageReader::setAllocationLimit(kQtAllocationLimitMiB);

    QImageReader reader(QFile::decodeName(path.c_str()));
    if (!reader.canRead())
        return Status::Fail(ReaderReason(reader, "unsupported image format"));
    const QSize announced = reader.size();
    if (announced.isValid() && OverCap(announced))
        return Status::Fail("image is too large");

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Status::Fail(ReaderReason(reader, "image cannot be decoded"));
    if (OverCap(image.size()))
        return Status::Fail("image is too large");

    const bool alpha = image.hasAlphaChannel();
    const QImage::Format held = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    image.convertTo(held);
    if (image.isNull() || image.format() != held)
        return Status::Fail("out of memory");

    std::string reason;
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(image.width(), image.height(), 32, &reason);
    if (!bmp)
        return Status::Fail(reason);
    // Both formats store each pixel as the word 0xAARRGGBB: bytes B, G, R, A.
    const std::size_t rowBytes = std::size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bmp->Row(y), image.constScanLine(y), rowBytes);

    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

} // namespace codecs
