// Decode time of a photo tagged EXIF orientation 6 (turned a quarter clockwise while
// decoding) against the same photo untagged.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A big-endian TIFF block whose first IFD holds Orientation = 6, as an APP1 segment.
std::vector<char> ExifApp1()
{
    // The entry's value 6 is a 16-bit number at the front of its four-byte slot, followed by two
    // bytes of padding. The last four bytes are the link to the next IFD, zero for none.
    static const unsigned char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,
                                         0, 0, 0, 0};
    // The segment length counts its own two bytes, "Exif" with two zeros, and the 26 TIFF bytes:
    // 34 in all. Only the low length byte is filled in, so the block has to stay small.
    std::vector<char> segment = {char(0xFF), char(0xE1), 0, char(2 + 6 + sizeof tiff), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), std::begin(tiff), std::end(tiff));
    return segment;
}

// Sets width and height only on success. The bitmap is freed on return, so Ms times opening,
// decoding and freeing together.
bool Decode(const std::string& path, int& width, int& height)
{
    std::string reason;
    auto in = codecs::FileSource::Open(path, &reason);
    codecs::DecodedImage img;
    if (!in || !codecs::DecodeJpeg(*in, img))
        return false;
    width = img.bitmap->Width();
    height = img.bitmap->Height();
    return true;
}

double Ms(const std::string& path, bool& ok, int& width, int& height)
{
    const auto t0 = std::chrono::steady_clock::now();
    // Decode stands first so that it runs even after an earlier failure; ok stays false once any
    // run has failed.
    ok = Decode(path, width, height) && ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    const std::string plain = argv[1];
    std::ifstream in(plain, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4) {
        std::fprintf(stderr, "cannot read %s\n", plain.c_str());
        return 1;
    }
    // After SOI and, where there is one, the JFIF APP0.
    std::size_t at = 2;
    // The APP0 marker takes bytes 2 and 3, and its big-endian length, which counts itself,
    // follows. A length of 16 gives 4 + 16 = 20, the first byte after the segment.
    if (static_cast<unsigned char>(bytes[3]) == 0xE0)
        at = 4 + (std::size_t(static_cast<unsigned char>(bytes[4])) << 8 | static_cast<unsigned char>(bytes[5]));
    const std::vector<char> app1 = ExifApp1();
    bytes.insert(bytes.begin() + long(at), app1.begin(), app1.end());
    const std::string tagged = plain + ".orientation6.jpg";
    // The temporary stream closes at the end of this statement, so the copy is complete before the
    // first decode.
    std::ofstream(tagged, std::ios::binary).write(bytes.data(), long(bytes.size()));

    bool ok = true;
    int w0 = 0, h0 = 0, w6 = 0, h6 = 0;
    // Alternated, so that both see the same machine.
    std::vector<double> plainMs, taggedMs;
    for (int i = 0; i < 9; ++i) {
        const double p = Ms(plain, ok, w0, h0);
        const double t = Ms(tagged, ok, w6, h6);
        // The first pair only warms up the caches and is dropped, which leaves the eight values
        // the medians use.
        if (i > 0) {
            plainMs.push_back(p);
            taggedMs.push_back(t);
        }
    }
    std::remove(tagged.c_str());
    // A quarter turn swaps the sides: 6000x4000 has to come back as 4000x6000. Without this check,
    // a decoder that ignored the tag would look as fast as the untagged case.
    if (!ok || w0 != h6 || h0 != w6) {
        std::fprintf(stderr, "a decode failed or the tagged photo was not turned (%dx%d, %dx%d)\n", w0, h0, w6, h6);
        return 1;
    }
    std::sort(plainMs.begin(), plainMs.end());
    std::sort(taggedMs.begin(), taggedMs.end());
    // With eight sorted values, index 4 is the upper of the two middle ones.
    const double p = plainMs[plainMs.size() / 2], t = taggedMs[taggedMs.size() / 2];
    std::printf("JPEG decode with EXIF orientation 6 of %dx%d, one thread (median of 8, ms)\n", w0, h0);
    std::printf("  untagged             %8.1f\n", p);
    std::printf("  orientation 6        %8.1f   tagged/untagged %.2f (goal <= 1.10: %s)\n", t, t / p,
                t <= 1.10 * p ? "met" : "NOT met");
    return 0;
}
