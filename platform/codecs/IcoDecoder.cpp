#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace codecs {
namespace {

// Icon files are small; past this the file is not an icon.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(64) << 20;
// More entries than any icon holds; a directory past this is read no further.
constexpr int kMaxEntries = 256;
// Rows copied between two reports to the decode's monitor.
constexpr int kReportRows = 16;

// Row y is copied; false when the decode is to stop.
bool RowsDone(int y, int height)
{
    const int rows = y + 1;
    return (rows % kReportRows != 0 && rows != height) || DecodeRowsDone(rows, height);
}

// The bytes are promoted to int, so the result is 0 to 65535 and never negative.
int Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// Each half is made unsigned before the shift, since a high half of 0x8000 or more would not fit
// in an int once shifted.
std::uint32_t Le32(const std::uint8_t* p) { return std::uint32_t(Le16(p)) | std::uint32_t(Le16(p + 2)) << 16; }

// What an entry's own header says of it; a cursor's directory holds its hot spot where an
// icon's states planes and depth, so the directory is not asked.
struct EntryKind {
    int depth = 0;                // bits per pixel; 0 when the header cannot be read
    std::vector<gfx::RGBQuad> palette; // of a bitmap entry at 8 bits or fewer
    bool pastCap = false;         // the header claims more pixels than a bitmap may hold
};

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool PastCap(std::int64_t width, std::int64_t height)
{
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;
    return std::uint64_t(width) * std::uint64_t(height) > gfx::kMaxBitmapPixels;
}

EntryKind KindOf(const QByteArray& file, int index)
{
    EntryKind kind;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
    const std::uint64_t size = std::uint64_t(file.size());
    const std::uint64_t record = 6 + std::uint64_t(index) * 16;
    if (record + 16 > size)
        return kind;
    const std::uint64_t at = Le32(bytes + record + 12);
    if (at + 40 > size)
        return kind;
    const std::uint8_t* e = bytes + at;
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(e, kPng, 8) == 0) {
        const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        kind.depth = e[25] <= 6 ? e[24] * channels[e[25]] : 0;
        kind.pastCap = PastCap(Be32(e + 16), Be32(e + 20));
        return kind;
    }
    if (Le32(e) < 40)
        return kind;
    // The height counts the mask's rows as well as the colours'.
    kind.pastCap = PastCap(std::int32_t(Le32(e + 4)), std::int32_t(Le32(e + 8)) / 2);
    kind.depth = Le16(e + 14);
    if (kind.depth >= 1 && kind.depth <= 8) {
        const std::uint32_t used = Le32(e + 32);
        const std::uint32_t n = used > 0 && used < (1u << kind.depth) ? used : 1u << kind.depth;
        const std::uint64_t table = at + Le32(e);
        if (table + std::uint64_t(n) * 4 <= size) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t* q = bytes + table + std::uint64_t(i) * 4;
                kind.palette.push_back(gfx::RGBQuad{q[0], q[1], q[2], 0});
            }
        }
    }
    return kind;
}

// Qt gives every entry with a mask an alpha channel, shown or not.
bool AllOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    // One known format lets each pixel be read as a QRgb word, whatever Qt decoded to.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

Status Indexed(const QImage& image, const EntryKind& kind, DecodedImage& out)
{
    QList<QRgb> table;
    for (const gfx::RGBQuad& q : kind.palette)
        table.append(qRgb(q.red, q.green, q.blue));
    // Every pixel is one of the table's colours, so the nearest is the very one.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
    if (indexed.format() != QImage::Format_Indexed8)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    const int bpp = kind.depth == 1 ? 1 : kind.depth <= 4 ? 4 : 8;
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(image.width(), image.height(), bpp, bmp); !s)
        return s;
    for (int i = 0; i < int(kind.palette.size()) && i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = kind.palette[std::size_t(i)];
    if (Status s = DecodeStarted(*bmp); !s)
        return s;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* src = indexed.constScanLine(y);
        std::uint8_t* dst = bmp->Row(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int v = src[x] < bmp->ColorCount() ? src[x] : 0;
            if (bpp == 8)
                dst[x] = std::uint8_t(v);
            else if (bpp == 4)
                dst[x >> 1] = std::uint8_t(dst[x >> 1] | v << ((x & 1) ? 0 : 4));
            else
                dst[x >> 3] = std::uint8_t(dst[x >> 3] | v << (7 - (x & 7)));
        }
        if (!RowsDone(y, indexed.height()))
            return Cancelled();
    }
    out.bitmap = std::move(bmp);
    out.hasAlpha = false;
    return Status::Ok();
}

Status FromImage(QImage image, const EntryKind& kind, DecodedImage& out)
{
    if (const auto refusal = gfx::CheckBitmapSize(image.width(), image.height(), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();
    const bool alpha = !AllOpaque(image);
    if (!alpha && kind.depth >= 1 && kind.depth <= 8 && !kind.palette.empty())
        return Indexed(image, kind, out);

    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.format() != (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(image.width(), image.height(), alpha ? 32 : 24, bmp); !s)
        return s;
    if (Status s = DecodeStarted(*bmp); !s)
        return s;
    // Each pixel is the word 0xAARRGGBB: bytes B, G, R, A.
    for (int y = 0; y < image.height(); ++y) {
        const uchar* src = image.constScanLine(y);
        std::uint8_t* dst = bmp->Row(y);
        if (alpha)
            std::memcpy(dst, src, std::size_t(image.width()) * 4);
        else
            for (int x = 0; x < image.width(); ++x, src += 4, dst += 3)
                std::memcpy(dst, src, 3);
        if (!RowsDone(y, image.height()))
            return Cancelled();
    }
    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

Status ReadIco(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    const std::uint64_t size = in.Size();
    if (size > kMaxFileBytes)
        return Status::Fail(StatusCode::TooLarge, "file is too large for an icon");
    if (size < 6)
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    QByteArray file(qsizetype(size), Qt::Uninitialized);
    if (!in.Seek(0) || !in.ReadExact(file.data(), std::size_t(size)))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    const auto* head = reinterpret_cast<const std::uint8_t*>(file.constData());
    if (!IsIcoSignature(head, std::size_t(size)))
        return Status::Fail(StatusCode::NotRecognised, "not an icon or cursor file");
    const int entries = Le16(head + 4);
    if (entries == 0)
        return Status::Fail(StatusCode::NoImage, "file holds no image");
    if (6 + std::uint64_t(entries) * 16 > size)
        return Status::Fail(StatusCode::Truncated, "directory is truncated");

    // Qt's reader knows both kinds of entry (bitmap and PNG); which is largest is ours to pick.
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    const int count = std::min(reader.imageCount(), kMaxEntries);
    QImage best;
    EntryKind bestKind;
    qint64 bestPixels = 0;
    int bestDepth = 0;
    bool pastCap = false;
    // Qt decodes an entry in one call; a cancel is heard between entries.
    for (int i = 0; i < count; ++i) {
        if (DecodeCancelled())
            return Cancelled();
        // An entry claiming more than the cap is not handed to Qt, which would allocate it first.
        EntryKind kind = KindOf(file, i);
        if (kind.pastCap) {
            pastCap = true;
            continue;
        }
        if (!reader.jumpToImage(i))
            break;
        QImage image;
        if (!reader.read(&image) || image.isNull())
            continue;
        const qint64 pixels = qint64(image.width()) * image.height();
        const int depth = kind.depth > 0 ? kind.depth : image.depth();
        if (pixels > bestPixels || (pixels == bestPixels && depth > bestDepth)) {
            best = std::move(image);
            bestKind = std::move(kind);
            bestPixels = pixels;
            bestDepth = depth;
        }
    }
    if (best.isNull())
        return pastCap ? FailureFor(gfx::BitmapRefusal::TooLarge).ToStatus()
                       : Status::Fail(StatusCode::BadData, "no entry can be decoded");
    Status s = FromImage(std::move(best), bestKind, out);
    if (!s)
        out = DecodedImage();
    return s;
}

} // namespace

bool IsIcoSignature(const std::uint8_t* head, std::size_t n)
{
    // A zero word, then type 1 for an icon or 2 for a cursor, then a count that must not be zero.
    // With so few fixed bytes, the count check helps to turn away other files.
    return n >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0
        && (head[4] != 0 || head[5] != 0);
}

Status DecodeIco(ByteSource& in, DecodedImage& out)
{
    // Finds the name to put in the status before ReadIco runs, so that failures carry it too. A
    // source that is too short or cannot be read is called ICO.
    const bool cursor = in.Size() >= 4 && [&] {
        std::uint8_t head[4] = {};
        const bool read = in.Seek(0) && in.ReadExact(head, 4) && head[2] == 2;
        in.Seek(0);
        return read;
    }();
    return ReadIco(in, out).InFormat(cursor ? "CUR" : "ICO");
}

} // namespace codecs
