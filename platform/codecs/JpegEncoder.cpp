#include "platform/codecs/JpegStatus.h"
#include "platform/codecs/MetadataWriter.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace codecs {
namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;

// A marker segment's length field counts itself: 65533 bytes of payload at most.
constexpr std::size_t kMaxMarkerData = 65533;
constexpr char kExifHeader[] = "Exif\0";  // with the literal's own NUL, "Exif\0\0"
constexpr char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL
// What Adobe's XMP rules give the packet in one APP1 segment; it is never split.
constexpr std::size_t kMaxXmpPacket = 65502;
// An APP2 ICC_PROFILE chunk carries 14 bytes of header; at most 255 chunks.
constexpr std::size_t kMaxIccChunk = kMaxMarkerData - 14;
constexpr std::size_t kMaxIccChunks = 255;
// IPTC records travel in Photoshop's APP13 as image resource 0x0404, with an empty name.
constexpr char kPhotoshopHeader[] = "Photoshop 3.0";  // with its NUL
constexpr std::uint8_t kIptcResource[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};

// The segments written after the JFIF header (the APP1s in order, then the profile,
// the comment and the IPTC records), prepared before the library's setjmp frame so
// that no C++ object lives there.
struct Marker {
    int code;
    const JOCTET* data;
    unsigned size;
};

struct Markers {
    std::vector<std::uint8_t> exif;  // "Exif\0\0" and the edited block
    std::vector<std::uint8_t> xmp;   // the namespace header and the packet
    std::vector<std::uint8_t> iptc;  // the Photoshop header and one resource
    std::vector<Marker> list;
    const std::vector<std::uint8_t>* icc = nullptr;  // chunked by the library
};

void Add(Markers& m, int code, const std::vector<std::uint8_t>& bytes)
{
    m.list.push_back(Marker{code, bytes.data(), unsigned(bytes.size())});
}

// A PNG's Comment chunk stands in for the COM segment it would have been.
const std::string& CommentOf(const Metadata& metadata)
{
    if (metadata.comment.empty())
        for (const TextEntry& entry : metadata.text)
            if (entry.keyword == "Comment")
                return entry.text;
    return metadata.comment;
}

// A profile describes one colour space (bytes 16 to 19 of its header); a grey file
// with a colour profile, or the reverse, would be drawn wrong by whoever honours it.
bool ProfileFits(const std::vector<std::uint8_t>& icc, bool grey)
{
    if (icc.size() < 20)
        return false;
    const bool greyProfile = std::memcmp(icc.data() + 16, "GRAY", 4) == 0;
    return greyProfile == grey;
}

// Each part is dropped alone when the format has no room for it.
void PrepareMarkers(Markers& m, const gfx::Bitmap& bmp, bool grey, const Metadata& metadata)
{
    const std::vector<std::uint8_t> exif = ExifForSave(metadata.exif, bmp.Width(), bmp.Height());
    if (!exif.empty() && sizeof kExifHeader + exif.size() <= kMaxMarkerData) {
        m.exif.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
        m.exif.insert(m.exif.end(), exif.begin(), exif.end());
        Add(m, JPEG_APP0 + 1, m.exif);
    }
    if (!metadata.xmp.empty() && metadata.xmp.size() <= kMaxXmpPacket) {
        m.xmp.assign(kXmpHeader, kXmpHeader + sizeof kXmpHeader);
        m.xmp.insert(m.xmp.end(), metadata.xmp.begin(), metadata.xmp.end());
        Add(m, JPEG_APP0 + 1, m.xmp);
    }
    const std::size_t iptcSize = metadata.iptc.size() + (metadata.iptc.size() & 1);  // resources pad to even
    if (!metadata.iptc.empty() && sizeof kPhotoshopHeader + sizeof kIptcResource + 4 + iptcSize <= kMaxMarkerData) {
        m.iptc.assign(kPhotoshopHeader, kPhotoshopHeader + sizeof kPhotoshopHeader);
        m.iptc.insert(m.iptc.end(), std::begin(kIptcResource), std::end(kIptcResource));
        const auto n = std::uint32_t(metadata.iptc.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            m.iptc.push_back(std::uint8_t(n >> shift));
        m.iptc.insert(m.iptc.end(), metadata.iptc.begin(), metadata.iptc.end());
        m.iptc.resize(m.iptc.size() + (iptcSize - metadata.iptc.size()), 0);
    }
    if (ProfileFits(metadata.icc, grey) && metadata.icc.size() <= kMaxIccChunk * kMaxIccChunks)
        m.icc = &metadata.icc;
}

// Plain data only: a longjmp out of libjpeg runs no destructors.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool refused; // the sink took no more bytes
    char message[JMSG_LENGTH_MAX];
};

struct JpegDestination {
    jpeg_destination_mgr pub;
    ByteSink* sink;
    JOCTET* buffer;
};

void OnJpegError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

JpegDestination& DestinationOf(j_compress_ptr cinfo)
{
    return *reinterpret_cast<JpegDestination*>(cinfo->dest);
}

void StartBuffer(JpegDestination& dest)
{
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kOutputBufferSize;
}

void Flush(j_compress_ptr cinfo, std::size_t n)
{
    JpegDestination& dest = DestinationOf(cinfo);
    if (n > 0 && !dest.sink->Write(dest.buffer, n)) {
        reinterpret_cast<JpegError*>(cinfo->err)->refused = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

void InitDestination(j_compress_ptr cinfo)
{
    StartBuffer(DestinationOf(cinfo));
}

// The library calls this with the whole buffer full, whatever free_in_buffer says.
boolean EmptyOutput(j_compress_ptr cinfo)
{
    Flush(cinfo, kOutputBufferSize);
    StartBuffer(DestinationOf(cinfo));
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    Flush(cinfo, kOutputBufferSize - DestinationOf(cinfo).pub.free_in_buffer);
}

void InstallDestination(j_compress_ptr cinfo, ByteSink& sink)
{
    auto* dest = static_cast<JpegDestination*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegDestination)));
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kOutputBufferSize));
    dest->sink = &sink;
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutput;
    dest->pub.term_destination = TermDestination;
    cinfo->dest = &dest->pub;
}

// How the bitmap's rows reach the library.
enum class Feed {
    Bgr,    // 24-bit rows as they are
    Bgrx,   // 32-bit rows as they are, the fourth byte ignored
    Colour, // indexed or 16-bit rows widened to 32-bit words first
    Grey,   // indexed rows whose whole table is grey, one byte a pixel
};

bool GreyTable(const gfx::Bitmap& bmp)
{
    const gfx::RGBQuad* table = bmp.ColorTable();
    for (int i = 0; i < bmp.ColorCount(); ++i)
        if (table[i].red != table[i].green || table[i].green != table[i].blue)
            return false;
    return true;
}

Feed FeedFor(const gfx::Bitmap& bmp)
{
    switch (bmp.BitsPerPixel()) {
    case 24:
        return Feed::Bgr;
    case 32:
        return Feed::Bgrx;
    case 16:
        return Feed::Colour;
    default:
        return GreyTable(bmp) ? Feed::Grey : Feed::Colour;
    }
}

// Words from ReadRowBgra are 0xAARRGGBB, which in memory is B, G, R, A on a
// little-endian machine and A, R, G, B on a big-endian one.
constexpr J_COLOR_SPACE kWordSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// words and grey: one row's room each, for the feeds that convert. No C++
// object lives in this frame, so the library's longjmp skips no destructor.
bool Compress(jpeg_compress_struct& cinfo, JpegError& err, const gfx::Bitmap& bmp, Feed feed, ByteSink& sink,
              std::uint32_t* words, std::uint8_t* grey, const Markers& markers, const std::string& comment)
{
    if (setjmp(err.jump))
        return false;

    jpeg_create_compress(&cinfo);
    InstallDestination(&cinfo, sink);
    cinfo.image_width = JDIMENSION(bmp.Width());
    cinfo.image_height = JDIMENSION(bmp.Height());
    switch (feed) {
    case Feed::Bgr:
        cinfo.in_color_space = JCS_EXT_BGR;
        cinfo.input_components = 3;
        break;
    case Feed::Bgrx:
        cinfo.in_color_space = JCS_EXT_BGRX;
        cinfo.input_components = 4;
        break;
    case Feed::Colour:
        cinfo.in_color_space = kWordSpace;
        cinfo.input_components = 4;
        break;
    case Feed::Grey:
        cinfo.in_color_space = JCS_GRAYSCALE;
        cinfo.input_components = 1;
        break;
    }
    // After the input space, which chooses the file's colour space.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (const Marker& marker : markers.list)
        jpeg_write_marker(&cinfo, marker.code, marker.data, marker.size);
    if (markers.icc)
        jpeg_write_icc_profile(&cinfo, markers.icc->data(), unsigned(markers.icc->size()));
    if (!comment.empty() && comment.size() <= kMaxMarkerData)
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()), unsigned(comment.size()));
    if (!markers.iptc.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 13, markers.iptc.data(), unsigned(markers.iptc.size()));

    const int width = bmp.Width();
    for (int y = 0; y < bmp.Height(); ++y) {
        JSAMPROW row = nullptr;
        if (feed == Feed::Bgr || feed == Feed::Bgrx) {
            // The library only reads its input rows.
            row = const_cast<JSAMPROW>(bmp.Row(y));
        } else {
            gfx::ReadRowBgra(bmp, y, 0, width, words);
            row = reinterpret_cast<JSAMPROW>(words);
            if (feed == Feed::Grey) {
                for (int x = 0; x < width; ++x)
                    grey[x] = std::uint8_t(words[x]);
                row = grey;
            }
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

Status Failure(const JpegError& err)
{
    if (err.refused)
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    const StatusCode code = JpegLibraryCode(err.pub.msg_code, StatusCode::Unsupported);
    return Status::Fail(code, err.message);
}

struct JpegGuard {
    jpeg_compress_struct& cinfo;
    ~JpegGuard() { jpeg_destroy_compress(&cinfo); }
};

Status WriteJpeg(const gfx::Bitmap& bmp, const Metadata& metadata, ByteSink& out)
{
    if (bmp.Width() <= 0 || bmp.Height() <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");

    const Feed feed = FeedFor(bmp);
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> grey;
    Markers markers;
    try {
        PrepareMarkers(markers, bmp, feed == Feed::Grey, metadata);
        if (feed == Feed::Colour || feed == Feed::Grey)
            words.resize(std::size_t(bmp.Width()));
        if (feed == Feed::Grey)
            grey.resize(std::size_t(bmp.Width()));
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    }

    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegError err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegError;
    err.pub.output_message = OnJpegMessage;
    JpegGuard guard{cinfo};

    if (!Compress(cinfo, err, bmp, feed, out, words.data(), grey.data(), markers, CommentOf(metadata)))
        return Failure(err);
    return Status::Ok();
}

} // namespace

// Alpha is dropped: JPEG has no place for it.
Status EncodeJpeg(const gfx::Bitmap& bitmap, bool, const Metadata& metadata, ByteSink& out)
{
    return WriteJpeg(bitmap, metadata, out).InFormat("JPEG");
}

} // namespace codecs
