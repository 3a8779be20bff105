/*
 * Decodes a JPEG XL file to an upright 8, 24 or 32-bit bitmap through libjxl. The source is read
 * whole first, then handed over in steps, and one loop answers whatever status the decoder
 * returns. Basic info creates the bitmap, the colour event fills the metadata, and the request for
 * an output buffer registers a callback that writes pixel spans straight into the bitmap. That
 * order matters: the callback's target must point at the bitmap before pixels are asked for. On
 * failure the caller gets an emptied image.
 */
#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/WholeInput.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace codecs {
namespace {

// libjxl is handed this much more of the file at a time, so that progress is told and a cancel
// heard between steps; large enough that each step holds groups for every thread.
constexpr std::size_t kStepBytes = std::size_t(256) << 10;

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

// Where libjxl's rows go; the callback runs on the runner's threads, one row span each.
struct RowTarget {
    // Borrowed: ReadJxl's handle owns the bitmap and keeps it until the loop has ended. Null until
    // the basic info has been read.
    gfx::Bitmap* bmp;
    int channels;
};

void StoreSpan(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels)
{
    auto* t = static_cast<RowTarget*>(opaque);
    gfx::Bitmap& bmp = *t->bmp;
    // Testing x first keeps the subtraction from wrapping. With a width of 100, a span at x 90 may
    // hold 10 pixels; one of 11 is dropped whole.
    if (y >= std::size_t(bmp.Height()) || x >= std::size_t(bmp.Width()) || count > std::size_t(bmp.Width()) - x)
        return;
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    std::uint8_t* row = bmp.Row(int(y));
    // One channel goes with the 8-bit bitmap, so a pixel is one byte and x is the byte offset.
    if (t->channels == 1) {
        std::copy(src, src + count, row + x);
        return;
    }
    StoreRgbRow(src, int(count), t->channels, row + x * std::size_t(bmp.BitsPerPixel() / 8), bmp.BitsPerPixel());
}

// The profile, when the file carries one; none for the colour spaces JPEG XL names itself.
void ReadIcc(const JxlDecoder* dec, Metadata& meta)
{
    JxlColorEncoding named;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &named) == JXL_DEC_SUCCESS)
        return;
    std::size_t size = 0;
    // A profile that is empty or over 16 MiB is skipped without failing the decode; the image then
    // simply carries none.
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) != JXL_DEC_SUCCESS
        || size == 0 || size > (std::size_t(1) << 24))
        return;
    // Fetched into a local buffer, so that a failed read leaves no half-filled profile in the
    // metadata.
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(), size)
        == JXL_DEC_SUCCESS)
        meta.icc = std::move(icc);
}

Status ReadJxl(ByteSource& in, DecodedImage& out)
{
    std::vector<std::uint8_t> bytes;
    if (Status s = ReadWholeSource(in, bytes); !s)
        return s;
    // Checked before a decoder is made, so that a foreign file is told apart from a damaged JPEG
    // XL one.
    const JxlSignature sig = JxlSignatureCheck(bytes.data(), bytes.size());
    if (sig == JXL_SIG_NOT_ENOUGH_BYTES)
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER)
        return Status::Fail(StatusCode::NotRecognised, "not a JPEG XL file");

    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    JxlDecoder* dec = decoder.get();
    std::unique_ptr<void, RunnerDeleter> runner;
    // One thread decodes on the caller's, without a runner.
    if (const int threads = LibraryDecodeThreads(); threads > 1) {
        runner.reset(JxlThreadParallelRunnerCreate(nullptr, std::size_t(threads)));
        if (!runner || JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
            return Status::Fail(StatusCode::NoMemory, "out of memory");
    }
    // Bitmaps hold straight alpha.
    JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE);
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE)
        != JXL_DEC_SUCCESS)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // The input is left open: libjxl then asks for more at the end of a cut file, where a
    // closed input would make it a damaged one.
    std::size_t given = std::min(bytes.size(), kStepBytes);
    if (JxlDecoderSetInput(dec, bytes.data(), given) != JXL_DEC_SUCCESS)
        return Status::Fail(StatusCode::NoMemory, "out of memory");

    // haveInfo splits libjxl's single error status in two: a bad header before the basic info is
    // accepted, bad image data after.
    JxlBasicInfo info{};
    bool haveInfo = false;
    gfx::BitmapHandle bmp;
    // Declared outside the loop because libjxl keeps its address from the callback's registration
    // on.
    RowTarget target{nullptr, 0};
    for (;;) {
        const JxlDecoderStatus st = JxlDecoderProcessInput(dec);
        if (st == JXL_DEC_ERROR)
            return Status::Fail(haveInfo ? StatusCode::BadData : StatusCode::BadHeader,
                                haveInfo ? "damaged image data" : "damaged header");
        if (st == JXL_DEC_NEED_MORE_INPUT) {
            // given counts bytes from the start of the file, so equality means that nothing is
            // left to hand over.
            if (given == bytes.size())
                return Status::Fail(StatusCode::Truncated, "file is truncated");
            // Rows come from the runner's threads in no set order: progress is the share read.
            if (bmp && !DecodeProgress(double(given) / double(bytes.size())))
                return Cancelled();
            // The old input must be released before new input is set. libjxl may leave a tail
            // unread, and that tail has to be given again: with 262144 given and 100 unread, the
            // next input starts at 262044.
            const std::size_t unread = JxlDecoderReleaseInput(dec);
            const std::size_t from = given - unread;
            // The last step takes what remains: a 600000-byte file is given up to 262144, then
            // 524288, then 600000.
            given = bytes.size() - given > kStepBytes ? given + kStepBytes : bytes.size();
            if (JxlDecoderSetInput(dec, bytes.data() + from, given - from) != JXL_DEC_SUCCESS)
                return Status::Fail(StatusCode::NoMemory, "out of memory");
            continue;
        }
        // A full image leaves the loop below, so success seen here means the stream ended without
        // one.
        if (st == JXL_DEC_SUCCESS)
            return Status::Fail(StatusCode::NoImage, "file holds no image");
        if (st == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return Status::Fail(StatusCode::BadHeader, "damaged header");
            // libjxl turns the image upright as its orientation field says.
            const bool swaps = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const std::uint32_t w = swaps ? info.ysize : info.xsize;
            const std::uint32_t h = swaps ? info.xsize : info.ysize;
            if (w > INT_MAX || h > INT_MAX)
                return Status::Fail(StatusCode::TooLarge, "image is too large");
            // Tested at the greatest depth, not the one chosen below, so this verdict depends on
            // the dimensions alone.
            if (const auto refusal = gfx::CheckBitmapSize(int(w), int(h), gfx::kMaxBitsPerPixel);
                refusal != gfx::BitmapRefusal::None)
                return FailureFor(refusal).ToStatus();
            haveInfo = true;
            const bool alpha = info.alpha_bits > 0;
            // Alpha decides first: grey with alpha is asked for as four channels and stored at 32
            // bits, and only grey without alpha stays at one channel and 8 bits.
            target.channels = alpha ? 4 : info.num_color_channels == 1 ? 1 : 3;
            if (Status s = NewBitmap(int(w), int(h), alpha ? 32 : target.channels == 1 ? 8 : 24, bmp); !s)
                return s;
            if (target.channels == 1)
                SetGreyRamp(*bmp);
            if (Status s = DecodeStarted(*bmp, false); !s)
                return s;
            target.bmp = bmp.get();
            out.hasAlpha = alpha;
        } else if (st == JXL_DEC_COLOR_ENCODING) {
            ReadIcc(dec, out.metadata);
        } else if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (!bmp)
                return Status::Fail(StatusCode::BadHeader, "damaged header");
            // libjxl converts deeper samples to 8 bits itself; byte order has no effect at that
            // size.
            const JxlPixelFormat format{std::uint32_t(target.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
            if (JxlDecoderSetImageOutCallback(dec, &format, StoreSpan, &target) != JXL_DEC_SUCCESS)
                return Status::Fail(StatusCode::Unsupported, "unsupported pixel layout");
        } else if (st == JXL_DEC_FULL_IMAGE) {
            // Of an animation, the first frame.
            break;
        }
    }
    if (!DecodeProgress(1))
        return Cancelled();
    // Handed over only here, while hasAlpha and the metadata were written along the way, which is
    // why DecodeJxl clears out after a failure.
    out.bitmap = std::move(bmp);
    return Status::Ok();
}

} // namespace

// A head too short to decide gives false, as a foreign one does.
bool IsJxlSignature(const std::uint8_t* head, std::size_t n)
{
    const JxlSignature sig = JxlSignatureCheck(head, n);
    return sig == JXL_SIG_CODESTREAM || sig == JXL_SIG_CONTAINER;
}

Status DecodeJxl(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    Status s = ReadJxl(in, out);
    if (!s)
        out = DecodedImage();
    return std::move(s).InFormat("JPEG XL");
}

} // namespace codecs
