#pragma once

// Files carrying metadata, made in the test from Qt's own JPEG and PNG writers with the
// blocks put in by hand, so that no reader of ours helps build what it is tested on.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

namespace test {

// A big-endian TIFF block whose first IFD holds one Orientation entry of `type` (3 SHORT).
inline QByteArray ExifWithOrientation(int value, int type = 3, int count = 1)
{
    QByteArray b("MM\0*\0\0\0\x08", 8);
    auto u16 = [&](int v) { b.append(char(v >> 8)).append(char(v & 0xFF)); };
    auto u32 = [&](quint32 v) { u16(int(v >> 16)); u16(int(v & 0xFFFF)); };
    u16(1);
    u16(0x0112);
    u16(type);
    u32(quint32(count));
    u16(value);
    u16(0);
    u32(0);
    return b;
}

inline QByteArray Encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A marker segment, put after SOI and the JFIF APP0 that Qt writes first.
inline QByteArray WithJpegSegment(const QByteArray& jpeg, int marker, const QByteArray& payload)
{
    qsizetype at = 2;
    if (jpeg.size() > 6 && quint8(jpeg[2]) == 0xFF && quint8(jpeg[3]) == 0xE0)
        at = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return QByteArray(jpeg).insert(at, segment);
}

inline QByteArray ExifApp1(const QByteArray& tiff)
{
    return QByteArray("Exif\0\0", 6) + tiff;
}

inline QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk.append(type, 4).append(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4));
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(quint32(crc), tail.data());
    return chunk + tail;
}

// Chunks put right after IHDR (before the pixels) or right before IEND (after them).
inline QByteArray WithPngChunks(const QByteArray& png, const QByteArray& chunks, bool afterPixels = false)
{
    const qsizetype at = afterPixels ? png.size() - 12 : 8 + 25;
    return QByteArray(png).insert(at, chunks);
}

inline QByteArray Deflated(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
             uLong(data.size()));
    out.resize(qsizetype(size));
    return out;
}

// A palette PNG of `depth` bits, every row unfiltered; Qt writes indexed images at 8 bits.
inline QByteArray IndexedPng(const QImage& image, int depth)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(image.width()), header.data());
    qToBigEndian<quint32>(quint32(image.height()), header.data() + 4);
    header[8] = char(depth);
    header[9] = 3;
    QByteArray palette;
    for (QRgb c : image.colorTable())
        palette.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    QByteArray rows;
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row((image.width() * depth + 7) / 8 + 1, '\0');
        for (int x = 0; x < image.width(); ++x) {
            const int bit = x * depth;
            row[1 + bit / 8] = char(quint8(row[1 + bit / 8]) | image.pixelIndex(x, y) << (8 - depth - bit % 8));
        }
        rows += row;
    }
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("PLTE", palette)
        + PngChunk("IDAT", Deflated(rows)) + PngChunk("IEND", QByteArray());
}

} // namespace test
