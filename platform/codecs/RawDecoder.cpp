#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/WholeInput.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace codecs {
namespace {

Status Failure(int code, StatusCode stage)
{
    switch (code) {
    case LIBRAW_FILE_UNSUPPORTED:
        return Status::Fail(StatusCode::NotRecognised, "not a camera raw file, or from a camera LibRaw does not know");
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_MEMPOOL_OVERFLOW: return Status::Fail(StatusCode::NoMemory, "out of memory");
    case LIBRAW_TOO_BIG: return Status::Fail(StatusCode::TooLarge, "image is too large");
    case LIBRAW_IO_ERROR: return Status::Fail(StatusCode::Truncated, "file is truncated");
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE: return Status::Fail(StatusCode::NoImage, "file holds no image");
    case LIBRAW_CANCELLED_BY_CALLBACK: return Cancelled();
    default:
        return Status::Fail(stage, std::string(stage == StatusCode::BadHeader ? "damaged header: "
                                                                             : "damaged image data: ")
                                       + libraw_strerror(code));
    }
}

// LibRaw's default prints to stderr; the status says the same.
void IgnoreDataError(void*, const char*, const int) {}

// Tells a cut raw file from a foreign one after a read error. The plain TIFF headers of both byte
// orders count here, though IsRawSignature leaves them out, because many raw formats begin as
// TIFF.
bool LooksRaw(const std::vector<std::uint8_t>& bytes)
{
    const std::uint8_t* b = bytes.data();
    const std::size_t n = bytes.size();
    return IsRawSignature(b, n)
        || (n >= 4 && b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0)
        || (n >= 4 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42);
}

// How far a development is at the start of a stage: loading the sensor data and interpolating
// it take most of the time, and LibRaw tells interpolation's progress a band of rows at a time.
double StageFraction(LibRaw_progress stage, int iteration, int expected)
{
    if (stage == LIBRAW_PROGRESS_LOAD_RAW)
        return iteration > 0 ? 0.3 : 0;
    if (stage == LIBRAW_PROGRESS_INTERPOLATE)
        return 0.4 + 0.45 * (expected > 0 ? std::clamp(double(iteration) / expected, 0.0, 1.0) : 0);
    return stage < LIBRAW_PROGRESS_INTERPOLATE ? 0.35 : 0.9;
}

// LibRaw's progress handler, on the decoding thread: non-zero stops the development.
int OnProgress(void* data, LibRaw_progress stage, int iteration, int expected)
{
    double& done = *static_cast<double*>(data);
    done = std::max(done, StageFraction(stage, iteration, expected));
    return DecodeProgress(done) ? 0 : 1;
}

// The file as LibRaw reads it. Its loaders check a cancel flag row by row but are told of
// progress only at their start and end, so every so many reads on the decoding thread look
// for a cancel and raise that flag.
class WatchedStream final : public LibRaw_buffer_datastream {
public:
    explicit WatchedStream(std::vector<std::uint8_t>& bytes) : LibRaw_buffer_datastream(bytes.data(), bytes.size()) {}
    void SetReader(LibRaw* raw) { raw_ = raw; }

    int read(void* ptr, size_t size, size_t count) override
    {
        Poll(4096);
        return LibRaw_buffer_datastream::read(ptr, size, count);
    }
    // Compressed data is read a byte at a time.
    int get_char() override
    {
        Poll(1);
        return LibRaw_buffer_datastream::get_char();
    }

private:
    void Poll(int weight)
    {
        // Per thread: some loaders read on several.
        static thread_local int left = 0;
        if ((left -= weight) > 0)
            return;
        left = 1 << 18;
        if (raw_ && DecodeCancelled())
            raw_->setCancelFlag();
    }

    LibRaw* raw_ = nullptr;
};

struct ProcessedDeleter {
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};

Status CheckSize(unsigned width, unsigned height)
{
    if (width == 0 || height == 0)
        return Status::Fail(StatusCode::BadHeader, "image has no pixels");
    // Must come before the casts below, which would turn a larger value negative.
    if (width > INT_MAX || height > INT_MAX)
        return Status::Fail(StatusCode::TooLarge, "image is too large");
    // Asks at the greatest depth, so a size that passes also fits the 8 or 24 bits chosen later.
    if (const auto refusal = gfx::CheckBitmapSize(int(width), int(height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();
    return Status::Ok();
}

Status Develop(LibRaw& raw, WatchedStream& stream, std::vector<std::uint8_t>& bytes, DecodedImage& out)
{
    libraw_output_params_t& params = raw.imgdata.params;
    // dcraw's defaults, but the white balance the camera chose, in sRGB, 8 bits a channel.
    params.use_camera_wb = 1;
    params.output_color = 1;
    params.output_bps = 8;

    raw.set_dataerror_handler(IgnoreDataError, nullptr);
    if (int r = stream.valid() ? raw.open_datastream(&stream) : LIBRAW_IO_ERROR; r != LIBRAW_SUCCESS) {
        // LibRaw reads on past the end of a short file it does not know; a cut one still starts
        // as a raw file does.
        if (r == LIBRAW_IO_ERROR && !LooksRaw(bytes))
            return Failure(LIBRAW_FILE_UNSUPPORTED, StatusCode::BadHeader);
        return Failure(r, StatusCode::BadHeader);
    }
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    // The sensor's full size and the developed one, both from the header, before anything is unpacked.
    if (Status s = CheckSize(sizes.raw_width, sizes.raw_height); !s)
        return s;
    if (Status s = CheckSize(sizes.width, sizes.height); !s)
        return s;
    // The developed size, turned and stretched as LibRaw will, so that the bitmap exists
    // before the development it reports on.
    int width = 0, height = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&width, &height, &colors, &bps);
    if (Status s = CheckSize(unsigned(std::max(width, 0)), unsigned(std::max(height, 0))); !s)
        return s;
    const bool grey = colors == 1;
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(width, height, grey ? 8 : 24, bmp); !s)
        return s;
    if (grey)
        SetGreyRamp(*bmp);
    if (Status s = DecodeStarted(*bmp, false); !s)
        return s;
    double done = 0;
    raw.set_progress_handler(OnProgress, &done);

    if (int r = raw.unpack(); r != LIBRAW_SUCCESS)
        return Failure(r, StatusCode::BadData);
    if (int r = raw.dcraw_process(); r != LIBRAW_SUCCESS)
        return Failure(r, StatusCode::BadData);
    int r = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, ProcessedDeleter> image(raw.dcraw_make_mem_image(&r));
    if (!image || r != LIBRAW_SUCCESS)
        return Failure(r == LIBRAW_SUCCESS ? LIBRAW_UNSUFFICIENT_MEMORY : r, StatusCode::BadData);
    const libraw_processed_image_t& img = *image;
    if (img.type != LIBRAW_IMAGE_BITMAP || img.bits != 8 || (img.colors != 3 && img.colors != 1))
        return Status::Fail(StatusCode::Unsupported, "unexpected developed layout");
    // A monochrome sensor develops to one channel, held as grey.
    if (img.width != unsigned(width) || img.height != unsigned(height) || (img.colors == 1) != grey)
        return Status::Fail(StatusCode::BadData, "unexpected developed layout");
    const std::size_t rowBytes = std::size_t(img.width) * img.colors;
    if (img.data_size < rowBytes * img.height)
        return Status::Fail(StatusCode::BadData, "unexpected developed layout");
    if (DecodeCancelled())
        return Cancelled();

    // The copy of a large image takes tens of milliseconds: it is told, and heard, in bands.
    constexpr int kReportRows = 256;
    const int rows = int(img.height);
    for (int y0 = 0; y0 < rows; y0 += kReportRows) {
        const int y1 = std::min(rows, y0 + kReportRows);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = img.data + std::size_t(y) * rowBytes;
            if (img.colors == 1)
                std::memcpy(bmp->Row(y), src, rowBytes);
            else
                StoreRgbRow(src, int(img.width), 3, bmp->Row(y), 24);
        }
        if (!DecodeProgress(done + (1 - done) * y1 / rows))
            return Cancelled();
    }
    out.bitmap = std::move(bmp);
    out.hasAlpha = false;
    return Status::Ok();
}

Status ReadRaw(ByteSource& in, DecodedImage& out)
{
    std::vector<std::uint8_t> bytes;
    if (Status s = ReadWholeSource(in, bytes); !s)
        return s;
    // LibRaw's state is large; it stays off the stack. Its exceptions stay inside it, but
    // an allocation failure of our own must not leave here as one.
    try {
        // LibRaw leaves a stream it did not open to its caller, who keeps it past the object.
        WatchedStream stream(bytes);
        std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
        if (!raw)
            return Status::Fail(StatusCode::NoMemory, "out of memory");
        stream.SetReader(raw.get());
        return Develop(*raw, stream, bytes, out);
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    } catch (...) {
        return Status::Fail(StatusCode::BadData, "damaged image data");
    }
}

bool Starts(const std::uint8_t* head, std::size_t n, const char* with, std::size_t length)
{
    return n >= length && std::memcmp(head, with, length) == 0;
}

} // namespace

// The lengths are passed explicitly because one signature ends in a zero byte, which a string
// length would miss.
bool IsRawSignature(const std::uint8_t* head, std::size_t n)
{
    return IsFtypBrand(head, n, "crx ") || Starts(head, n, "FUJIFILMCCD-RAW", 15)
        || Starts(head, n, "IIRO", 4) || Starts(head, n, "IIRS", 4) || Starts(head, n, "MMOR", 4)
        || Starts(head, n, "IIU\0", 4);
}

Status DecodeRaw(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    Status s = ReadRaw(in, out);
    if (!s)
        out = DecodedImage();
    // The format name is attached to success and failure alike.
    return std::move(s).InFormat("RAW");
}

} // namespace codecs
