/*
 * Saves a bitmap as binary PPM or PAM, uncompressed and without its metadata. Each encoder builds
 * its text header and hands it, with a channel count, to one shared writer that sends header and
 * rows to the sink. Header and count must agree, since a reader sizes the pixel data from the
 * header alone.
 */
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <string>
#include <vector>

namespace codecs {

namespace {

// Writes the header, then each row top to bottom as `channels` bytes a pixel:
// R, G, B and, with four channels, A.
Status WriteNetpbm(const gfx::Bitmap& bitmap, const std::string& header, int channels, ByteSink& out)
{
    const int width = bitmap.Width();
    if (width <= 0 || bitmap.Height() <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (!out.Write(header.data(), header.size()))
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");

    // Both buffers hold one row and are reused, so memory grows with width, not height.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
    for (int y = 0; y < bitmap.Height(); ++y) {
        gfx::ReadRowBgra(bitmap, y, 0, width, pixels.data());
        std::uint8_t* p = row.data();
        // Shifting the 0xAARRGGBB word works whatever the machine's byte order: 0x80FF4010 gives
        // FF, 40, 10, then 80 for alpha.
        for (std::uint32_t argb : pixels) {
            *p++ = std::uint8_t(argb >> 16);
            *p++ = std::uint8_t(argb >> 8);
            *p++ = std::uint8_t(argb);
            if (channels == 4)
                *p++ = std::uint8_t(argb >> 24);
        }
        if (!out.Write(row.data(), row.size()))
            return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    }
    return Status::Ok();
}

} // namespace

Status EncodePpm(const gfx::Bitmap& bitmap, bool, const Metadata&, ByteSink& out)
{
    // PPM has no alpha, so the flag is ignored.
    const std::string header = "P6\n" + std::to_string(bitmap.Width()) + " " +
                               std::to_string(bitmap.Height()) + "\n255\n";
    return WriteNetpbm(bitmap, header, 3, out).InFormat("PPM");
}

Status EncodePam(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata&, ByteSink& out)
{
    // DEPTH, TUPLTYPE and the channel count passed below all follow hasAlpha and must change
    // together.
    const std::string header = "P7\nWIDTH " + std::to_string(bitmap.Width()) + "\nHEIGHT " +
                               std::to_string(bitmap.Height()) + "\nDEPTH " +
                               (hasAlpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " +
                               (hasAlpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    return WriteNetpbm(bitmap, header, hasAlpha ? 4 : 3, out).InFormat("PAM");
}

} // namespace codecs
