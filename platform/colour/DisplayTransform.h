#pragma once

#include "platform/codecs/Metadata.h"
#include "platform/pixels/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace colour {

// Where drawn pixels end up: the screen (its profile as the window system gives it, else sRGB)
// or sRGB itself, which printing and every file written from the screen take.
enum class Target { Screen, Srgb };

// The screen's ICC profile, empty for sRGB. The framework sets it at start-up; a profile Little
// CMS cannot read counts as sRGB.
void SetScreenProfile(std::vector<std::uint8_t> icc);
std::vector<std::uint8_t> ScreenProfile();
// Counts up whenever the screen profile changes, so that converted copies made for the old one
// are known stale.
std::uint64_t ScreenProfileGeneration();

// A conversion from an image's colours to a target's, perceptual intent, through Little CMS 2.
// Thread-safe: bands of one image may convert at once.
class DisplayTransform {
public:
    virtual ~DisplayTransform() = default;
    // pixels: B, G, R, A bytes (A copied unchanged); count pixels, converted in place.
    virtual void ConvertBgra(std::uint8_t* pixels, std::size_t count) const = 0;
    // pixels: B, G, R bytes.
    virtual void ConvertBgr(std::uint8_t* pixels, std::size_t count) const = 0;
    void ConvertTable(gfx::RGBQuad* colors, int count) const;
};

// The transform from what `source` says of its colours (an ICC profile, else a PNG's sRGB,
// gAMA and cHRM chunks) to target. A profile that cannot be read or is not an RGB or grey
// display/input/colour-space profile counts as no description, and no description means sRGB.
// Null when there is nothing to convert: an untagged image for an sRGB target, a description
// that converts to within one level of the identity (an embedded sRGB profile, say), or a
// target as the source. On a screen with a profile of its own, untagged images convert from
// sRGB. A grey profile's curve applies to each of B, G and R alone, so grey pixels (B = G = R)
// get exactly its grey. Answers are cached, keyed by the description, the target and the
// screen profile's generation, so asking once per image drawn is cheap.
std::shared_ptr<const DisplayTransform> MakeDisplayTransform(const codecs::Metadata& source, Target target);

// A copy of `source` with its colours converted for drawing, computed in bands on the pool:
// 24- and 32-bit keep their depth (the alpha byte copied), 16-bit becomes 24-bit, indexed keeps
// its pixels and gets a converted colour table (palette opacity kept). Null when memory runs out.
gfx::BitmapHandle ConvertForDisplay(const gfx::Bitmap& source, const DisplayTransform& transform);

} // namespace colour
