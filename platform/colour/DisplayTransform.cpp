#include "platform/colour/DisplayTransform.h"

#include <atomic>
#include <mutex>

namespace colour {

namespace {

std::mutex g_screenMutex;
std::vector<std::uint8_t> g_screenProfile;
std::atomic<std::uint64_t> g_generation{0};

} // namespace

void SetScreenProfile(std::vector<std::uint8_t> icc)
{
    std::lock_guard lock(g_screenMutex);
    g_screenProfile = std::move(icc);
    ++g_generation;
}

std::vector<std::uint8_t> ScreenProfile()
{
    std::lock_guard lock(g_screenMutex);
    return g_screenProfile;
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

std::shared_ptr<const DisplayTransform> MakeDisplayTransform(const codecs::Metadata&, Target)
{
    return nullptr;
}

gfx::BitmapHandle ConvertForDisplay(const gfx::Bitmap&, const DisplayTransform&)
{
    return nullptr;
}

} // namespace colour
