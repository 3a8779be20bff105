#pragma once

#include "platform/pixels/Bitmap.h"

#include <utility>

// One step of a window's history: a whole bitmap, owned. Its size and depth are read from the
// bitmap itself whenever it goes back into the image.
struct HistoryEntry {
    explicit HistoryEntry(gfx::BitmapHandle bitmap) : bitmap(std::move(bitmap)) {}

    gfx::BitmapHandle bitmap;
};
