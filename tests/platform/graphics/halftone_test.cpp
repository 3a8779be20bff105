#include "platform/pixels/Bitmap.h"
#include "platform/graphics/DC.h"
#include "platform/graphics/Halftone.h"
#include "platform/pixels/RowReader.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

using namespace gfx;

Q_DECLARE_METATYPE(gfx::Rect)

namespace {

struct Depth {
    const char* name;
    int bpp;
    bool is565;
};

const Depth kDepths[] = {
    {"1", 1, false}, {"4", 4, false}, {"8", 8, false}, {"16-555", 16, false},
    {"16-565", 16, true}, {"24", 24, false}, {"32", 32, false},
};

BitmapHandle MakeBitmap(int w, int h, int bpp, bool is565)
{
    BitmapHandle bmp = Bitmap::Create(w, h, bpp);
    if (bmp && is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }
    return bmp;
}

// Random pixels; indexed bitmaps get a random table of distinct colours.
BitmapHandle MakeRandom(int w, int h, int bpp, bool is565, unsigned seed)
{
    BitmapHandle bmp = MakeBitmap(w, h, bpp, is565);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < bmp->ByteSize(); ++i)
        bmp->Data()[i] = std::uint8_t(rng());
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = RGBQuad{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(i * 255 / bmp->ColorCount()), 0};
    return bmp;
}

// One pixel value repeated: every index, 16-bit word or byte pattern the same.
BitmapHandle MakeFlat(int w, int h, int bpp, bool is565)
{
    BitmapHandle bmp = MakeBitmap(w, h, bpp, is565);
    const std::uint8_t pattern[4] = {0x5B, 0x2C, 0xC7, 0x80};
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < bmp->Stride(); ++i) {
            std::uint8_t v = pattern[i % std::size_t(bpp >= 16 ? bpp / 8 : 1)];
            if (bpp == 1)
                v = 0xFF;
            else if (bpp == 4)
                v = 0x99;
            bmp->Row(y)[i] = v;
        }
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = RGBQuad{std::uint8_t(17 * i), std::uint8_t(200 - i / 2), std::uint8_t(i), 0};
    return bmp;
}

void CopyTable(const Bitmap& from, Bitmap& to)
{
    std::copy(from.ColorTable(), from.ColorTable() + from.ColorCount(), to.ColorTable());
}

std::vector<std::uint32_t> Pixels(const Bitmap& bmp)
{
    std::vector<std::uint32_t> out(std::size_t(bmp.Width()) * bmp.Height());
    for (int y = 0; y < bmp.Height(); ++y)
        ReadRowBgra(bmp, y, 0, bmp.Width(), out.data() + std::size_t(y) * bmp.Width());
    return out;
}

// Area means the slow way, straight from the interval overlaps in 1/D units.
std::vector<std::uint32_t> Reference(const Bitmap& src, Rect s, int dw, int dh)
{
    const std::int64_t sw = s.Width(), sh = s.Height();
    std::vector<std::uint64_t> sums(std::size_t(dw) * dh * 4, 0);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(sw));
    for (std::int64_t j = 0; j < sh; ++j) {
        ReadRowBgra(src, s.top + int(j), s.left, s.right, row.data());
        for (std::int64_t i = j * dh / sh; i < dh && i * sh < (j + 1) * dh; ++i) {
            const std::int64_t wy = std::min((i + 1) * sh, (j + 1) * dh) - std::max(i * sh, j * dh);
            if (wy <= 0)
                continue;
            for (std::int64_t c = 0; c < dw; ++c) {
                for (std::int64_t k = c * sw / dw; k < sw && k * dw < (c + 1) * sw; ++k) {
                    const std::int64_t wx = std::min((c + 1) * sw, (k + 1) * dw) - std::max(c * sw, k * dw);
                    if (wx <= 0)
                        continue;
                    std::uint64_t* out = &sums[std::size_t(i * dw + c) * 4];
                    for (int l = 0; l < 4; ++l)
                        out[l] += std::uint64_t(wx * wy) * ((row[std::size_t(k)] >> (8 * l)) & 0xFF);
                }
            }
        }
    }
    const std::uint64_t total = std::uint64_t(sw) * std::uint64_t(sh);
    std::vector<std::uint32_t> out(std::size_t(dw) * dh);
    for (std::size_t p = 0; p < out.size(); ++p)
        for (int l = 0; l < 4; ++l)
            out[p] |= std::uint32_t((sums[p * 4 + std::size_t(l)] + total / 2) / total) << (8 * l);
    return out;
}

struct Canvas {
    std::vector<std::uint32_t> pixels;
    Surface32 surface;
    Canvas(int w, int h, int ox = 0, int oy = 0, std::uint32_t fill = 0x12345678u)
        : pixels(std::size_t(w) * h, fill)
    {
        surface.bits = reinterpret_cast<std::uint8_t*>(pixels.data());
        surface.pitch = std::ptrdiff_t(w) * 4;
        surface.originX = ox;
        surface.originY = oy;
        surface.width = w;
        surface.height = h;
    }
};

std::vector<std::uint32_t> Render(const Bitmap& src, Rect s, int dw, int dh)
{
    Canvas canvas(dw, dh);
    QTest::qVerify(HalftoneStretch(src, s, canvas.surface, Rect{0, 0, dw, dh}), "HalftoneStretch", "", __FILE__, __LINE__);
    return canvas.pixels;
}

std::vector<std::uint32_t> Opaque(std::vector<std::uint32_t> v)
{
    for (std::uint32_t& p : v)
        p |= 0xFF000000u;
    return v;
}

int Channel(std::uint32_t p, int l) { return int((p >> (8 * l)) & 0xFF); }

int Distance(std::uint32_t p, const RGBQuad& q)
{
    const int b = Channel(p, 0) - q.blue, g = Channel(p, 1) - q.green, r = Channel(p, 2) - q.red;
    return b * b + g * g + r * r;
}

int IndexAt(const Bitmap& bmp, int x, int y)
{
    const int bpp = bmp.BitsPerPixel();
    const int perByte = 8 / bpp;
    return (bmp.Row(y)[x / perByte] >> (8 - bpp * (x % perByte + 1))) & ((1 << bpp) - 1);
}

void AddDepthColumns()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
}

void AddSizeColumns()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("dstW");
    QTest::addColumn<int>("dstH");
}

// Puts the stretch's thread count and memory back to their defaults when a test ends, passed or not.
struct LimitsRestored {
    ~LimitsRestored()
    {
        SetHalftoneScratchLimit(0);
        SetHalftoneThreadLimit(0);
    }
};

struct Ratio {
    const char* name;
    int sw, sh, dw, dh;
};

void AddRows(std::initializer_list<Ratio> ratios, bool allDepths = true)
{
    for (const Depth& d : kDepths) {
        if (!allDepths && d.bpp != 8 && d.bpp != 24 && d.bpp != 16)
            continue;
        for (const Ratio& r : ratios)
            QTest::addRow("%s %s", d.name, r.name) << d.bpp << d.is565 << r.sw << r.sh << r.dw << r.dh;
    }
}

} // namespace

class HalftoneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesExactReference_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 37, 23, 17, 11},
                 {"enlarge", 37, 23, 83, 50},
                 {"mixed", 12, 31, 29, 4},
                 {"wide source pixels", 300, 7, 7, 3},
                 {"tall shrink", 5, 200, 3, 3}});
        // Sums beyond 32 bits.
        QTest::addRow("1 huge ratio") << 1 << false << 520001 << 33 << 3 << 32;
    }
    void matchesExactReference()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        // A sub-rectangle away from the bitmap's edges, so offsets inside bytes count.
        BitmapHandle src = MakeRandom(srcW + 3, srcH + 2, bpp, is565, 7);
        const Rect s{2, 1, 2 + srcW, 1 + srcH};
        const std::vector<std::uint32_t> want = Opaque(Reference(*src, s, dstW, dstH));
        // The simpler code paths too, which other machines take.
        const std::pair<HalftoneInstructions, const char*> kernels[] = {
            {HalftoneInstructions::Best, "best"},
            {HalftoneInstructions::Sse2, "sse2"},
            {HalftoneInstructions::Portable, "portable"}};
        for (const auto& [isa, name] : kernels) {
            SetHalftoneInstructions(isa);
            QVERIFY2(Render(*src, s, dstW, dstH) == want, name);
        }
        SetHalftoneInstructions(HalftoneInstructions::Best);
    }

    void resampleMatchesReference_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 41, 29, 13, 10}, {"enlarge", 13, 10, 41, 29}});
    }
    void resampleMatchesReference()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 11);
        BitmapHandle dst = MakeBitmap(dstW, dstH, bpp, is565);
        CopyTable(*src, *dst);
        QVERIFY(HalftoneStretch(*src, Rect{0, 0, srcW, srcH}, *dst, Rect{0, 0, dstW, dstH}));

        const std::vector<std::uint32_t> ref = Reference(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        const std::vector<std::uint32_t> got = Pixels(*dst);
        for (int y = 0; y < dstH; ++y)
            for (int x = 0; x < dstW; ++x) {
                const std::size_t i = std::size_t(y) * dstW + x;
                if (bpp == 24 || bpp == 32) {
                    QCOMPARE(got[i], bpp == 32 ? ref[i] : ref[i] | 0xFF000000u);
                } else if (bpp == 16) {
                    for (int l = 0; l < 3; ++l) {
                        const int bits = (l == 1 && is565) ? 6 : 5;
                        const int max = (1 << bits) - 1;
                        const int want = (Channel(ref[i], l) * max + 127) / 255;
                        const int have = Channel(got[i], l) >> (8 - bits);
                        QCOMPARE(have, want);
                    }
                } else {
                    int best = INT_MAX;
                    for (int k = 0; k < src->ColorCount(); ++k)
                        best = std::min(best, Distance(ref[i], src->ColorTable()[k]));
                    QCOMPARE(Distance(ref[i], dst->ColorTable()[IndexAt(*dst, x, y)]), best);
                }
            }
        if (bpp <= 8)
            QVERIFY(std::equal(src->ColorTable(), src->ColorTable() + src->ColorCount(), dst->ColorTable()));
    }

    void flatStaysFlat_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 31, 17, 7, 5}, {"enlarge", 7, 5, 31, 17}, {"tall shrink", 9, 150, 4, 2}});
    }
    void flatStaysFlat()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeFlat(srcW, srcH, bpp, is565);
        const std::uint32_t colour = Pixels(*src)[0];
        const std::vector<std::uint32_t> shown = Render(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        QCOMPARE(shown, std::vector<std::uint32_t>(shown.size(), colour | 0xFF000000u));

        BitmapHandle dst = MakeBitmap(dstW, dstH, bpp, is565);
        CopyTable(*src, *dst);
        QVERIFY(HalftoneStretch(*src, Rect{0, 0, srcW, srcH}, *dst, Rect{0, 0, dstW, dstH}));
        const std::vector<std::uint32_t> resampled = Pixels(*dst);
        QCOMPARE(resampled, std::vector<std::uint32_t>(resampled.size(), colour));
    }

    void oneToOneIsExactCopy_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"odd size", 33, 7, 33, 7}});
    }
    void oneToOneIsExactCopy()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 3);
        const std::vector<std::uint32_t> shown = Render(*src, Rect{0, 0, srcW, srcH}, srcW, srcH);
        QCOMPARE(shown, Opaque(Pixels(*src)));
        if (bpp >= 24) {
            // Straight from the stored bytes, independent of the row reader.
            const int n = bpp / 8;
            for (int y = 0; y < srcH; ++y)
                for (int x = 0; x < srcW; ++x) {
                    const std::uint8_t* p = src->Row(y) + std::size_t(x) * n;
                    QCOMPARE(shown[std::size_t(y) * srcW + x], 0xFF000000u | p[0] | (p[1] << 8) | (p[2] << 16));
                }
        }

        BitmapHandle dst = MakeBitmap(srcW, srcH, bpp, is565);
        CopyTable(*src, *dst);
        QVERIFY(HalftoneStretch(*src, Rect{0, 0, srcW, srcH}, *dst, Rect{0, 0, srcW, srcH}));
        QCOMPARE(Pixels(*dst), Pixels(*src));
    }

    void integerFactors_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink 3x3", 30, 21, 10, 7},
                 {"shrink 5x1", 25, 6, 5, 6},
                 {"shrink 2x4", 8, 24, 4, 6},
                 {"enlarge 3x3", 10, 7, 30, 21},
                 {"enlarge 1x4", 9, 5, 9, 20}});
    }
    void integerFactors()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 5);
        const std::vector<std::uint32_t> in = Pixels(*src);
        const std::vector<std::uint32_t> out = Render(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        for (int y = 0; y < dstH; ++y)
            for (int x = 0; x < dstW; ++x) {
                // Shrinking: the rounded mean of the block; enlarging: the pixel repeated.
                const int fx = std::max(1, srcW / dstW), fy = std::max(1, srcH / dstH);
                const int sx = srcW >= dstW ? x * fx : x * srcW / dstW;
                const int sy = srcH >= dstH ? y * fy : y * srcH / dstH;
                std::uint32_t want = 0xFF000000u;
                for (int l = 0; l < 3; ++l) {
                    int sum = 0;
                    for (int j = 0; j < fy; ++j)
                        for (int i = 0; i < fx; ++i)
                            sum += Channel(in[std::size_t(sy + j) * srcW + sx + i], l);
                    want |= std::uint32_t((sum + fx * fy / 2) / (fx * fy)) << (8 * l);
                }
                QCOMPARE(out[std::size_t(y) * dstW + x], want);
            }
    }

    void meanIsKept_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 97, 61, 23, 19}, {"enlarge", 23, 19, 97, 61}});
    }
    void meanIsKept()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 9);
        const std::vector<std::uint32_t> in = Pixels(*src);
        const std::vector<std::uint32_t> out = Render(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        for (int l = 0; l < 3; ++l) {
            double a = 0, b = 0;
            for (std::uint32_t p : in)
                a += Channel(p, l);
            for (std::uint32_t p : out)
                b += Channel(p, l);
            QVERIFY2(std::abs(a / double(in.size()) - b / double(out.size())) <= 0.5, qPrintable(QString::number(l)));
        }
    }

    void clippedSurfaceMatchesFullRender_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("dstW");
        QTest::addColumn<int>("dstH");
        QTest::addColumn<int>("scrollX");
        QTest::addColumn<int>("scrollY");
        for (int bpp : {8, 24, 32}) {
            QTest::addRow("%d third", bpp) << bpp << 60 << 40 << 17 << 9;
            QTest::addRow("%d enlarged", bpp) << bpp << 427 << 301 << 150 << 201;
            QTest::addRow("%d unscrolled", bpp) << bpp << 180 << 120 << 0 << 0;
        }
    }
    void clippedSurfaceMatchesFullRender()
    {
        QFETCH(int, bpp);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        QFETCH(int, scrollX);
        QFETCH(int, scrollY);
        BitmapHandle src = MakeRandom(180, 120, bpp, false, 13);
        const Rect whole{0, 0, 180, 120};
        const std::vector<std::uint32_t> full = Render(*src, whole, dstW, dstH);

        // A 53x41 repaint region at device (5, 3) of a view scrolled by (scrollX, scrollY).
        const int ox = 5, oy = 3, w = 53, h = 41;
        const std::uint32_t fill = 0x01020304u;
        Canvas part(w, h, ox, oy, fill);
        QVERIFY(HalftoneStretch(*src, whole, part.surface, Rect{-scrollX, -scrollY, dstW - scrollX, dstH - scrollY}));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int fx = ox + x + scrollX, fy = oy + y + scrollY;
                const bool inside = fx < dstW && fy < dstH;
                QCOMPARE(part.pixels[std::size_t(y) * w + x], inside ? full[std::size_t(fy) * dstW + fx] : fill);
            }
    }

    void degenerateInputDoesNothing_data()
    {
        QTest::addColumn<Rect>("srcRect");
        QTest::addColumn<Rect>("dst");
        QTest::addColumn<int>("surfaceW");
        QTest::addColumn<bool>("untouched");
        const Rect s{0, 0, 16, 12};
        const Rect d{0, 0, 8, 8};
        QTest::newRow("empty source") << Rect{3, 3, 3, 9} << d << 8 << true;
        QTest::newRow("source outside bitmap") << Rect{-1, 0, 16, 12} << d << 8 << true;
        QTest::newRow("source past bitmap") << Rect{0, 0, 17, 12} << d << 8 << true;
        QTest::newRow("empty destination") << s << Rect{2, 2, 2, 5} << 8 << true;
        QTest::newRow("inverted destination") << s << Rect{8, 8, 0, 0} << 8 << true;
        QTest::newRow("destination off surface") << s << Rect{-20, 0, -1, 8} << 8 << true;
        QTest::newRow("zero-size surface") << s << d << 0 << true;
        QTest::newRow("huge destination") << s << Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX} << 8 << false;
    }
    void degenerateInputDoesNothing()
    {
        QFETCH(Rect, srcRect);
        QFETCH(Rect, dst);
        QFETCH(int, surfaceW);
        QFETCH(bool, untouched);
        BitmapHandle src = MakeRandom(16, 12, 24, false, 1);
        Canvas canvas(8, 8);
        canvas.surface.width = surfaceW;
        const std::vector<std::uint32_t> before = canvas.pixels;
        // Nothing to draw is no failure.
        QVERIFY(HalftoneStretch(*src, srcRect, canvas.surface, dst));
        if (untouched)
            QCOMPARE(canvas.pixels, before);

        // The same request onto an 8x8 bitmap; only the surface's own size is not its concern.
        BitmapHandle target = MakeBitmap(8, 8, 24, false);
        QVERIFY(HalftoneStretch(*src, srcRect, *target, dst));
        if (untouched && surfaceW > 0)
            QVERIFY(std::all_of(target->Data(), target->Data() + target->ByteSize(), [](std::uint8_t b) { return b == 0; }));
    }

    void outOfMemoryIsReported_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("dstW");
        QTest::addColumn<int>("dstH");
        // Sources and areas large enough for the rows to be split over threads; the shapes take
        // the kernels, the row-at-a-time sums past the ring's rows and the straight copy.
        for (int threads : {1, 4})
            for (int bpp : {8, 16, 24, 32}) {
                QTest::addRow("%d thread(s) %d shrink", threads, bpp) << threads << bpp << 400 << 300;
                QTest::addRow("%d thread(s) %d tall shrink", threads, bpp) << threads << bpp << 500 << 20;
                QTest::addRow("%d thread(s) %d one to one", threads, bpp) << threads << bpp << 1200 << 800;
            }
    }
    void outOfMemoryIsReported()
    {
        QFETCH(int, threads);
        QFETCH(int, bpp);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        const LimitsRestored restore;
        BitmapHandle src = MakeRandom(1200, 800, bpp, false, 19);
        const Rect whole{0, 0, 1200, 800};
        const Rect dst{0, 0, dstW, dstH};
        Canvas canvas(dstW, dstH);
        BitmapHandle target = MakeBitmap(dstW, dstH, bpp, false);
        CopyTable(*src, *target);
        for (const bool toBitmap : {false, true}) {
            auto draw = [&] {
                return toBitmap ? HalftoneStretch(*src, whole, *target, dst) : HalftoneStretch(*src, whole, canvas.surface, dst);
            };
            auto drawn = [&] {
                return toBitmap ? std::vector<std::uint8_t>(target->Data(), target->Data() + target->ByteSize())
                                : std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(canvas.pixels.data()),
                                                            reinterpret_cast<const std::uint8_t*>(canvas.pixels.data() + canvas.pixels.size()));
            };
            SetHalftoneThreadLimit(1);
            QVERIFY(draw());
            const std::vector<std::uint8_t> want = drawn();

            SetHalftoneThreadLimit(threads);
            SetHalftoneScratchLimit(1);
            QVERIFY(!draw());

            // The smallest power of two that one thread's buffers fit in holds them, never two
            // threads' worth.
            SetHalftoneThreadLimit(1);
            std::size_t cap = 2;
            SetHalftoneScratchLimit(cap);
            while (!draw()) {
                QVERIFY(cap < (std::size_t(1) << 30));
                cap *= 2;
                SetHalftoneScratchLimit(cap);
            }
            SetHalftoneThreadLimit(threads);
            QCOMPARE(draw(), threads == 1);

            SetHalftoneScratchLimit(0);
            std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0u);
            std::fill(target->Data(), target->Data() + target->ByteSize(), std::uint8_t(0));
            QVERIFY(draw());
            QCOMPARE(drawn(), want);
        }
    }

    void drawingSurfacePassesOutOfMemoryOn()
    {
        const LimitsRestored restore;
        BitmapHandle src = MakeRandom(300, 200, 24, false, 23);
        BitmapHandle target = MakeBitmap(100, 80, 24, false);
        DC from(src.get());
        DC memory(target.get());
        QImage window(120, 90, QImage::Format_RGB32);
        QPainter painter(&window);
        DC onWindow(&painter, QRect(0, 0, 120, 90));
        QVERIFY(memory.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
        QVERIFY(onWindow.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
        SetHalftoneScratchLimit(1);
        QVERIFY(!memory.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
        QVERIFY(!onWindow.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
    }
};

QTEST_GUILESS_MAIN(HalftoneTest)
#include "halftone_test.moc"
