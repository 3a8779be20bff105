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

int Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// The depth an entry's directory record states, 0 when it states none (PNG entries).
int StatedDepth(const QByteArray& file, int index)
{
    const qsizetype at = 6 + qsizetype(index) * 16;
    if (at + 16 > file.size())
        return 0;
    return Le16(reinterpret_cast<const std::uint8_t*>(file.constData()) + at + 6);
}

Status FromImage(QImage image, DecodedImage& out)
{
    if (const auto refusal = gfx::CheckBitmapSize(image.width(), image.height(), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();
    const bool alpha = image.hasAlphaChannel();
    const int colours = image.colorCount();
    const bool indexed = !alpha && (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB
                                    || image.format() == QImage::Format_Indexed8)
        && colours > 0 && colours <= 256;
    if (indexed) {
        const int bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
        image.convertTo(QImage::Format_Indexed8);
        if (image.format() != QImage::Format_Indexed8)
            return Status::Fail(StatusCode::NoMemory, "out of memory");
        gfx::BitmapHandle bmp;
        if (Status s = NewBitmap(image.width(), image.height(), bpp, bmp); !s)
            return s;
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < int(table.size()) && i < bmp->ColorCount(); ++i)
            bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(qBlue(table[i])), std::uint8_t(qGreen(table[i])),
                                                std::uint8_t(qRed(table[i])), 0};
        for (int y = 0; y < image.height(); ++y) {
            const uchar* src = image.constScanLine(y);
            std::uint8_t* dst = bmp->Row(y);
            for (int x = 0; x < image.width(); ++x) {
                const int v = src[x] < bmp->ColorCount() ? src[x] : 0;
                if (bpp == 8)
                    dst[x] = std::uint8_t(v);
                else if (bpp == 4)
                    dst[x >> 1] = std::uint8_t(dst[x >> 1] | v << ((x & 1) ? 0 : 4));
                else
                    dst[x >> 3] = std::uint8_t(dst[x >> 3] | v << (7 - (x & 7)));
            }
        }
        out.bitmap = std::move(bmp);
        out.hasAlpha = false;
        return Status::Ok();
    }

    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.format() != (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(image.width(), image.height(), alpha ? 32 : 24, bmp); !s)
        return s;
    // Each pixel is the word 0xAARRGGBB: bytes B, G, R, A.
    for (int y = 0; y < image.height(); ++y) {
        const uchar* src = image.constScanLine(y);
        std::uint8_t* dst = bmp->Row(y);
        if (alpha) {
            std::memcpy(dst, src, std::size_t(image.width()) * 4);
            continue;
        }
        for (int x = 0; x < image.width(); ++x, src += 4, dst += 3)
            std::memcpy(dst, src, 3);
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
    qint64 bestPixels = 0;
    int bestDepth = 0;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        QImage image;
        if (!reader.read(&image) || image.isNull())
            continue;
        const qint64 pixels = qint64(image.width()) * image.height();
        const int stated = StatedDepth(file, i);
        const int depth = stated > 0 ? stated : image.depth();
        if (pixels > bestPixels || (pixels == bestPixels && depth > bestDepth)) {
            best = std::move(image);
            bestPixels = pixels;
            bestDepth = depth;
        }
    }
    if (best.isNull())
        return Status::Fail(StatusCode::BadData, "no entry can be decoded");
    Status s = FromImage(std::move(best), out);
    if (!s)
        out = DecodedImage();
    return s;
}

} // namespace

bool IsIcoSignature(const std::uint8_t* head, std::size_t n)
{
    return n >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0
        && (head[4] != 0 || head[5] != 0);
}

Status DecodeIco(ByteSource& in, DecodedImage& out)
{
    const bool cursor = in.Size() >= 4 && [&] {
        std::uint8_t head[4] = {};
        const bool read = in.Seek(0) && in.ReadExact(head, 4) && head[2] == 2;
        in.Seek(0);
        return read;
    }();
    return ReadIco(in, out).InFormat(cursor ? "CUR" : "ICO");
}

} // namespace codecs
