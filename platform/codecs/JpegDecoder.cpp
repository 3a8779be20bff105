#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/JpegStatus.h"
#include "platform/codecs/JpegYcc.h"
#include "platform/codecs/MetadataReader.h"
#include "platform/pixels/Orientation.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace codecs {
namespace {

constexpr std::size_t kInputBufferSize = 64 * 1024;
// Whole-image coefficient buffers (progressive and multi-scan files) beyond
// this are refused instead of spilling to a backing store we do not have. At two bytes a
// coefficient it holds a colour image at the cap with halved chroma, or a grey one.
constexpr long kMaxLibraryMemory = long(gfx::kMaxBitmapBytes / 2);
// Real progressive files have about ten scans; thousands only burn time. Each scan walks
// every block of its components, so a file is allowed scans in proportion to the bits it
// holds per block of the image, between these bounds.
constexpr int kMinScans = 32;
constexpr int kMaxScans = 500;
constexpr int kScansPerBitPerBlock = 4;
constexpr int kRowsPerRead = 16;
// A band this tall gives each target row of a quarter turn runs of whole cache lines, written
// without reading them first; a very wide image takes fewer rows, to hold the band within
// kMaxBandBytes.
constexpr int kBandRows = 256;
constexpr std::size_t kMaxBandBytes = std::size_t(16) << 20;
// From about this size the colour conversion moves to other threads (YccBands); below it the
// threads would gain too little to be worth waking.
constexpr std::uint64_t kMinBandedPixels = std::uint64_t(1) << 20;

// Plain data only: a longjmp out of libjpeg runs no destructors.
struct JpegError {
    // Must stay the first member: the library hands back a pointer to pub, and the callbacks cast
    // it to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const char* ownReason;
    StatusCode ownCode;
    bool ranOut; // the source ended and the library was handed an end marker
    char message[JMSG_LENGTH_MAX];
};

// Our own refusal, taking precedence over whatever the library says.
void Refuse(JpegError& err, StatusCode code, const char* why)
{
    err.ownReason = why;
    err.ownCode = code;
}

// The library knows just pub, which must come first for the casts in the callbacks. InstallSource
// places this in libjpeg's own pool, so it is freed along with the decompressor.
struct JpegSource {
    jpeg_source_mgr pub;
    ByteSource* in;
    JOCTET* buffer;
    // Tells an empty source, which is an error, from one that ends part way, which is decoded as
    // far as it goes.
    bool sawData;
};

struct JpegProgress {
    jpeg_progress_mgr pub;
    int maxScans;
};

// The library requires that this does not return. The text is built before the jump, while cinfo
// still holds the error's parameters.
void OnJpegError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (err->ownReason)
        std::snprintf(err->message, sizeof err->message, "%s", err->ownReason);
    else
        (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Drops warnings and trace messages, which the library would otherwise print to stderr. A warning
// therefore does not stop the decoding.
void OnJpegMessage(j_common_ptr) {}

void OnJpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    const int limit = reinterpret_cast<JpegProgress*>(cinfo->progress)->maxScans;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > limit) {
        Refuse(*reinterpret_cast<JpegError*>(cinfo->err), StatusCode::TooLarge,
               "too many scans for the data the file holds");
        (*cinfo->err->error_exit)(cinfo);
    }
}

// Nothing to prepare or tidy: InstallSource leaves the buffer empty, so the library's first
// request for data goes to FillInput.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    // Replaces the whole buffer, which the library asks for when it has used up the old one. It
    // always supplies data or raises an error, so decoding is never suspended with FALSE.
    std::size_t n = src->in->Read(src->buffer, kInputBufferSize);
    if (n == 0) {
        // Remembered because a later library error is then reported as truncation and not as
        // damage.
        reinterpret_cast<JpegError*>(cinfo->err)->ranOut = true;
        if (!src->sawData)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A cut-off file ends as if complete; the library fills what is missing.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // Bytes FF D9, the end-of-image marker, are made up so that the library stops asking.
        // Without them a cut-off file would keep calling for data that does not exist.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->sawData = true;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    const std::size_t n = std::size_t(count);
    if (n <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
        return;
    }
    // The source already stands at the end of what was buffered, so just the remainder is skipped
    // there. To skip 1000 with 300 buffered, the 300 are dropped and the source moves on 700.
    const std::uint64_t beyond = n - src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    // A length that runs past the end is cut to what is left; the next FillInput then finds no
    // data and supplies the end marker.
    const std::uint64_t left = src->in->Size() - src->in->Tell();
    src->in->Seek(src->in->Tell() + (beyond < left ? beyond : left));
}

void InstallSource(j_decompress_ptr cinfo, ByteSource& in)
{
    // Permanent pool memory lasts until the decompressor is destroyed, so a longjmp leaks nothing.
    // The allocation can itself raise an error, so this must run after jpeg_create_decompress and
    // with a setjmp in force.
    auto* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
    src->in = &in;
    src->sawData = false;
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    cinfo->src = &src->pub;
}

struct JpegLayout {
    int width;
    int height;
    int heldBpp;
    int components;
    bool cmyk;
    bool invertedCmyk;
    bool multiScan;
};

bool ReadHeader(jpeg_decompress_struct& cinfo, JpegError& err, JpegProgress& progress, ByteSource& in,
                JpegLayout& l)
{
    if (setjmp(err.jump))
        return false;

    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    progress.pub.progress_monitor = OnJpegProgress;
    progress.maxScans = kMaxScans;
    cinfo.progress = &progress.pub;
    InstallSource(&cinfo, in);
    for (const int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM})
        jpeg_save_markers(&cinfo, marker, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    if (cinfo.image_width == 0 || cinfo.image_height == 0) {
        Refuse(err, StatusCode::BadHeader, "image has no pixels");
        return false;
    }
    // libjpeg has refused either past 65,500 by now.
    if (const auto refusal =
            gfx::CheckBitmapSize(int(cinfo.image_width), int(cinfo.image_height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None) {
        const BitmapFailure failure = FailureFor(refusal);
        Refuse(err, failure.code, failure.reason);
        return false;
    }
    l.cmyk = false;
    l.invertedCmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        l.heldBpp = 8;
        l.components = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_EXT_BGR;
        l.heldBpp = 24;
        l.components = 3;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        l.heldBpp = 32;
        l.components = 4;
        l.cmyk = true;
        // Adobe's applications write CMYK with every sample inverted.
        l.invertedCmyk = cinfo.saw_Adobe_marker;
        break;
    default:
        Refuse(err, StatusCode::Unsupported, "colour space is not supported");
        return false;
    }
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_components != l.components) {
        Refuse(err, StatusCode::Unsupported, "colour space is not supported");
        return false;
    }
    l.width = int(cinfo.output_width);
    l.height = int(cinfo.output_height);
    l.multiScan = jpeg_has_multiple_scans(&cinfo);

    // Every block of every component takes at least one bit in the scans that make the
    // image, so a file with fewer bits than blocks cannot hold all of it. A file in one scan
    // still shows the rows it has; one of several scans is gathered whole before any row
    // comes out, at the cost of the image's full coefficient buffer, and is refused.
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    // What is left past the header: unread, or read ahead into the library's buffer.
    const std::uint64_t bits = ((in.Size() > in.Tell() ? in.Size() - in.Tell() : 0) + cinfo.src->bytes_in_buffer) * 8;
    if (l.multiScan && bits < blocks) {
        Refuse(err, StatusCode::Truncated, "file holds far too little data for the image it declares");
        return false;
    }
    progress.maxScans = int(std::clamp<std::uint64_t>(kScansPerBitPerBlock * bits / std::max<std::uint64_t>(blocks, 1),
                                                      kMinScans, kMaxScans));
    return true;
}

// CMYK samples, read into the 32-bit row, become B, G, R, 0xFF in place.
void CmykToBgrx(std::uint8_t* p, int width, bool inverted)
{
    // The sums below want 255 to mean no ink. Inverted files are like that already; for the
    // others, XOR with 255 turns v into 255 - v.
    const int flip = inverted ? 0 : 255;
    for (int x = 0; x < width; ++x, p += 4) {
        // All four samples are read before the first is overwritten, as input and output share the
        // same bytes.
        const int c = p[0] ^ flip, m = p[1] ^ flip, y = p[2] ^ flip, k = p[3] ^ flip;
        // Each colour is dimmed by black, and 127 is added to round. With y = 200 and k = 128,
        // blue is (25600 + 127) / 255 = 100.
        p[0] = std::uint8_t((y * k + 127) / 255);
        p[1] = std::uint8_t((m * k + 127) / 255);
        p[2] = std::uint8_t((c * k + 127) / 255);
        p[3] = 0xFF;
    }
}

// Rows decoded ahead of being placed upright.
struct UprightBand {
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<std::uint8_t*[]> rows;
    int rowCount = 0;
    int orientation = 1;

    bool Allocate(const JpegLayout& l, int turn)
    {
        const std::size_t stride = gfx::Bitmap::StrideFor(l.width, l.heldBpp);
        rowCount = int(std::min<std::size_t>(kBandRows, std::max<std::size_t>(kRowsPerRead, kMaxBandBytes / stride)));
        // An image of 40 rows gets a band of 40, so no memory goes to rows that will not come.
        rowCount = std::min(rowCount, l.height);
        orientation = turn;
        // Allocated without exceptions; a null pointer makes this return false, which ReadJpeg
        // reports as out of memory.
        pixels.reset(new (std::nothrow) std::uint8_t[std::size_t(rowCount) * stride]);
        rows.reset(new (std::nothrow) std::uint8_t*[std::size_t(rowCount)]);
        if (!pixels || !rows)
            return false;
        for (int i = 0; i < rowCount; ++i)
            rows[i] = pixels.get() + std::size_t(i) * stride;
        return true;
    }
};

// Fresh pages cost the decode a third again on a virtual machine, so another thread faults them
// in a window or two ahead; never further, so that a file that runs out costs no more. Turned
// rows reach every page of the bitmap from the first band on, so there all of it is asked for
// at once.
class PagesAhead {
public:
    PagesAhead(const gfx::Bitmap& bmp, bool turned)
        : bmp_(bmp), window_(std::max(kRowsPerRead, int(kBytes / std::max<std::size_t>(bmp.Stride(), 1)))),
          prepared_(turned || bmp.ByteSize() < 2 * kBytes ? bmp.Height() : 0)
    {
        if (turned && bmp.ByteSize() >= 2 * kBytes)
            bmp.PrepareRows(0, bmp.Height());
    }
    // Rows from `first` on are about to be written.
    void Before(int first)
    {
        if (first + window_ >= prepared_ && prepared_ < bmp_.Height()) {
            bmp_.PrepareRows(prepared_, prepared_ + window_);
            prepared_ += window_;
        }
    }

private:
    static constexpr std::size_t kBytes = std::size_t(4) << 20;
    const gfx::Bitmap& bmp_;
    const int window_;
    int prepared_;
};

// With an orientation to apply, rows are decoded a band at a time and placed upright from
// there, so the turn costs no second pass over the whole image.
bool ReadPixels(jpeg_decompress_struct& cinfo, JpegError& err, const JpegLayout& l, UprightBand* band,
                gfx::Bitmap& bmp)
{
    if (setjmp(err.jump))
        return false;

    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != l.width || int(cinfo.output_height) != l.height
        || cinfo.output_components != l.components) {
        Refuse(err, StatusCode::BadData, "layout changed while decoding");
        return false;
    }
    JSAMPROW rows[kRowsPerRead];
    int bandFirst = 0, inBand = 0, ranOutAt = -1;
    PagesAhead pages(bmp, band != nullptr);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Turned rows land out of order: only the share done can be told.
        const bool going = band ? DecodeProgress(double(cinfo.output_scanline) / l.height)
                                : DecodeRowsDone(int(cinfo.output_scanline), l.height);
        if (!going) {
            Refuse(err, StatusCode::Cancelled, "the decode was stopped");
            return false;
        }
        const int first = int(cinfo.output_scanline);
        int count = l.height - first < kRowsPerRead ? l.height - first : kRowsPerRead;
        if (band) {
            count = std::min(count, band->rowCount - inBand);
            if (inBand == 0)
                bandFirst = first;
        }
        pages.Before(first);
        for (int i = 0; i < count; ++i)
            rows[i] = band ? band->rows[inBand + i] : bmp.Row(first + i);
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count));
        if (got == 0) {
            Refuse(err, StatusCode::BadData, "decoder stalled");
            return false;
        }
        if (l.cmyk) {
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgrx(rows[i], l.width, l.invertedCmyk);
        }
        // Once a single-scan file has run out, the library only makes up rows: past the two
        // rows of blocks it may still have been decoding, the rest of the bitmap stays as
        // made, untouched, which costs neither time nor memory.
        if (err.ranOut && ranOutAt < 0)
            ranOutAt = int(cinfo.output_scanline);
        const bool stop = ranOutAt >= 0 && !l.multiScan
            && int(cinfo.output_scanline) >= ranOutAt + 2 * cinfo.max_v_samp_factor * DCTSIZE;
        if (band) {
            inBand += int(got);
            if (inBand == band->rowCount || first + int(got) == l.height || stop) {
                gfx::PlaceUpright(band->rows.get(), bandFirst, inBand, l.width, l.height, band->orientation, bmp);
                inBand = 0;
            }
        }
        if (stop)
            break;
    }
    // The pixels are complete; whatever follows the last scan is not read.
    return true;
}

// The planes of a large YCbCr file whose chroma YccBands can widen and convert as the library
// would; false for every other file, which takes the library's own conversion.
bool BandedLayout(const jpeg_decompress_struct& cinfo, const JpegLayout& l, int orientation, YccLayout& y)
{
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3
        || std::uint64_t(l.width) * std::uint64_t(l.height) < kMinBandedPixels)
        return false;
    const jpeg_component_info* c = cinfo.comp_info;
    const int h = cinfo.max_h_samp_factor, v = cinfo.max_v_samp_factor;
    if (c[0].h_samp_factor != h || c[0].v_samp_factor != v || h > 2 || v > h)
        return false;
    for (int i = 1; i < 3; ++i)
        if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1)
            return false;
    y.width = l.width;
    y.height = l.height;
    y.hShift = h - 1;
    y.vShift = v - 1;
    // Whole MCUs: the library writes whole blocks of every component.
    y.lumaStride = int((c[0].width_in_blocks + JDIMENSION(h) - 1) / JDIMENSION(h) * JDIMENSION(h) * DCTSIZE);
    y.chromaStride = int(c[1].width_in_blocks * DCTSIZE);
    if (c[2].width_in_blocks != c[1].width_in_blocks)
        return false;
    y.chromaWidth = int(c[1].downsampled_width);
    y.chromaHeight = int(c[1].downsampled_height);
    y.mcuRows = v * DCTSIZE;
    y.orientation = orientation;
    return true;
}

// The library decodes to planes, and YccBands turns them into pixels on other threads.
bool ReadPlanes(jpeg_decompress_struct& cinfo, JpegError& err, const JpegLayout& l, YccBands& bands,
                gfx::Bitmap& bmp)
{
    if (setjmp(err.jump))
        return false;

    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    const int mcuRows = cinfo.max_v_samp_factor * DCTSIZE;
    if (int(cinfo.output_width) != l.width || int(cinfo.output_height) != l.height) {
        Refuse(err, StatusCode::BadData, "layout changed while decoding");
        return false;
    }
    const bool turned = gfx::TurnsUpright(bands.Orientation());
    PagesAhead pages(bmp, turned);
    // Rows kept; when a single-scan file runs out, the row of blocks being read and one more,
    // and one more still is read for the last kept row's chroma neighbour.
    int keep = l.height;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Turned rows land out of order: only the share done can be told.
        const int done = bands.RowsDone();
        if (!(turned ? DecodeProgress(double(done) / l.height) : DecodeRowsDone(done, l.height))) {
            Refuse(err, StatusCode::Cancelled, "the decode was stopped");
            return false;
        }
        pages.Before(int(cinfo.output_scanline));
        if (jpeg_read_raw_data(&cinfo, bands.NextPlanes(), JDIMENSION(mcuRows)) == 0) {
            Refuse(err, StatusCode::BadData, "decoder stalled");
            return false;
        }
        bands.PlanesRead();
        if (err.ranOut && !l.multiScan && keep == l.height)
            keep = std::min(l.height, int(cinfo.output_scanline) + mcuRows);
        if (int(cinfo.output_scanline) >= keep + mcuRows)
            break;
    }
    bands.Finish(keep);
    return true;
}

// stage: what a library error means where it struck, a damaged header or
// damaged scans, unless its number or the end of the data says more.
Status Failure(const JpegError& err, StatusCode stage)
{
    if (err.ownReason)
        return Status::Fail(err.ownCode, err.ownReason);
    const StatusCode code = JpegLibraryCode(err.pub.msg_code, err.ranOut ? StatusCode::Truncated : stage);
    return Status::Fail(code, err.message);
}

struct JpegGuard {
    jpeg_decompress_struct& cinfo;
    // Releases the library's pools, and with them the input buffer and the saved markers, on each
    // way out of ReadJpeg.
    ~JpegGuard() { jpeg_destroy_decompress(&cinfo); }
};

Status ReadJpeg(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();

    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegError err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegError;
    err.pub.output_message = OnJpegMessage;
    JpegProgress progress;
    std::memset(&progress, 0, sizeof progress);
    JpegGuard guard{cinfo};

    JpegLayout l{};
    if (!ReadHeader(cinfo, err, progress, in, l))
        return Failure(err, StatusCode::BadHeader);

    std::vector<MarkerSegment> segments;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        segments.push_back(MarkerSegment{m->marker, m->data, m->data_length});
    Metadata metadata;
    ReadJpegSegments(segments.data(), segments.size(), metadata);
    const int orientation = ExifOrientation(metadata.exif);
    const bool turn = gfx::TurnsUpright(orientation);
    const bool swap = gfx::SwapsSides(orientation);

    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(swap ? l.height : l.width, swap ? l.width : l.height, l.heldBpp, bmp); !s)
        return s;
    // Declared after the bitmap: its jobs write there until it is gone.
    YccBands bands;
    YccLayout planes;
    const bool banded = BandedLayout(cinfo, l, orientation, planes) && bands.Start(planes, *bmp);
    UprightBand band;
    if (turn && !banded && !band.Allocate(l, orientation))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    if (l.heldBpp == 8) {
        for (int i = 0; i < 256; ++i)
            bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    }
    if (Status s = DecodeStarted(*bmp, !turn); !s)
        return s;

    if (banded) {
        if (!ReadPlanes(cinfo, err, l, bands, *bmp))
            return Failure(err, StatusCode::BadData);
    } else if (!ReadPixels(cinfo, err, l, turn ? &band : nullptr, *bmp)) {
        return Failure(err, StatusCode::BadData);
    }
    // The last rows, which the loops report only as the next read begins. Too late to stop.
    if (turn)
        (void)DecodeProgress(1.0);
    else
        (void)DecodeRowsDone(l.height, l.height);

    metadata.orientationApplied = turn ? orientation : 1;
    out.bitmap = std::move(bmp);
    out.metadata = std::move(metadata);
    return Status::Ok();
}

} // namespace

bool IsJpegSignature(const std::uint8_t* head, std::size_t n)
{
    // The start-of-image marker FF D8 and the FF that opens the next marker.
    return n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

Status DecodeJpeg(ByteSource& in, DecodedImage& out)
{
    return ReadJpeg(in, out).InFormat("JPEG");
}

} // namespace codecs
