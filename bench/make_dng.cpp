// Writes a camera raw file for the RAW decoder's benchmark and tests: the binary PPM given,
// turned back into linear light and sampled through an RGGB Bayer mosaic at 16 bits, in an
// uncompressed DNG whose camera colour space is linear sRGB. No camera's encoder is at hand
// to make one, and LibRaw develops a DNG like any other raw file.
// usage: make_dng in.ppm out.dng
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Here count is the number of values, not of bytes: the nine matrix values written below have
// count 9 but fill 72 bytes. The byte length of value alone decides whether it fits inside its
// directory entry.
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> value; // the bytes, in the file's (little-endian) order
};

// TIFF's codes for value types. One value takes 1, 1, 2, 4, 8 and 8 bytes in this order, and the
// helpers below must fill Entry::value to match.
enum : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

Entry Shorts(std::uint16_t tag, std::vector<std::uint32_t> values)
{
    Entry e{tag, kShort, std::uint32_t(values.size()), {}};
    for (std::uint32_t x : values)
        Put16(e.value, x);
    return e;
}

Entry Longs(std::uint16_t tag, std::vector<std::uint32_t> values)
{
    Entry e{tag, kLong, std::uint32_t(values.size()), {}};
    for (std::uint32_t x : values)
        Put32(e.value, x);
    return e;
}

Entry Bytes(std::uint16_t tag, std::vector<std::uint8_t> values)
{
    return {tag, kByte, std::uint32_t(values.size()), values};
}

// TIFF counts the closing zero as part of the text, so "Tandrel" has count 8.
Entry Text(std::uint16_t tag, const char* text)
{
    Entry e{tag, kAscii, 0, {}};
    for (const char* p = text; *p; ++p)
        e.value.push_back(std::uint8_t(*p));
    e.value.push_back(0);
    e.count = std::uint32_t(e.value.size());
    return e;
}

// Each value becomes a numerator over 10000, which keeps four decimals: -1.5372 is stored as
// -15372 / 10000. A negative numerator goes out in two's complement, so it needs kSRational as the
// type.
Entry Rationals(std::uint16_t tag, std::uint16_t type, const std::vector<double>& values)
{
    Entry e{tag, type, std::uint32_t(values.size()), {}};
    for (double x : values) {
        Put32(e.value, std::uint32_t(std::int32_t(std::lround(x * 10000))));
        Put32(e.value, 10000);
    }
    return e;
}

// The inverse of the sRGB transfer curve, from 0..255 to 0..1. Value 10 (0.0392) is on the
// straight part and gives 0.00304; 11 (0.0431) is already on the power curve.
double Linear(int v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dng in.ppm out.dng\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    int width = 0, height = 0, maxval = 0;
    // The fgetc takes the single whitespace byte after maxval, so that the fread below starts at
    // the first pixel. Both sides must be at least 2 to hold one whole 2x2 mosaic cell.
    if (!in || std::fscanf(in, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255 || width < 2
        || height < 2 || std::fgetc(in) == EOF) {
        std::fprintf(stderr, "make_dng: %s is not an 8-bit binary PPM\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), in) != rgb.size()) {
        std::fprintf(stderr, "make_dng: %s is truncated\n", argv[1]);
        return 1;
    }
    std::fclose(in);

    // Only 256 inputs exist, so the power function runs once for each and not once per pixel.
    // Value 10 becomes 199, and 255 becomes 65535.
    std::uint16_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = std::uint16_t(std::lround(Linear(v) * 65535));
    // RGGB: red at even rows and columns, blue at odd ones, green between.
    std::vector<std::uint8_t> mosaic;
    mosaic.reserve(std::size_t(width) * height * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Keeps one of the pixel's three channels. The 2x2 cell reads 0 1 / 1 2, which has to
            // agree with the pattern in tag 33422 below.
            const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            Put16(mosaic, table[rgb[(std::size_t(y) * width + x) * 3 + channel]]);
        }
    }

    // XYZ (D65) to linear sRGB: the camera's colour space is sRGB's own.
    const std::vector<double> xyzToCamera = {3.2406,  -1.5372, -0.4986, -0.9689, 1.8758,
                                             0.0415, 0.0557,  -0.2040, 1.0570};
    // TIFF wants the tags in ascending order. Tag 273 must also stay at index 8, because its value
    // is replaced by that index once the offset is known.
    std::vector<Entry> entries = {
        Longs(254, {0}),
        Longs(256, {std::uint32_t(width)}),
        Longs(257, {std::uint32_t(height)}),
        Shorts(258, {16}),
        Shorts(259, {1}),
        Shorts(262, {32803}), // CFA
        Text(271, "Tandrel"),
        Text(272, "Bench DNG"),
        Longs(273, {0}), // the strip's offset, set below
        Shorts(274, {1}),
        Shorts(277, {1}),
        Longs(278, {std::uint32_t(height)}),
        Longs(279, {std::uint32_t(mosaic.size())}),
        Shorts(284, {1}),
        Shorts(33421, {2, 2}),
        Bytes(33422, {0, 1, 1, 2}),
        Bytes(50706, {1, 4, 0, 0}),
        Text(50708, "Tandrel Bench DNG"),
        Longs(50717, {65535}),
        Rationals(50721, kSRational, xyzToCamera),
        Rationals(50728, kRational, {1, 1, 1}),
        Shorts(50778, {21}), // D65
    };

    std::vector<std::uint8_t> file = {'I', 'I', 42, 0};
    Put32(file, 8);
    // An entry count of 2 bytes, 12 bytes for each entry and a 4-byte link to the next directory.
    // With 22 entries that is 270, so the values kept outside start at 8 + 270 = 278.
    const std::uint32_t ifdSize = 2 + 12 * std::uint32_t(entries.size()) + 4;
    std::uint32_t extra = 8 + ifdSize;
    std::vector<std::uint8_t> outside;
    for (const Entry& e : entries)
        if (e.value.size() > 4)
            extra += std::uint32_t(e.value.size() + (e.value.size() & 1));
    // The pixels follow the outside values. These take 8 + 10 + 18 + 72 + 24 = 132 bytes here,
    // which puts the strip at 410.
    const std::uint32_t stripAt = extra;
    // The new value is four bytes like the placeholder, so the sizes just added up still hold.
    entries[8] = Longs(273, {stripAt});

    Put16(file, std::uint32_t(entries.size()));
    std::uint32_t outsideAt = 8 + ifdSize;
    for (const Entry& e : entries) {
        Put16(file, e.tag);
        Put16(file, e.type);
        Put32(file, e.count);
        // A value of up to four bytes sits in the entry itself, filled up with zeros; a longer one
        // leaves its offset there.
        if (e.value.size() <= 4) {
            std::vector<std::uint8_t> v = e.value;
            v.resize(4, 0);
            file.insert(file.end(), v.begin(), v.end());
        } else {
            Put32(file, outsideAt);
            outside.insert(outside.end(), e.value.begin(), e.value.end());
            // An odd length gets a padding byte, so that the next value starts at an even offset.
            // The sum for stripAt counts the same byte, and the two must change together.
            if (e.value.size() & 1)
                outside.push_back(0);
            outsideAt += std::uint32_t(e.value.size() + (e.value.size() & 1));
        }
    }
    // No further directory follows.
    Put32(file, 0);
    file.insert(file.end(), outside.begin(), outside.end());

    std::FILE* out = std::fopen(argv[2], "wb");
    // The mosaic goes right behind the directory and its values, which is where stripAt points.
    // fclose is part of the test because buffered bytes may fail to reach the disk only then.
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()
        || std::fwrite(mosaic.data(), 1, mosaic.size(), out) != mosaic.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "make_dng: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
