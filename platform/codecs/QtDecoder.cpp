#include "platform/codecs/Registry.h"

#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/FilePath.h"
#include "platform/codecs/RegularFile.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace codecs {

namespace {

// Qt refuses images above its own allocation limit (128 MiB by default); ours
// is the bitmap cap, with room for formats Qt holds at 8 bytes a pixel.
constexpr int kQtAllocationLimitMiB = int(gfx::kMaxBitmapPixels * 8 / (1024 * 1024));

// The reader's own error, when it has one, says more than the code we expected.
Status ReaderFailure(const QImageReader& reader, StatusCode expected, const char* fallback)
{
    StatusCode code = expected;
    switch (reader.error()) {
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
        code = StatusCode::ReadFailed;
        break;
    case QImageReader::UnsupportedFormatError:
        code = StatusCode::NotRecognised;
        break;
    case QImageReader::InvalidDataError:
        code = StatusCode::BadData;
        break;
    case QImageReader::UnknownError:
        break;
    }
    const QString text = reader.errorString();
    return Status::Fail(code, text.isEmpty() ? std::string(fallback) : text.toStdString());
}

// Qt's images become 32-bit bitmaps.
bool OverCap(const QSize& size)
{
    return gfx::CheckBitmapSize(size.width(), size.height(), 32) == gfx::BitmapRefusal::TooLarge;
}

// Once a plugin has taken the file on.
Status Read(QImageReader& reader, DecodedImage& out)
{
    const QSize announced = reader.size();
    if (announced.isValid() && OverCap(announced))
        return Status::Fail(StatusCode::TooLarge, "image is too large");

    // Qt's plugins decode in one call: a cancel is heard after it, and between the rows of the copy.
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return ReaderFailure(reader, StatusCode::BadData, "image cannot be decoded");
    if (DecodeCancelled())
        return Cancelled();
    if (OverCap(image.size()))
        return Status::Fail(StatusCode::TooLarge, "image is too large");

    const bool alpha = image.hasAlphaChannel();
    const QImage::Format held = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    image.convertTo(held);
    if (image.isNull() || image.format() != held)
        return Status::Fail(StatusCode::NoMemory, "out of memory");

    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(image.width(), image.height(), 32, bmp); !s)
        return s;
    if (Status s = DecodeStarted(*bmp); !s)
        return s;
    // Both formats store each pixel as the word 0xAARRGGBB: bytes B, G, R, A.
    const std::size_t rowBytes = std::size_t(image.width()) * 4;
    constexpr int kReportRows = 64;
    for (int y0 = 0; y0 < image.height(); y0 += kReportRows) {
        const int y1 = std::min(image.height(), y0 + kReportRows);
        for (int y = y0; y < y1; ++y)
            std::memcpy(bmp->Row(y), image.constScanLine(y), rowBytes);
        if (!DecodeRowsDone(y1, image.height()))
            return Cancelled();
    }

    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

} // namespace

Status DecodeWithQt(const std::string& path, DecodedImage& out)
{
    out = DecodedImage();
    if (QImageReader::allocationLimit() < kQtAllocationLimitMiB)
        QImageReader::setAllocationLimit(kQtAllocationLimitMiB);

    const QString name = DecodePath(path.c_str());
    // Qt's file classes cannot name bytes that are not UTF-8: such a file is read
    // through a descriptor, its extension still the hint a name would give.
    QFile file;
    QImageReader reader;
    if (HasEscapedBytes(name)) {
        const int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_CLOEXEC, nullptr);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            return Status::Fail(StatusCode::ReadFailed, "cannot open the file");
        }
        reader.setDevice(&file);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > name.lastIndexOf(QLatin1Char('/')))
            reader.setFormat(name.mid(dot + 1).toLower().toLatin1());
    } else {
        reader.setFileName(name);
    }
    // Until a plugin takes the file on, there is no format to name.
    if (!reader.canRead()) {
        // Qt's words for this ("Unsupported image format") read as if the format were known.
        if (reader.error() == QImageReader::UnsupportedFormatError)
            return Status::Fail(StatusCode::NotRecognised, "not an image this program can read");
        return ReaderFailure(reader, StatusCode::NotRecognised, "unsupported image format");
    }
    // Asked before the read, after which Qt's reader may no longer say.
    std::string format = reader.format().toUpper().toStdString();
    return Read(reader, out).InFormat(std::move(format));
}

} // namespace codecs
