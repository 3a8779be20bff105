#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codecs {

// The EXIF block (TIFF-structured, no "Exif\0\0") to write beside pixels of width x
// height: an Orientation tag reads 1, since the pixels we hold are upright, and the
// pixel-dimension tags give the saved size. Empty when there is no block, or when
// Exiv2 cannot read or rewrite it: a save then goes without EXIF rather than fail.
std::vector<std::uint8_t> ExifForSave(const std::vector<std::uint8_t>& exif, int width, int height);

// UTF-8 text as Latin-1, which PNG's tEXt chunks and keywords hold; false when some
// character lies outside it or the text is not UTF-8.
bool Utf8ToLatin1(const std::string& utf8, std::string& latin1);

} // namespace codecs
