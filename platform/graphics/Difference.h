#pragma once

#include "platform/pixels/Bitmap.h"

#include <cstdint>
#include <optional>

namespace gfx {

// What a comparison of two images found, over their common top-left area.
struct DifferenceStats {
    int width = 0;  // the common area: the smaller width and the smaller height
    int height = 0;
    int firstWidth = 0;
    int firstHeight = 0;
    int secondWidth = 0;
    int secondHeight = 0;
    std::uint64_t differing = 0;  // pixels of the common area differing in any of R, G, B
    std::uint64_t pixels = 0;     // width x height
    int largest = 0;              // the largest difference of any one channel, 0..255
    double scale = 1.0;           // 255 / largest, or 1 when nothing differs
    std::uint64_t squaredSum = 0; // the squares of every R, G and B difference, added up
    std::optional<double> psnr;   // in dB over the R, G, B samples; absent when nothing differs

    bool SizesDiffer() const { return firstWidth != secondWidth || firstHeight != secondHeight; }
};

struct DifferenceResult {
    // 24 bits: each channel's absolute difference times the scale, rounded half up, so the
    // largest difference shows as 255. Null when it could not be had, which refusal says.
    BitmapHandle bitmap;
    BitmapRefusal refusal = BitmapRefusal::None;
    DifferenceStats stats;
};

// Compares the common top-left area of two bitmaps of any depths by their R, G, B colours:
// indexed pixels by their table colours, 16-bit ones widened to 8 bits a channel, and the
// fourth byte of 32-bit pixels is ignored. On a refusal only the sizes in the statistics are set.
DifferenceResult ComputeDifference(const Bitmap& first, const Bitmap& second);

// Which instructions the comparison may use: the best the processor has, or only the simpler
// code other machines take (tests hold it there to check those paths).
enum class DifferenceInstructions { Best, Sse2, Portable };
void SetDifferenceInstructions(DifferenceInstructions allowed);

// Large comparisons split their rows over idle threads of the global pool. This caps how many
// threads one comparison uses, the caller's included (1 keeps it on the caller's thread); 0
// restores the default of the machine's cores, at most 8.
void SetDifferenceThreadLimit(int threads);

} // namespace gfx
