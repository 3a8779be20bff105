#pragma once

#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QByteArray>
#include <QRgb>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace test {

// Keeps every byte an encoder writes, and the size of each write.
class MemorySink final : public codecs::ByteSink {
public:
    bool Write(const void* data, std::size_t n) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(n));
        writes.push_back(n);
        return true;
    }
    QByteArray bytes;
    std::vector<std::size_t> writes;
};

// Accepts the first `room` bytes, then refuses like a full disk.
class FullSink final : public codecs::ByteSink {
public:
    explicit FullSink(std::size_t room) : room_(room) {}
    bool Write(const void*, std::size_t n) override
    {
        if (n > room_)
            return false;
        room_ -= n;
        return true;
    }

private:
    std::size_t room_;
};

// The depths a bitmap is held at, each as the encoders meet it.
struct HeldDepth {
    const char* name;
    int bpp;
    bool is565;
    bool alpha;
};

inline const HeldDepth kHeldDepths[] = {
    {"1-bit", 1, false, false},
    {"4-bit", 4, false, false},
    {"8-bit", 8, false, false},
    {"16-bit 5-5-5", 16, false, false},
    {"16-bit 5-6-5", 16, true, false},
    {"24-bit", 24, false, false},
    {"32-bit", 32, false, false},
    {"32-bit with alpha", 32, false, true},
};

inline QRgb SourcePixel(const gfx::Bitmap& bmp, int x, int y)
{
    std::uint32_t px = 0;
    gfx::ReadRowBgra(bmp, y, x, x + 1, &px);
    return px;
}

// Mean and largest absolute difference over the colour channels, alpha left out.
struct PixelError {
    double mean = 0;
    int largest = 0;
};

template <class PixelAt>
PixelError Compare(const gfx::Bitmap& source, PixelAt pixelAt)
{
    PixelError e;
    long sum = 0;
    for (int y = 0; y < source.Height(); ++y) {
        for (int x = 0; x < source.Width(); ++x) {
            const QRgb want = SourcePixel(source, x, y);
            const QRgb got = pixelAt(x, y);
            for (int d : {qRed(got) - qRed(want), qGreen(got) - qGreen(want), qBlue(got) - qBlue(want)}) {
                sum += std::abs(d);
                e.largest = std::max(e.largest, std::abs(d));
            }
        }
    }
    e.mean = double(sum) / (3.0 * source.Width() * source.Height());
    return e;
}

} // namespace test
