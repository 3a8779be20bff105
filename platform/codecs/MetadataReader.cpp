/*
 * Gathers the metadata held in JPEG marker segments and uses the EXIF orientation to turn a
 * decoded bitmap upright. ReadJpegSegments sorts segments by marker and prefix, leaving split ICC
 * profiles to IccChunks and the search for IPTC to Exiv2. ExifOrientation reads one tag, and
 * TurnUpright acts on it and records what was applied. Calls into Exiv2 are made under the one
 * mutex from Exiv2Lock, whose first use also installs the log handler that ExifOrientation relies
 * on to notice damage.
 */
#include "platform/codecs/MetadataReader.h"

#include "platform/pixels/Orientation.h"

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/jpgimage.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace codecs {
namespace {

// The literal adds a NUL of its own, so sizeof would give 7; the length 6 is therefore passed by
// hand. For the other prefixes sizeof is right, since their terminating NUL is part of the
// signature.
constexpr char kExifPrefix[] = "Exif\0\0";              // 6 bytes
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/"; // then a NUL
constexpr char kIccPrefix[] = "ICC_PROFILE";               // then a NUL
constexpr char kPhotoshopPrefix[] = "Photoshop 3.0";       // then a NUL

bool StartsWith(const std::uint8_t* data, std::size_t size, const char* prefix, std::size_t n)
{
    // The size is tested first, so a segment shorter than the prefix is never read past its end.
    return size >= n && std::memcmp(data, prefix, n) == 0;
}

// Set by Exiv2's log when what it read of the first IFD, where Orientation lives, was
// damaged: out of bounds, too many entries, or a chain leading back to it. Exiv2 reads on
// past such damage, but an orientation from a block like that is not to be trusted.
thread_local bool firstIfdDamaged = false;

void OnExiv2Log(int level, const char* message)
{
    // The match rests on the wording of Exiv2's own messages; should that change, the damage would
    // go unnoticed here.
    if (level >= Exiv2::LogMsg::error && message
        && (std::strstr(message, "Directory Image") || std::strstr(message, "read Image directory")))
        firstIfdDamaged = true;
}

} // namespace

// By default Exiv2 writes its warnings about damaged blocks to stderr; its log is only
// listened to instead.
std::mutex& Exiv2Lock()
{
    static std::mutex lock;
    static std::once_flag quiet;
    // The handler is global to Exiv2, so it is set once, before any caller can hold the lock.
    std::call_once(quiet, [] { Exiv2::LogMsg::setHandler(OnExiv2Log); });
    return lock;
}

int ExifOrientation(const std::vector<std::uint8_t>& exif)
{
    // The smallest TIFF header with an IFD offset.
    if (exif.size() < 8 || exif.size() > 0xFFFFFFFFu)
        return 1;
    try {
        const std::lock_guard<std::mutex> hold(Exiv2Lock());
        Exiv2::ExifData data;
        // The flag outlives a call, and a decode made elsewhere on this thread, as in ExifForSave,
        // can leave it set. It is cleared right before the decode so that it speaks for this block
        // alone.
        firstIfdDamaged = false;
        Exiv2::ExifParser::decode(data, exif.data(), std::uint32_t(exif.size()));
        if (firstIfdDamaged)
            return 1;
        const auto it = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == data.end() || it->count() < 1)
            return 1;
        // Orientation is a SHORT by the standard; LONG is accepted too, while other types count as
        // no orientation.
        if (it->typeId() != Exiv2::unsignedShort && it->typeId() != Exiv2::unsignedLong)
            return 1;
        const long value = it->toLong(0);
        // Clamped before narrowing to int, so an oversized value such as 4294967295 cannot wrap
        // round into a valid orientation.
        return gfx::TurnsUpright(int(std::clamp(value, 0L, 9L))) ? int(value) : 1;
    } catch (...) {
        return 1;
    }
}

void IccChunks::Add(const std::uint8_t* payload, std::size_t size)
{
    // The prefix with its NUL takes 12 bytes, so the sequence number is payload[12], the count
    // payload[13], and the profile's share starts at 14.
    constexpr std::size_t kHead = sizeof kIccPrefix + 2;
    if (size < kHead) {
        // One short segment spoils the whole profile for good, as Assemble returns nothing once
        // this is set.
        broken_ = true;
        return;
    }
    chunks_.push_back(Chunk{payload[sizeof kIccPrefix], payload[sizeof kIccPrefix + 1],
                            std::vector<std::uint8_t>(payload + kHead, payload + size)});
}

std::vector<std::uint8_t> IccChunks::Assemble() const
{
    if (broken_ || chunks_.empty())
        return {};
    const int count = chunks_.front().count;
    if (count < 1 || std::size_t(count) != chunks_.size())
        return {};
    // As many chunks as slots, each in range and none repeated, leaves no slot null, so the
    // joining loop needs no check. Chunks numbered 2, 1, 3 of 3 land in slots 1, 0, 2.
    std::vector<const Chunk*> inOrder(std::size_t(count), nullptr);
    for (const Chunk& c : chunks_) {
        if (c.count != count || c.sequence < 1 || c.sequence > count || inOrder[std::size_t(c.sequence - 1)])
            return {};
        inOrder[std::size_t(c.sequence - 1)] = &c;
    }
    std::vector<std::uint8_t> profile;
    for (const Chunk* c : inOrder)
        profile.insert(profile.end(), c->bytes.begin(), c->bytes.end());
    return profile;
}

void ReadJpegSegments(const MarkerSegment* segments, std::size_t count, Metadata& out)
{
    IccChunks icc;
    std::vector<std::uint8_t> photoshop;
    bool haveComment = false;
    for (std::size_t i = 0; i < count; ++i) {
        const MarkerSegment& s = segments[i];
        // A segment that claims bytes but has no data pointer is passed over.
        if (!s.data && s.size)
            continue;
        switch (s.marker) {
        case 0xE1:
            // The first of each kind counts, as other readers take it.
            if (out.exif.empty() && StartsWith(s.data, s.size, kExifPrefix, 6))
                out.exif.assign(s.data + 6, s.data + s.size);
            else if (out.xmp.empty() && StartsWith(s.data, s.size, kXmpPrefix, sizeof kXmpPrefix))
                out.xmp.assign(s.data + sizeof kXmpPrefix, s.data + s.size);
            break;
        case 0xE2:
            if (StartsWith(s.data, s.size, kIccPrefix, sizeof kIccPrefix))
                icc.Add(s.data, s.size);
            break;
        case 0xED:
            // Photoshop's resources may run on from one segment into the next.
            if (StartsWith(s.data, s.size, kPhotoshopPrefix, sizeof kPhotoshopPrefix))
                photoshop.insert(photoshop.end(), s.data + sizeof kPhotoshopPrefix, s.data + s.size);
            break;
        case 0xFE:
            // A flag and not a test for an empty comment, since an empty first comment still
            // counts as the first.
            if (!haveComment)
                out.comment.assign(reinterpret_cast<const char*>(s.data), s.size);
            haveComment = true;
            break;
        default:
            break;
        }
    }
    // Assembled only after the loop, because the chunks may come in any order and completeness
    // shows only at the end.
    out.icc = icc.Assemble();
    // The upper limit keeps the size within a 32-bit long, the type that locateIptcIrb is given.
    if (!photoshop.empty() && photoshop.size() < 0x7FFFFFFF) {
        try {
            const Exiv2::byte* record = nullptr;
            std::uint32_t sizeHdr = 0, sizeData = 0;
            const std::lock_guard<std::mutex> hold(Exiv2Lock());
            // What Exiv2 reports is checked against the buffer before copying: the header and data
            // sizes, counted from the record's start, must end within it.
            if (Exiv2::Photoshop::locateIptcIrb(photoshop.data(), long(photoshop.size()), &record, &sizeHdr,
                                                &sizeData) == 0
                && record && record >= photoshop.data()
                && std::size_t(record - photoshop.data()) + sizeHdr + std::size_t(sizeData) <= photoshop.size())
                out.iptc.assign(record + sizeHdr, record + sizeHdr + sizeData);
        } catch (...) {
            // A throw costs the IPTC alone; the other metadata collected above stays.
            out.iptc.clear();
        }
    }
}

Status TurnUpright(DecodedImage& image)
{
    // The EXIF block keeps its old Orientation tag after the turn, so a second call would turn the
    // image again. ExifForSave resets the tag when saving.
    return TurnUpright(image, ExifOrientation(image.metadata.exif));
}

Status TurnUpright(DecodedImage& image, int orientation)
{
    // Reset first, so that the early return, which is a success, does not leave an older value
    // behind.
    image.metadata.orientationApplied = 1;
    if (!image.bitmap || !gfx::TurnsUpright(orientation))
        return Status::Ok();
    gfx::BitmapRefusal refusal = gfx::BitmapRefusal::None;
    gfx::BitmapHandle upright = gfx::Upright(*image.bitmap, orientation, &refusal);
    if (!upright) {
        image = DecodedImage();
        // A failure without a stated reason is reported as lack of memory.
        return FailureFor(refusal == gfx::BitmapRefusal::None ? gfx::BitmapRefusal::NoMemory : refusal).ToStatus();
    }
    image.bitmap = std::move(upright);
    image.metadata.orientationApplied = orientation;
    return Status::Ok();
}

} // namespace codecs
