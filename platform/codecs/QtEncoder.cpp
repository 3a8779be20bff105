#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QString>

#include <cstring>

namespace codecs {

namespace {

bool BlackAndWhite(const QList<QRgb>& table)
{
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    return table.size() == 2 && ((table[0] == black && table[1] == white) || (table[0] == white && table[1] == black));
}

// Qt's writers (TIFF among them) take a Mono image for black and white and
// drop its table, so only a black-and-white 1-bit image goes as Mono, whose
// rows are laid out as ours. Every other indexed image widens to Indexed8, Qt
// having no 4-bit format. Null when memory runs out.
QImage IndexedImage(const gfx::Bitmap& bmp)
{
    const int width = bmp.Width();
    QList<QRgb> table;
    for (int i = 0; i < bmp.ColorCount(); ++i) {
        const gfx::RGBQuad& c = bmp.ColorTable()[i];
        table.append(qRgb(c.red, c.green, c.blue));
    }
    const bool mono = BlackAndWhite(table);
    QImage image(width, bmp.Height(), mono ? QImage::Format_Mono : QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    image.setColorTable(table);
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        std::uint8_t* line = image.scanLine(y);
        switch (mono ? 0 : bmp.BitsPerPixel()) {
        case 0:
            std::memcpy(line, row, (std::size_t(width) + 7) / 8);
            break;
        case 1:
            for (int x = 0; x < width; ++x)
                line[x] = std::uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < width; ++x)
                line[x] = std::uint8_t((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
            break;
        default:
            std::memcpy(line, row, std::size_t(width));
            break;
        }
    }
    return image;
}

// ARGB32 and RGB32 hold each pixel as the word 0xAARRGGBB, as ReadRowBgra gives it.
QImage ColourImage(const gfx::Bitmap& bmp, bool alpha)
{
    const int width = bmp.Width();
    QImage image(width, bmp.Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < bmp.Height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        gfx::ReadRowBgra(bmp, y, 0, width, line);
        // RGB32 wants the top byte 0xFF, and a 32-bit row without the mark may hold anything there.
        if (!alpha)
            for (int x = 0; x < width; ++x)
                line[x] |= 0xFF000000u;
    }
    return image;
}

Status WriterFailure(const QImageWriter& writer)
{
    const StatusCode code = writer.error() == QImageWriter::DeviceError ? StatusCode::WriteFailed
                                                                         : StatusCode::Unsupported;
    const QString text = writer.errorString();
    return Status::Fail(code, text.isEmpty() ? std::string("image cannot be written") : text.toStdString());
}

Status WriteWithQt(const QByteArray& format, const gfx::Bitmap& bmp, bool hasAlpha, ByteSink& out)
{
    if (bmp.Width() <= 0 || bmp.Height() <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    const QImage image = bmp.BitsPerPixel() <= 8 ? IndexedImage(bmp)
                                                 : ColourImage(bmp, hasAlpha && bmp.BitsPerPixel() == 32);
    if (image.isNull())
        return Status::Fail(StatusCode::NoMemory, "out of memory");

    // Some plugins (TIFF among them) seek back to patch offsets, so they get a
    // buffer they can seek in, which then goes to the sink whole.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return WriterFailure(writer);
    buffer.close();
    if (!out.Write(bytes.constData(), std::size_t(bytes.size())))
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    return Status::Ok();
}

bool Declares(const std::vector<Encoder>& list, const QString& pattern)
{
    for (const Encoder& e : list)
        for (const QString& p : QString::fromStdString(e.extensions).split(QLatin1Char(';')))
            if (p.trimmed().compare(pattern, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

Status EncodeWithQt(const std::string& format, const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata&, ByteSink& out)
{
    const QByteArray name = QByteArray::fromStdString(format);
    return WriteWithQt(name, bitmap, hasAlpha, out).InFormat(name.toUpper().toStdString());
}

void AppendQtEncoders(std::vector<Encoder>& list)
{
    // Qt maps MIME types to its format names; an encoder's id needs the reverse.
    QHash<QByteArray, QByteArray> mimeOf;
    for (const QByteArray& mime : QImageWriter::supportedMimeTypes())
        for (const QByteArray& format : QImageWriter::imageFormatsForMimeType(mime))
            if (!mimeOf.contains(format))
                mimeOf.insert(format, mime);

    // Qt lists aliases (tif and tiff) as formats of their own, so each gets its own entry.
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format).toLower();
        if (Declares(list, pattern))
            continue;
        const std::string name = format.toStdString();
        list.push_back(Encoder{mimeOf.value(format, "image/x-" + format).toStdString(), pattern.toStdString(),
                               [name](const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata,
                                      ByteSink& out) {
                                   return EncodeWithQt(name, bitmap, hasAlpha, metadata, out);
                               }});
    }
}

} // namespace codecs
