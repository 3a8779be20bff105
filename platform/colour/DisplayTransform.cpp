#include "platform/colour/DisplayTransform.h"

#include "platform/pixels/Bands.h"
#include "platform/pixels/RowReader.h"

#include <QThread>

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <new>

namespace colour {

namespace {

std::mutex g_screenMutex;
// Shared, so that asking for a transform once per image drawn copies no profile.
std::shared_ptr<const std::vector<std::uint8_t>> g_screenProfile = std::make_shared<std::vector<std::uint8_t>>();
std::atomic<std::uint64_t> g_generation{0};

void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// One context of our own, so that a hostile profile's complaints go nowhere and other users
// of Little CMS in the process keep their handlers. It lives as long as the process.
cmsContext Context()
{
    static const cmsContext context = [] {
        cmsContext c = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(c, IgnoreLcmsError);
        return c;
    }();
    return context;
}

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct CurveFreer {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

Profile OpenProfile(const std::vector<std::uint8_t>& icc)
{
    if (icc.size() < 132 || icc.size() > std::numeric_limits<cmsUInt32Number>::max())
        return nullptr;
    return Profile(cmsOpenProfileFromMemTHR(Context(), icc.data(), cmsUInt32Number(icc.size())));
}

// A profile's header may hold any four bytes there, which the signature enums do not name; so
// they are read as numbers.
std::uint32_t SpaceOf(cmsHPROFILE p)
{
    return std::uint32_t(cmsGetColorSpace(p));
}

std::uint32_t ClassOf(cmsHPROFILE p)
{
    return std::uint32_t(cmsGetDeviceClass(p));
}

bool IsRgbOrGreyDevice(cmsHPROFILE p)
{
    const std::uint32_t cls = ClassOf(p);
    if (cls != cmsSigDisplayClass && cls != cmsSigInputClass && cls != cmsSigColorSpaceClass)
        return false;
    return SpaceOf(p) == cmsSigRgbData || SpaceOf(p) == cmsSigGrayData;
}

Profile Srgb()
{
    return Profile(cmsCreate_sRGBProfileTHR(Context()));
}

// PNG's gAMA holds the encoding exponent, so the samples decode with its inverse. Writers put
// 1/2.2 (0.45455) where they mean sRGB, and a pure 2.2 curve would darken every such file's
// shadows by several levels; that gamma, like no gAMA at all, takes the sRGB curve.
Profile FromPngChunks(const codecs::PngColour& png)
{
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (png.chromaticities) {
        const std::vector<double>& c = *png.chromaticities;
        if (c.size() != 8)
            return nullptr;
        for (std::size_t i = 0; i < 8; ++i)
            if (!std::isfinite(c[i]) || c[i] < 0 || c[i] > 1 || (i % 2 == 1 && c[i] < 1e-4))
                return nullptr;
        white = {c[0], c[1], 1.0};
        primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
    }
    Curve curve;
    const bool srgbCurve = png.gamma <= 0 || std::abs(png.gamma * 2.2 - 1) < 0.01;
    if (!srgbCurve) {
        if (!std::isfinite(png.gamma) || png.gamma < 0.01 || png.gamma > 100)
            return nullptr;
        curve.reset(cmsBuildGamma(Context(), 1.0 / png.gamma));
    } else {
        const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        curve.reset(cmsBuildParametricToneCurve(Context(), 4, srgb));
    }
    if (!curve)
        return nullptr;
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    return Profile(cmsCreateRGBProfileTHR(Context(), &white, &primaries, curves));
}

// Both formats run through Little CMS's optimised 8-bit paths; without the one-pixel cache a
// transform holds no state that cmsDoTransform writes, so bands may share it.
class LcmsTransform final : public DisplayTransform {
public:
    LcmsTransform(Transform bgra, Transform bgr) : bgra_(std::move(bgra)), bgr_(std::move(bgr)) {}
    void ConvertBgra(std::uint8_t* pixels, std::size_t count) const override { Run(bgra_.get(), pixels, count, 4); }
    void ConvertBgr(std::uint8_t* pixels, std::size_t count) const override { Run(bgr_.get(), pixels, count, 3); }

private:
    // Little CMS counts pixels in 32 bits.
    static void Run(cmsHTRANSFORM t, std::uint8_t* pixels, std::size_t count, std::size_t pixelBytes)
    {
        constexpr std::size_t kChunk = std::size_t(1) << 30;
        for (std::size_t done = 0; done < count; done += kChunk) {
            std::uint8_t* at = pixels + done * pixelBytes;
            cmsDoTransform(t, at, at, cmsUInt32Number(std::min(kChunk, count - done)));
        }
    }
    Transform bgra_;
    Transform bgr_;
};

// A grey profile describes one channel. Each of B, G and R goes through the grey curve on
// its own, so a grey pixel (B = G = R, as grey images are stored) becomes exactly what Little
// CMS makes of that grey, and a coloured pixel in an image mislabelled grey keeps its hue.
class GreyTransform final : public DisplayTransform {
public:
    explicit GreyTransform(const std::uint8_t (&bgr)[256][3]) { std::memcpy(lut_, bgr, sizeof lut_); }
    void ConvertBgra(std::uint8_t* p, std::size_t count) const override { Run(p, count, 4); }
    void ConvertBgr(std::uint8_t* p, std::size_t count) const override { Run(p, count, 3); }

private:
    void Run(std::uint8_t* p, std::size_t count, std::size_t step) const
    {
        for (std::size_t i = 0; i < count; ++i, p += step) {
            p[0] = lut_[p[0]][0];
            p[1] = lut_[p[1]][1];
            p[2] = lut_[p[2]][2];
        }
    }
    std::uint8_t lut_[256][3];
};

bool Near(int a, int b)
{
    return std::abs(a - b) <= 1;
}

std::shared_ptr<const DisplayTransform> MakeGrey(cmsHPROFILE source, cmsHPROFILE target)
{
    Transform t(cmsCreateTransformTHR(Context(), source, TYPE_GRAY_8, target, TYPE_BGR_8,
                                      INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!t)
        return nullptr;
    std::uint8_t grey[256];
    for (int v = 0; v < 256; ++v)
        grey[v] = std::uint8_t(v);
    std::uint8_t bgr[256][3];
    cmsDoTransform(t.get(), grey, bgr, 256);
    bool identity = true;
    for (int v = 0; v < 256 && identity; ++v)
        identity = Near(bgr[v][0], v) && Near(bgr[v][1], v) && Near(bgr[v][2], v);
    if (identity)
        return nullptr;
    return std::make_shared<GreyTransform>(bgr);
}

// Nine levels a channel, 0 and 255 among them.
bool IsNearIdentity(cmsHTRANSFORM bgr)
{
    constexpr int kLevels = 9;
    std::vector<std::uint8_t> grid;
    grid.reserve(3 * kLevels * kLevels * kLevels);
    for (int b = 0; b < kLevels; ++b)
        for (int g = 0; g < kLevels; ++g)
            for (int r = 0; r < kLevels; ++r)
                for (int v : {b, g, r})
                    grid.push_back(std::uint8_t(std::min(255, v * 32)));
    std::vector<std::uint8_t> out(grid.size());
    cmsDoTransform(bgr, grid.data(), out.data(), cmsUInt32Number(grid.size() / 3));
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (!Near(grid[i], out[i]))
            return false;
    return true;
}

std::shared_ptr<const DisplayTransform> MakeRgb(cmsHPROFILE source, cmsHPROFILE target)
{
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    Transform bgr(cmsCreateTransformTHR(Context(), source, TYPE_BGR_8, target, TYPE_BGR_8, INTENT_PERCEPTUAL, flags));
    if (!bgr || IsNearIdentity(bgr.get()))
        return nullptr;
    Transform bgra(cmsCreateTransformTHR(Context(), source, TYPE_BGRA_8, target, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                         flags | cmsFLAGS_COPY_ALPHA));
    if (!bgra)
        return nullptr;
    return std::make_shared<LcmsTransform>(std::move(bgra), std::move(bgr));
}

std::shared_ptr<const DisplayTransform> Build(const codecs::Metadata& source, Target target,
                                              const std::vector<std::uint8_t>& screen)
{
    // A description that cannot be used counts as none: the image is drawn as untagged.
    Profile from;
    if (!source.icc.empty()) {
        from = OpenProfile(source.icc);
        if (from && !IsRgbOrGreyDevice(from.get()))
            from.reset();
    } else if (!source.pngColour.srgbIntent && (source.pngColour.gamma > 0 || source.pngColour.chromaticities)) {
        from = FromPngChunks(source.pngColour);
    }
    if (!from) {
        if (target == Target::Srgb)
            return nullptr;
        from = Srgb();
    }
    Profile to;
    if (target == Target::Screen) {
        to = OpenProfile(screen);
        if (to && (SpaceOf(to.get()) != cmsSigRgbData ||
                   (ClassOf(to.get()) != cmsSigDisplayClass && ClassOf(to.get()) != cmsSigColorSpaceClass)))
            to.reset();
    }
    if (!to)
        to = Srgb();
    if (!from || !to)
        return nullptr;
    return SpaceOf(from.get()) == cmsSigGrayData ? MakeGrey(from.get(), to.get()) : MakeRgb(from.get(), to.get());
}

// Photos from one camera share a profile, so a few transforms cover a whole folder; a null
// answer is kept too, so that an embedded sRGB profile is tested once.
struct CacheEntry {
    std::vector<std::uint8_t> icc;
    codecs::PngColour png;
    Target target;
    std::uint64_t generation;
    std::shared_ptr<const DisplayTransform> transform;
};

constexpr std::size_t kCacheSize = 8;
std::mutex g_cacheMutex;
std::list<CacheEntry> g_cache;  // most recent first

bool Matches(const CacheEntry& e, const codecs::Metadata& source, Target target, std::uint64_t generation)
{
    return e.target == target && (target == Target::Srgb || e.generation == generation) &&
           e.png == source.pngColour && e.icc == source.icc;
}

// Rows per band: enough work to outweigh a hand-over to the pool, few enough to share out.
constexpr int kBandRows = 32;

int Workers()
{
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

void SetScreenProfile(std::vector<std::uint8_t> icc)
{
    std::lock_guard lock(g_screenMutex);
    g_screenProfile = std::make_shared<const std::vector<std::uint8_t>>(std::move(icc));
    ++g_generation;
}

std::vector<std::uint8_t> ScreenProfile()
{
    std::lock_guard lock(g_screenMutex);
    return *g_screenProfile;
}

std::uint64_t ScreenProfileGeneration()
{
    return g_generation.load();
}

void DisplayTransform::ConvertTable(gfx::RGBQuad* colors, int count) const
{
    static_assert(sizeof(gfx::RGBQuad) == 4);
    ConvertBgra(reinterpret_cast<std::uint8_t*>(colors), std::size_t(count));
}

std::shared_ptr<const DisplayTransform> MakeDisplayTransform(const codecs::Metadata& source, Target target)
{
    std::shared_ptr<const std::vector<std::uint8_t>> screenProfile;
    std::uint64_t generation;
    {
        std::lock_guard lock(g_screenMutex);
        generation = g_generation.load();
        screenProfile = g_screenProfile;
    }
    const std::vector<std::uint8_t>& screen = *screenProfile;
    if (target == Target::Screen && !source.icc.empty() && source.icc == screen)
        return nullptr;
    // A screen without a profile is sRGB, and shares its transforms.
    if (target == Target::Screen && screen.empty())
        target = Target::Srgb;
    {
        std::lock_guard lock(g_cacheMutex);
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
            if (Matches(*it, source, target, generation)) {
                g_cache.splice(g_cache.begin(), g_cache, it);
                return it->transform;
            }
    }
    // Built outside the lock: optimising a transform takes milliseconds, and two threads that
    // meet here at once merely build it twice.
    std::shared_ptr<const DisplayTransform> transform;
    try {
        transform = Build(source, target, screen);
        std::lock_guard lock(g_cacheMutex);
        g_cache.push_front(CacheEntry{source.icc, source.pngColour, target, generation, transform});
        if (g_cache.size() > kCacheSize)
            g_cache.pop_back();
    } catch (const std::bad_alloc&) {
    }
    return transform;
}

gfx::BitmapHandle ConvertForDisplay(const gfx::Bitmap& source, const DisplayTransform& transform)
{
    const int bpp = source.BitsPerPixel();
    const int width = source.Width();
    const int height = source.Height();
    gfx::BitmapHandle out = gfx::Bitmap::Create(width, height, bpp == 16 ? 24 : bpp);
    if (!out)
        return nullptr;
    if (bpp <= 8) {
        std::memcpy(out->Data(), source.Data(), source.ByteSize());
        std::copy_n(source.ColorTable(), source.ColorCount(), out->ColorTable());
        transform.ConvertTable(out->ColorTable(), out->ColorCount());
        try {
            out->paletteAlpha = source.paletteAlpha;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return out;
    }
    if (bpp != 16) {
        out->redMask = source.redMask;
        out->greenMask = source.greenMask;
        out->blueMask = source.blueMask;
    }
    const int workers = Workers();
    std::vector<std::vector<std::uint32_t>> wide;
    try {
        if (bpp == 16)
            wide.assign(std::size_t(std::min(workers, (height + kBandRows - 1) / kBandRows)),
                        std::vector<std::uint32_t>(std::size_t(width)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bpp / 8);
    const int bands = (height + kBandRows - 1) / kBandRows;
    gfx::RunBands(bands, workers, [&](int slot, int band) {
        const int y1 = std::min(height, (band + 1) * kBandRows);
        for (int y = band * kBandRows; y < y1; ++y) {
            std::uint8_t* dst = out->Row(y);
            if (bpp == 16) {
                std::uint32_t* bgra = wide[std::size_t(slot)].data();
                gfx::ReadRowBgra(source, y, 0, width, bgra);
                std::uint8_t* p = dst;
                for (int x = 0; x < width; ++x, p += 3) {
                    const std::uint32_t v = bgra[x];
                    p[0] = std::uint8_t(v);
                    p[1] = std::uint8_t(v >> 8);
                    p[2] = std::uint8_t(v >> 16);
                }
            } else {
                std::memcpy(dst, source.Row(y), rowBytes);
            }
            if (bpp == 32)
                transform.ConvertBgra(dst, std::size_t(width));
            else
                transform.ConvertBgr(dst, std::size_t(width));
        }
    });
    return out;
}

} // namespace colour
