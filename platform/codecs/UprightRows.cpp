/*
 * Takes decoded rows in stored order and gets them into a bitmap the right way up. Start chooses
 * between writing straight into that bitmap and going through a scratch band; Done then places
 * finished rows, reports progress and tells the decoder whether to go on. Start must come first,
 * and the bitmap must outlive the decode, since only its address is kept.
 */
#include "platform/codecs/UprightRows.h"

#include "platform/codecs/DecodeMonitor.h"
#include "platform/pixels/Orientation.h"

#include <algorithm>
#include <new>

namespace codecs {
namespace {
// Fewest rows placed upright at a time.
constexpr int kPlacedRows = 64;
} // namespace

Status UprightRows::Start(gfx::Bitmap& upright, int storedWidth, int storedHeight, int orientation, int bandRows)
{
    upright_ = &upright;
    width_ = storedWidth;
    height_ = storedHeight;
    orientation_ = gfx::TurnsUpright(orientation) ? orientation : 1;
    first_ = 0;
    scratch_.reset();
    rows_.reset();
    if (orientation_ == 1)
        return DecodeStarted(upright, true);
    band_ = std::clamp(bandRows, 1, height_);
    // With bands of 16 rows in a tall image, 64 rows are held and the first placing comes at
    // Done(64). A band of the whole height is placed at each call that brings new rows.
    held_ = std::min(std::max(band_, kPlacedRows), height_);
    stride_ = gfx::Bitmap::StrideFor(width_, upright.BitsPerPixel());
    scratch_.reset(new (std::nothrow) std::uint8_t[stride_ * std::size_t(held_)]);
    rows_.reset(new (std::nothrow) const std::uint8_t*[std::size_t(held_)]);
    if (!scratch_ || !rows_)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    return DecodeStarted(upright, false);
}

bool UprightRows::Done(int rows)
{
    rows = std::min(rows, height_);
    if (!scratch_)
        return DecodeRowsDone(rows, height_);
    // Placed when the next band would not fit behind the rows held, and at the end.
    if (rows > first_ && (rows == height_ || rows - first_ + band_ > held_)) {
        const int count = rows - first_;
        for (int i = 0; i < count; ++i)
            rows_[std::size_t(i)] = Row(first_ + i);
        gfx::PlaceUpright(rows_.get(), first_, count, width_, height_, orientation_, *upright_);
        first_ = rows;
    }
    return DecodeProgress(double(rows) / height_);
}

int OrientationOf(int quarterTurns, int mirror)
{
    // The first index is mirror + 1, the second the quarter turns: one turn, then top and bottom
    // exchanged, is kShown[1][1], 5. The mask drops full turns, so -1 reads as 3.
    static const int kShown[3][4] = {{1, 8, 3, 6}, {4, 5, 2, 7}, {2, 7, 4, 5}};
    return kShown[std::clamp(mirror, -1, 1) + 1][quarterTurns & 3];
}

} // namespace codecs
