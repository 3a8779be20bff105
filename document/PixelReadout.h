#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace gfx {
class Image;
}

// Which image pixel a view shows where, by the stretch's own mapping: the zoomed extent is
// rounded (ZoomedSize), so device pixel d shows source pixel floor(d x width / zoomed width),
// which at 33% of an image whose width is no multiple of three is not floor(d / zoom).
// Points and cells are device pixels in content coordinates (client point + scroll position).

// The pixel at content point p; none outside the zoomed image.
std::optional<QPoint> ImagePixelAt(QPoint p, QSize image, double zoom);

// The device pixels that show pixel: at least one, also where shrinking gives it none of its own.
QRect ZoomedCell(QPoint pixel, QSize image, double zoom);

// The pixel's colour as 0xAARRGGBB; indexed pixels give their table entry.
std::uint32_t PixelColour(const gfx::Image& image, QPoint pixel);

// The status bar's words for pixel: "12, 34  255 128 0", with " 64" added when the image carries
// alpha, or "5, 6  index 3: 255 0 0" for an indexed image; blank outside the image or without one.
QString PixelReadoutText(const gfx::Image& image, std::optional<QPoint> pixel);
