/*
 * Turns a bitmap and its metadata into a JPEG XL stream written to a byte sink. EncodeJxl hands
 * over to WriteJxl, which unpacks the rows into one tightly packed RGB or RGBA buffer before it
 * creates the encoder. libjxl is then led through its steps in order: basic info, colour, metadata
 * boxes, frame settings, the frame, closing the input and draining the output. The sink is first
 * written in that last loop, so an earlier failure leaves it untouched.
 */
#include "platform/codecs/EncoderRows.h"
#include "platform/codecs/MetadataWriter.h"
#include "platform/codecs/Registry.h"

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace codecs {
namespace {

// ReadRowBgra's 0xAARRGGBB words are read as the bytes B, G, R, A.
static_assert(std::endian::native == std::endian::little);

// cjxl's default: visually lossless at an ordinary viewing distance.
constexpr float kDistance = 1.0f;

Status Failed(const char* what) { return Status::Fail(StatusCode::WriteFailed, what); }

Status WriteJxl(const gfx::Bitmap& bmp, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    // Rejecting zero and negative sizes here keeps the casts to size_t and uint32_t below from
    // turning them into huge values.
    if (width <= 0 || height <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (bmp.BitsPerPixel() <= 8 && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");
    // A palette's opacity (a transparent GIF's, a PNG's tRNS) becomes an alpha channel.
    const bool rgba = (bmp.BitsPerPixel() == 32 && hasAlpha) || HasPaletteOpacity(bmp);
    // A palette's exact colours cost little in the modular coder and are kept as they are.
    const bool lossless = bmp.BitsPerPixel() <= 8;
    const std::size_t channels = rgba ? 4 : 3;

    // Multiplied as size_t because int would overflow on a large image: 40000 x 20000 x 4 is
    // 3,200,000,000 bytes.
    const std::size_t size = std::size_t(width) * std::size_t(height) * channels;
    // The pixel buffer can be very large, so running out of memory is reported as a Status here
    // instead of thrown.
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint32_t[]> row(new (std::nothrow) std::uint32_t[std::size_t(width)]);
    if (!pixels || !row)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    std::uint8_t* p = pixels.get();
    for (int y = 0; y < height; ++y) {
        ReadRowBgraWithOpacity(bmp, y, row.get());
        for (int x = 0; x < width; ++x) {
            // The word 0xFF102030 goes out as 10 20 30, followed by FF only when there is an alpha
            // channel. p thus advances by exactly `channels` bytes a pixel and ends at `size`.
            const std::uint32_t v = row[std::size_t(x)];
            *p++ = std::uint8_t(v >> 16);
            *p++ = std::uint8_t(v >> 8);
            *p++ = std::uint8_t(v);
            if (rgba)
                *p++ = std::uint8_t(v >> 24);
        }
    }

    JxlEncoderPtr enc = JxlEncoderMake(nullptr);
    JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!enc || !runner)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    if (JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
        return Failed("cannot start the encoder");

    // The block may come back empty although metadata.exif was not, so the tests below look at
    // this result and not at the original.
    const std::vector<std::uint8_t> exif = ExifForSave(metadata.exif, width, height);
    // Boxes have to be enabled before any is added; without metadata the encoder is left free to
    // write no boxes.
    if ((!exif.empty() || !metadata.xmp.empty()) && JxlEncoderUseBoxes(enc.get()) != JXL_ENC_SUCCESS)
        return Failed("cannot start the encoder");

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(width);
    info.ysize = std::uint32_t(height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // The alpha depth and the extra channel count must agree with each other and with the channel
    // count in the pixel format below.
    info.alpha_bits = rgba ? 8 : 0;
    info.num_extra_channels = rgba ? 1 : 0;
    // Lossless needs the samples kept in their own colour space, not XYB.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS)
        return Failed("cannot set up the image");

    // A profile that libjxl refuses does not fail the save: colourSet stays false and the image is
    // described as sRGB instead. The frame needs one of the two set before it is added.
    bool colourSet = false;
    if (!metadata.icc.empty())
        colourSet = JxlEncoderSetICCProfile(enc.get(), metadata.icc.data(), metadata.icc.size()) == JXL_ENC_SUCCESS;
    if (!colourSet) {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc.get(), &srgb) != JXL_ENC_SUCCESS)
            return Failed("cannot set the colour space");
    }

    if (!exif.empty()) {
        // The box starts with the offset of the TIFF header within it.
        std::vector<std::uint8_t> box(4, 0);
        // The four zero bytes are that offset: the TIFF header follows them at once, as
        // ExifForSave returns the block without an "Exif" prefix.
        box.insert(box.end(), exif.begin(), exif.end());
        if (JxlEncoderAddBox(enc.get(), "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return Failed("cannot add the EXIF block");
    }
    if (!metadata.xmp.empty() &&
        JxlEncoderAddBox(enc.get(), "xml ", metadata.xmp.data(), metadata.xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        return Failed("cannot add the XMP packet");

    // The settings belong to the encoder and are released with it, so they are not freed here.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!settings)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    const JxlEncoderStatus quality = lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                                              : JxlEncoderSetFrameDistance(settings, kDistance);
    if (quality != JXL_ENC_SUCCESS)
        return Failed("cannot set the quality");

    // The last 0 asks for no row alignment, which matches the buffer filled above without padding
    // between rows.
    const JxlPixelFormat format{std::uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.get(), size) != JXL_ENC_SUCCESS)
        return Failed("cannot encode the image");
    // Tells the encoder that no more frames or boxes will come; without it the output could not be
    // brought to its end.
    JxlEncoderCloseInput(enc.get());

    std::vector<std::uint8_t> chunk(1 << 16);
    // Each pass offers the whole chunk afresh. A status that is neither error nor success means
    // more output is waiting, so the loop goes round again.
    for (;;) {
        std::uint8_t* next = chunk.data();
        std::size_t room = chunk.size();
        const JxlEncoderStatus s = JxlEncoderProcessOutput(enc.get(), &next, &room);
        if (s == JXL_ENC_ERROR)
            return Failed("cannot encode the image");
        // `room` now holds what was left unused: 65,000 left of 65,536 means 536 bytes to write.
        const std::size_t n = chunk.size() - room;
        if (n > 0 && !out.Write(chunk.data(), n))
            return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
        // Tested only after the write, because the call that reports success may also have
        // produced the final bytes.
        if (s == JXL_ENC_SUCCESS)
            return Status::Ok();
    }
}

} // namespace

Status EncodeJxl(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    // Every outcome passes through InFormat here, so WriteJxl can return from anywhere without
    // naming the format.
    return WriteJxl(bitmap, hasAlpha, metadata, out).InFormat("JPEG XL");
}

} // namespace codecs
