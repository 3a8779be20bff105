/*
 * Maps between device pixels and image pixels in both directions and words the pixel found for
 * display. Both directions work from the rounded extent that ZoomedSize gives, using integer
 * arithmetic, so a cell from ZoomedCell agrees with what ImagePixelAt answers for the points
 * inside it.
 */
#include "document/PixelReadout.h"

#include "platform/graphics/Image.h"
#include "platform/pixels/RowReader.h"
#include "zoom/ZoomedSize.h"

#include <cstdint>
#include <utility>

namespace {

// Device pixel d of an axis zoomed from n to zn pixels shows source pixel floor(d * n / zn).
int SourceOf(int d, int n, int zn)
{
    // The product is taken in 64 bits because d * n can exceed an int.
    return int(std::int64_t(d) * n / zn);
}

// The first device pixel showing source pixel i or a later one: ceil(i * zn / n).
int FirstDeviceOf(int i, int n, int zn)
{
    // Adding n - 1 rounds the division up. With n = 3 and zn = 7, source pixel 1 starts at (7 + 2)
    // / 3 = 3, and SourceOf gives 0 for device pixel 2 but 1 for 3.
    return int((std::int64_t(i) * zn + n - 1) / n);
}

int IndexAt(const gfx::Bitmap& b, QPoint p)
{
    const std::uint8_t* row = b.Row(p.y());
    // Packed pixels start at the high bits of a byte: at 1 bit, x = 10 is bit 5 of byte 1; at 4
    // bits, an even x is the upper half.
    switch (b.BitsPerPixel()) {
    case 1: return (row[p.x() / 8] >> (7 - p.x() % 8)) & 1;
    case 4: return (row[p.x() / 2] >> (p.x() % 2 ? 0 : 4)) & 0xF;
    default: return row[p.x()];
    }
}

} // namespace

std::optional<QPoint> ImagePixelAt(QPoint p, QSize image, double zoom)
{
    const ZoomedExtent z = ZoomedSize(image.width(), image.height(), zoom);
    if (p.x() < 0 || p.y() < 0 || p.x() >= z.width || p.y() >= z.height)
        return std::nullopt;
    return QPoint(SourceOf(p.x(), image.width(), z.width), SourceOf(p.y(), image.height(), z.height));
}

QRect ZoomedCell(QPoint pixel, QSize image, double zoom)
{
    const ZoomedExtent z = ZoomedSize(image.width(), image.height(), zoom);
    const auto axis = [](int i, int n, int zn) {
        const int first = FirstDeviceOf(i, n, zn);
        const int end = FirstDeviceOf(i + 1, n, zn);
        // Shrunk, a pixel may start and end inside one device pixel: that one shows it.
        return first < end ? std::pair(first, end - first) : std::pair(SourceOf(i, zn, n), 1);
    };
    // Must come before the axis calls, which divide by the image size.
    if (image.isEmpty() || z.width <= 0 || z.height <= 0)
        return QRect();
    const auto [x, w] = axis(pixel.x(), image.width(), z.width);
    const auto [y, h] = axis(pixel.y(), image.height(), z.height);
    return QRect(x, y, w, h);
}

std::uint32_t PixelColour(const gfx::Image& image, QPoint pixel)
{
    std::uint32_t bgra = 0;
    if (const gfx::Bitmap* b = image.GetBitmap())
        gfx::ReadRowBgra(*b, pixel.y(), pixel.x(), pixel.x() + 1, &bgra);
    return bgra;
}

QString PixelReadoutText(const gfx::Image& image, std::optional<QPoint> pixel)
{
    const gfx::Bitmap* b = image.GetBitmap();
    if (!b || !pixel || pixel->x() < 0 || pixel->y() < 0 || pixel->x() >= b->Width() || pixel->y() >= b->Height())
        return QString();
    const std::uint32_t c = PixelColour(image, *pixel);
    QString text = QStringLiteral("%1, %2  ").arg(pixel->x()).arg(pixel->y());
    if (b->BitsPerPixel() <= 8)
        text += QStringLiteral("index %1: ").arg(IndexAt(*b, *pixel));
    text += QStringLiteral("%1 %2 %3").arg((c >> 16) & 0xFF).arg((c >> 8) & 0xFF).arg(c & 0xFF);
    if (image.HasAlpha())
        text += QStringLiteral(" %1").arg(c >> 24);
    return text;
}
