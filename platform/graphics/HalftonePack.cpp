/*
 * Writes a finished row of 32-bit means into a target bitmap of another depth. 24-bit and 16-bit
 * pixels are computed directly, while indexed ones go through a search for the nearest palette
 * colour, with a cache of earlier answers in front. That cache must have been Reset with the
 * target's palette before an indexed row is packed.
 */
#include "platform/graphics/HalftoneInternal.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gfx::halftone {

void NearestCache::Reset(const RGBQuad* table, int count)
{
    count_ = count;
    for (int i = 0; i < count; ++i)
        entries_[i] = Entry{table[i].green, table[i].blue, table[i].red, u8(i)};
    std::stable_sort(entries_, entries_ + count, [](const Entry& a, const Entry& b) { return a.g < b.g; });
    // No masked 24-bit key can equal all ones, so every slot starts out as a miss.
    std::fill(std::begin(keys_), std::end(keys_), ~u32(0));
}

u8 NearestCache::Lookup(u32 bgr)
{
    const u32 key = bgr & 0xFFFFFFu;
    const u32 slot = ((key * 2654435761u) >> 18) & (kSlots - 1);
    if (keys_[slot] == key)
        return values_[slot];
    const int b = int(key & 0xFF), g = int((key >> 8) & 0xFF), r = int(key >> 16);
    const Entry* mid = std::lower_bound(entries_, entries_ + count_, g, [](const Entry& e, int v) { return e.g < v; });
    int best = 1 << 30;
    u8 index = 0;
    auto consider = [&](const Entry& e) {
        const int db = b - e.b, dg = g - e.g, dr = r - e.r;
        const int dist = db * db + dg * dg + dr * dr;
        if (dist < best || (dist == best && e.index < index)) {
            best = dist;
            index = e.index;
        }
    };
    // Entries are sorted by green, so the walk away from mid can stop once the green difference
    // alone exceeds the best distance: with best at 25 and g at 100, green 105 is still tried and
    // 106 ends the loop. Equality is let through so that an equally near entry with a lower index
    // still wins.
    for (const Entry* e = mid; e < entries_ + count_ && (e->g - g) * (e->g - g) <= best; ++e)
        consider(*e);
    for (const Entry* e = mid; e > entries_ && (g - e[-1].g) * (g - e[-1].g) <= best; --e)
        consider(e[-1]);
    keys_[slot] = key;
    values_[slot] = index;
    return index;
}

namespace {

// Rounds to the nearest of 32 levels: 4 gives 251 / 255 = 0, 5 gives 282 / 255 = 1.
u8 To5(u32 v) { return u8((v * 31 + 127) / 255); }
u8 To6(u32 v) { return u8((v * 63 + 127) / 255); }

} // namespace

void Pack(const Job& job, Scratch& sc, int r, const u32* means)
{
    Bitmap& t = *job.target;
    u8* row = t.Row(job.targetY0 + r);
    const int n = job.x.count;
    const int x0 = job.targetX0;
    switch (job.sink) {
    case Sink::Bgr24:
        for (int c = 0; c < n; ++c) {
            u8* p = row + 3 * std::size_t(x0 + c);
            p[0] = u8(means[c]);
            p[1] = u8(means[c] >> 8);
            p[2] = u8(means[c] >> 16);
        }
        break;
    case Sink::Rgb16: {
        const bool is565 = t.Is565();
        for (int c = 0; c < n; ++c) {
            const u32 v = means[c];
            const u32 b = To5(v & 0xFF);
            const u32 g = is565 ? To6((v >> 8) & 0xFF) : To5((v >> 8) & 0xFF);
            const u32 rr = To5((v >> 16) & 0xFF);
            const std::uint16_t out = std::uint16_t(is565 ? (rr << 11) | (g << 5) | b : (rr << 10) | (g << 5) | b);
            std::memcpy(row + 2 * std::size_t(x0 + c), &out, 2);
        }
        break;
    }
    case Sink::Indexed: {
        const int bpp = t.BitsPerPixel();
        const int perByte = 8 / bpp;
        const u32 mask = (1u << bpp) - 1;
        for (int c = 0; c < n; ++c) {
            const u32 index = sc.nearest->Lookup(means[c]);
            const int x = x0 + c;
            u8& byte = row[x / perByte];
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 5 falls in byte 2 with
            // shift 0. Only the pixel's own bits are replaced, so neighbours sharing the byte
            // survive.
            const int shift = 8 - bpp * (x % perByte + 1);
            byte = u8((byte & ~(mask << shift)) | (index << shift));
        }
        break;
    }
    case Sink::Surface:
    case Sink::Bgra32:
        break;
    }
}

} // namespace gfx::halftone
