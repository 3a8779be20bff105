#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace codecs {

// A PNG text chunk (tEXt, zTXt or iTXt), its text as UTF-8.
struct TextEntry {
    std::string keyword;
    std::string text;
    bool operator==(const TextEntry&) const = default;
};

// The colour description of a PNG without an embedded profile.
struct PngColour {
    std::optional<int> srgbIntent;  // sRGB chunk: the rendering intent, 0..3
    double gamma = 0;               // gAMA: the file gamma (0.45455 for 1/2.2), 0 when absent
    // cHRM: white point, then red, green and blue, each x and y; absent when not given.
    std::optional<std::vector<double>> chromaticities;
    bool operator==(const PngColour&) const = default;
};

// What a file carries beside its pixels, read by the decoders and written again by the
// encoders that can hold it, so that opening and saving an image loses none of it.
struct Metadata {
    std::vector<std::uint8_t> icc;   // an ICC profile
    std::vector<std::uint8_t> exif;  // a TIFF-structured EXIF block ("II*\0" or "MM\0*"), no "Exif\0\0"
    std::vector<std::uint8_t> xmp;   // an XMP packet
    std::vector<std::uint8_t> iptc;  // IPTC-IIM records
    std::string comment;             // a JPEG COM segment or a GIF comment
    std::vector<TextEntry> text;     // PNG text chunks, in file order
    PngColour pngColour;
    // The EXIF orientation (2..8) the decoder turned upright, or 1 when none was applied.
    int orientationApplied = 1;

    bool operator==(const Metadata&) const = default;
};

} // namespace codecs
