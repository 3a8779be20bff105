/*
 * Prepares metadata for encoders: ExifForSave rewrites an EXIF block to match the pixels being
 * saved, and Utf8ToLatin1 narrows text to one byte a character. The EXIF is decoded, adjusted and
 * encoded again through Exiv2 under its shared lock, and an exception there yields an empty block.
 */
#include "platform/codecs/MetadataWriter.h"

#include "platform/codecs/MetadataReader.h"

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>

namespace codecs {

namespace {

void SetIfPresent(Exiv2::ExifData& data, const char* key, std::uint32_t value)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    // Setting from text keeps the tag's existing type, so a SHORT width stays a SHORT.
    if (it != data.end())
        it->setValue(std::to_string(value));
}

} // namespace

std::vector<std::uint8_t> ExifForSave(const std::vector<std::uint8_t>& exif, int width, int height)
{
    if (exif.empty() || width <= 0 || height <= 0)
        return {};
    // Exiv2 reports what it cannot parse by throwing, from deep inside; any of it
    // costs the EXIF alone.
    try {
        const std::lock_guard<std::mutex> hold(Exiv2Lock());
        Exiv2::ExifData data;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(data, exif.data(), std::uint32_t(exif.size()));
        if (data.empty())
            return {};
        SetIfPresent(data, "Exif.Image.Orientation", 1);
        SetIfPresent(data, "Exif.Image.ImageWidth", std::uint32_t(width));
        SetIfPresent(data, "Exif.Image.ImageLength", std::uint32_t(height));
        // Unlike the tags above, these two are created when the block lacks them.
        data["Exif.Photo.PixelXDimension"] = std::uint32_t(width);
        data["Exif.Photo.PixelYDimension"] = std::uint32_t(height);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, data);
        return blob;
    } catch (...) {
        return {};
    }
}

bool Utf8ToLatin1(const std::string& utf8, std::string& latin1)
{
    // Cleared before reading, so the two arguments must be different strings. After a false return
    // it may hold a partly converted text.
    latin1.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1 += char(c);
            continue;
        }
        // U+0080..U+00FF are the two-byte sequences led by C2 and C3.
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size())
            return false;
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if ((next & 0xC0) != 0x80)
            return false;
        // For C3 A9 this gives C0 | 29 = E9, and for C2 A0 it gives 80 | 20 = A0.
        latin1 += char(((c & 0x03) << 6) | (next & 0x3F));
        ++i;
    }
    return true;
}

} // namespace codecs
