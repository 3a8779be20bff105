/*
 * Converts between the program's bitmaps and QImage and carries the results to and from the system
 * clipboard. Going out, the bit depth picks one of three converters, and a null image or false
 * reports failure. Coming in, the size an encoded image announces is checked first, then Qt's
 * decoding limit is raised, and the decoded image goes through BitmapFromQImage, which checks the
 * size once more before it copies pixels. Failures on that way travel as a ClipboardImage holding
 * a result, the size and a text.
 */
#include "platform/framework/Clipboard.h"

#include "platform/graphics/Image.h"
#include "platform/pixels/RowReader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <cstring>

namespace fw {

namespace {

QClipboard* SystemClipboard()
{
    // The cast gives null when there is no application object or only a console one, so callers
    // must test the result.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QString SizeText(QSize size)
{
    return QStringLiteral("The image on the Clipboard is %1 \u00D7 %2 pixels.").arg(size.width()).arg(size.height());
}

// Meant for TooLarge and NoMemory only: any result other than TooLarge gets the text about memory.
ClipboardImage Refused(ClipboardImageResult result, QSize size)
{
    ClipboardImage out;
    out.result = result;
    out.size = size;
    if (result == ClipboardImageResult::TooLarge)
        out.reason = SizeText(size) + QLatin1Char(' ') + QString::fromStdString(gfx::BitmapCapText());
    else
        out.reason = SizeText(size) + QStringLiteral(" There is not enough memory for an image of that size.");
    return out;
}

ClipboardImage Refused(gfx::BitmapRefusal refusal, QSize size)
{
    // Whatever is not TooLarge becomes NoMemory, even None, so call this only after a bitmap could
    // not be created.
    return Refused(refusal == gfx::BitmapRefusal::TooLarge ? ClipboardImageResult::TooLarge
                                                           : ClipboardImageResult::NoMemory,
                   size);
}

QList<QRgb> TableOf(const gfx::Bitmap& bmp)
{
    QList<QRgb> table;
    for (int i = 0; i < bmp.ColorCount(); ++i) {
        const gfx::RGBQuad& c = bmp.ColorTable()[i];
        // qRgb sets the alpha to 255, so indexed images go out fully opaque whatever the fourth
        // byte of the entry holds.
        table.push_back(qRgb(c.red, c.green, c.blue));
    }
    return table;
}

QImage IndexedToQImage(const gfx::Bitmap& bmp)
{
    const int w = bmp.Width();
    // QImage has no 4-bit format, so those pixels are widened to a byte each; 1-bit and 8-bit rows
    // keep their layout.
    QImage out(w, bmp.Height(), bmp.BitsPerPixel() == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
    if (out.isNull())
        return out;
    out.setColorTable(TableOf(bmp));
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* src = bmp.Row(y);
        uchar* dst = out.scanLine(y);
        switch (bmp.BitsPerPixel()) {
        case 1:
            // Just the bytes that hold pixels are copied, since row padding may differ on the two
            // sides: 10 pixels take (10 + 7) / 8 = 2 bytes.
            std::memcpy(dst, src, std::size_t(w + 7) / 8);
            break;
        case 4:
            // Two pixels share a byte, the left one in the high half: 0x3A gives 3 for an even x
            // and 10 for the odd x after it.
            for (int x = 0; x < w; ++x)
                dst[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
            break;
        default:
            std::memcpy(dst, src, std::size_t(w));
            break;
        }
    }
    return out;
}

// 16-bit pixels go as they are drawn, widened by the row reader.
QImage WidenedToQImage(const gfx::Bitmap& bmp)
{
    QImage out(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    // The reader writes one 32-bit value a pixel straight into the scan line, which is why the
    // image must have a 4-byte format.
    for (int y = 0; y < bmp.Height(); ++y)
        gfx::ReadRowBgra(bmp, y, 0, bmp.Width(), reinterpret_cast<std::uint32_t*>(out.scanLine(y)));
    return out;
}

QImage DirectToQImage(const gfx::Bitmap& bmp, bool hasAlpha)
{
    const int w = bmp.Width();
    const bool rgb = bmp.BitsPerPixel() == 24;
    // BGR888 stores B, G, R like the bitmap; ARGB32 and RGB32 store B, G, R, A.
    QImage out(w, bmp.Height(), rgb ? QImage::Format_BGR888 : hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < bmp.Height(); ++y) {
        // Copied row by row without the padding; the count must match the format chosen above, 3
        // bytes a pixel for BGR888 and 4 for the others.
        std::memcpy(out.scanLine(y), bmp.Row(y), std::size_t(w) * (rgb ? 3 : 4));
        // Without the mark the fourth byte is no alpha, and RGB32 wants it opaque.
        if (!rgb && !hasAlpha) {
            // Sets the top byte and leaves the colour alone: 0x00102030 becomes 0xFF102030.
            auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                px[x] |= 0xFF000000u;
        }
    }
    return out;
}

// bpp must fit the format of src, 1 for the mono formats and 8 for Indexed8 and Grayscale8,
// because the rows are copied as they are. BitmapFromQImage chooses it that way.
ClipboardImage IndexedFromQImage(const QImage& src, int bpp)
{
    ClipboardImage out;
    out.size = src.size();
    // MonoLSB keeps the leftmost pixel in the lowest bit, while the bitmap has it in the highest,
    // as Format_Mono does. Without the conversion each group of eight pixels would come out
    // mirrored.
    const QImage image = src.format() == QImage::Format_MonoLSB ? src.convertToFormat(QImage::Format_Mono) : src;
    if (image.isNull())
        return Refused(ClipboardImageResult::NoMemory, out.size);
    gfx::BitmapRefusal refusal = gfx::BitmapRefusal::None;
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(image.width(), image.height(), bpp, &refusal);
    if (!bmp)
        return Refused(refusal, out.size);
    // A Grayscale8 image has no colour table, as its bytes are the levels themselves; entry i is
    // therefore made the grey (i, i, i).
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < bmp->ColorCount(); ++i) {
        // The image's table may be shorter than the bitmap's. With 16 colours in an 8-bit image,
        // the entries from 16 on become black instead of being read past the end.
        const QRgb c = grey ? qRgb(i, i, i) : i < table.size() ? table[i] : qRgb(0, 0, 0);
        bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c)), 0};
    }
    const std::size_t rowBytes = bpp == 1 ? std::size_t(image.width() + 7) / 8 : std::size_t(image.width());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bmp->Row(y), image.constScanLine(y), rowBytes);
    out.result = ClipboardImageResult::Done;
    out.bitmap = std::move(bmp);
    return out;
}

// Reads the pixels as QRgb, so the image must be in a 32-bit format. The first pixel with an alpha
// below 255 ends the search.
bool AllOpaque(const QImage& argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(px[x]) != 0xFF)
                return false;
    }
    return true;
}

ClipboardImage DirectFromQImage(const QImage& src)
{
    ClipboardImage out;
    out.size = src.size();
    // Brings every remaining format, 16-bit and premultiplied ones included, to plain 4-byte
    // pixels, so the loops below have one layout to deal with.
    const QImage image = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return Refused(ClipboardImageResult::NoMemory, out.size);
    // An alpha channel alone is not enough: if every pixel is opaque the bitmap becomes 24-bit and
    // carries no mark. RGB32 skips the scan.
    const bool alpha = image.format() == QImage::Format_ARGB32 && !AllOpaque(image);
    gfx::BitmapRefusal refusal = gfx::BitmapRefusal::None;
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(image.width(), image.height(), alpha ? 32 : 24, &refusal);
    if (!bmp)
        return Refused(refusal, out.size);
    for (int y = 0; y < image.height(); ++y) {
        if (alpha) {
            std::memcpy(bmp->Row(y), image.constScanLine(y), std::size_t(image.width()) * 4);
            continue;
        }
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* dst = bmp->Row(y);
        // Drops the fourth byte and writes blue first: 0xFF102030 is stored as 0x30, 0x20, 0x10.
        for (int x = 0; x < image.width(); ++x, dst += 3) {
            dst[0] = std::uint8_t(qBlue(px[x]));
            dst[1] = std::uint8_t(qGreen(px[x]));
            dst[2] = std::uint8_t(qRed(px[x]));
        }
    }
    out.result = ClipboardImageResult::Done;
    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return out;
}

// Another program's image arrives encoded, and its header tells the size before
// anything is decoded. Our own arrives as an image already.
QSize AnnouncedSize(const QMimeData& data)
{
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        // QBuffer keeps a pointer to this array, so it has to outlive both the buffer and the
        // reader.
        QByteArray bytes = data.data(format);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // A format the reader can't make out gives an invalid size, and the next one is tried; the
        // first valid size wins.
        if (const QSize size = reader.size(); size.isValid())
            return size;
    }
    // An invalid size means nothing was announced. GetClipboardImage then relies on the check made
    // after decoding.
    return QSize();
}

// Qt's own limit on decoding (far below ours) must not refuse an image the cap allows;
// formats Qt holds at 8 bytes a pixel need that much room.
void AllowDecodingUpToTheCap()
{
    // Eight bytes for each pixel of the cap, in the MiB Qt counts in; a cap of 2^27 pixels, for
    // example, would give 1024.
    constexpr int kMiB = int(gfx::kMaxBitmapPixels * 8 / (1024 * 1024));
    // The limit holds for the whole process, so a raise stays in force for later image reading
    // elsewhere; one that is already high enough is left alone.
    if (QImageReader::allocationLimit() < kMiB)
        QImageReader::setAllocationLimit(kMiB);
}

} // namespace

QImage BitmapToQImage(const gfx::Bitmap& bitmap, bool hasAlpha)
{
    switch (bitmap.BitsPerPixel()) {
    case 1:
    case 4:
    case 8:
        return IndexedToQImage(bitmap);
    case 16:
        return WidenedToQImage(bitmap);
    case 24:
    case 32:
        // The mark counts for 32-bit pixels only, so a 24-bit bitmap passed with hasAlpha set
        // still goes out without alpha.
        return DirectToQImage(bitmap, hasAlpha && bitmap.BitsPerPixel() == 32);
    default:
        return QImage();
    }
}

ClipboardImage BitmapFromQImage(const QImage& image)
{
    // A null image is reported as Nothing, the default result, and not as a refusal.
    if (image.isNull())
        return ClipboardImage();
    int bpp = 24;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        bpp = 1;
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        bpp = 8;
        break;
    default:
        // Any alpha channel counts as 32 bits here, though DirectFromQImage may settle on 24 once
        // it has looked at the pixels.
        bpp = image.hasAlphaChannel() ? 32 : 24;
        break;
    }
    // Done before any conversion, so an image past the cap is never copied. A shortage of memory
    // is left for the converters to report.
    if (gfx::CheckBitmapSize(image.width(), image.height(), bpp) == gfx::BitmapRefusal::TooLarge)
        return Refused(ClipboardImageResult::TooLarge, image.size());
    return bpp <= 8 ? IndexedFromQImage(image, bpp) : DirectFromQImage(image);
}

bool SetClipboardImage(const gfx::Bitmap& bitmap, bool hasAlpha)
{
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard)
        return false;
    // The converted image has its own pixels, so the bitmap may change or go away once this
    // returns.
    const QImage image = BitmapToQImage(bitmap, hasAlpha);
    if (image.isNull())
        return false;
    clipboard->setImage(image);
    return true;
}

bool SetClipboardImage(const gfx::Image& image)
{
    const gfx::Bitmap* bitmap = image.GetBitmap();
    return bitmap && SetClipboardImage(*bitmap, image.HasAlpha());
}

bool ClipboardHasImage()
{
    // Asks only what the clipboard offers and decodes nothing; GetClipboardImage can still refuse
    // the image after a true here.
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasImage();
}

ClipboardImage GetClipboardImage()
{
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasImage())
        return ClipboardImage();
    // The depth isn't known before decoding, so the size is tested at the greatest one.
    if (const QSize announced = AnnouncedSize(*data);
        announced.isValid() && gfx::CheckBitmapSize(announced.width(), announced.height(), gfx::kMaxBitsPerPixel) ==
                                   gfx::BitmapRefusal::TooLarge)
        return Refused(ClipboardImageResult::TooLarge, announced);
    AllowDecodingUpToTheCap();
    // Data that can't be decoded arrives as a null image and so ends as Nothing.
    return BitmapFromQImage(qvariant_cast<QImage>(data->imageData()));
}

} // namespace fw
