#pragma once

#include "platform/codecs/Status.h"
#include "platform/pixels/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace codecs {

// Rows a decoder finishes top to bottom as stored, written where they show in the bitmap it
// hands over, and told to the decode's monitor as they are finished. Unturned, rows go straight
// into the bitmap and are counted; turned, they go through a scratch band and are placed
// upright (PlaceUpright) as the band is finished, reported as a fraction.
class UprightRows {
public:
    // upright: the bitmap handed over, already at the turned size with its colour table set;
    // stored* the size as decoded; bandRows the most rows between two calls of Done (the whole
    // height for a decoder that needs every stored row at a fixed place). Rows are placed some
    // tens at a time at least, since a turn placing single rows walks the whole bitmap for each.
    // Tells the monitor the decode has started: a failure ends the decode.
    Status Start(gfx::Bitmap& upright, int storedWidth, int storedHeight, int orientation, int bandRows);

    // Where stored row y (from the top) is written, within the band since the last Done.
    std::uint8_t* Row(int y)
    {
        if (!scratch_)
            return upright_->Row(y);
        return scratch_.get() + std::size_t(held_ == height_ ? y : y - first_) * stride_;
    }
    // The scratch band's first row and its stride, for libraries that write a whole buffer.
    std::uint8_t* Buffer() { return scratch_ ? scratch_.get() : nullptr; }
    std::size_t Stride() const { return stride_; }
    bool Turns() const { return scratch_ != nullptr; }

    // Stored rows [0, rows) are final. False when the decode is to stop.
    bool Done(int rows);

private:
    gfx::Bitmap* upright_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int orientation_ = 1;
    int band_ = 0;   // the most rows written between two calls of Done
    int held_ = 0;   // rows the scratch band holds
    int first_ = 0;  // first stored row not yet placed
    std::size_t stride_ = 0;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::unique_ptr<const std::uint8_t*[]> rows_;
};

// The EXIF orientation that shows an image as HEIF's irot (anticlockwise quarter turns) and
// then imir (0 exchanges top and bottom, 1 left and right, -1 none) say.
int OrientationOf(int quarterTurns, int mirror);

} // namespace codecs
