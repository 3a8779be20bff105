// Writes a photo-like binary PPM: smooth light and colour fields, shapes with soft and hard
// edges, textures at several scales and sensor noise, so that JPEG sizes come out like a camera's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Unsigned arithmetic wraps, so the result depends on nothing but the three arguments. Noise
// relies on this: cells that share a corner must get the same value for it.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in [-1, 1] with features about `scale` pixels wide.
float Noise(float x, float y, float scale, std::uint32_t seed)
{
    const float fx = x / scale, fy = y / scale;
    // floor, unlike a plain cast, keeps the cells evenly spaced across zero, and the offset moves
    // their indices into the positive range.
    const auto ix = std::uint32_t(int(std::floor(fx)) + 100000), iy = std::uint32_t(int(std::floor(fy)) + 100000);
    float tx = fx - std::floor(fx), ty = fy - std::floor(fy);
    // Eases the position within the cell so that the slope is zero at both ends and no crease
    // shows along cell borders: 0.25 becomes 0.156, while 0.5 stays 0.5.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](std::uint32_t a, std::uint32_t b) { return float(Hash(a, b, seed) & 0xFFFF) / 32767.5f - 1; };
    // Blends along x on the cell's upper and lower edges, then between the two along y.
    const float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
    const float bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s out.ppm width height\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || w <= 0 || h <= 0)
        return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    // A fixed start value, so the grain repeats from run to run.
    std::uint32_t rng = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = float(x) / float(w), v = float(y) / float(h);
            // Sky-to-ground light, a few soft colour fields, a sun-like blob.
            float base[3] = {70 + 120 * (1 - v), 90 + 90 * (1 - v) + 30 * u, 120 + 110 * (1 - v) - 40 * u};
            const float dx = u - 0.7f, dy = v - 0.3f;
            // The blob is 1 at its centre and about 0.30 at a distance of 0.2. Distances are
            // fractions of width and height, so it stretches with the picture's shape.
            const float blob = std::exp(-(dx * dx + dy * dy) * 30);
            // Noise scales are in pixels: a larger picture shows more features, not bigger ones.
            const float field = Noise(float(x), float(y), 900, 1);
            // Hard-edged "objects": ground with foliage-like texture, a building block.
            const bool ground = v > 0.62f + 0.05f * Noise(float(x), 0, 300, 2);
            // Tested after the ground, so where the two overlap the block's colours win and the
            // texture factor is 1.6 * 0.5 = 0.8.
            const bool block = u > 0.15f && u < 0.4f && v > 0.35f && v < 0.8f;
            float tex = 22 * Noise(float(x), float(y), 120, 3) + 14 * Noise(float(x), float(y), 24, 4) +
                9 * Noise(float(x), float(y), 5, 5) + 8 * Noise(float(x), float(y), 1.7f, 6);
            if (ground) {
                base[0] = 60 + 40 * field;
                base[1] = 95 + 30 * field;
                base[2] = 40;
                tex *= 1.6f;
            }
            if (block) {
                // The middle cell of every three by three, each 37x53 pixels, so windows repeat
                // every 111 pixels across and 159 down.
                const bool window = (x / 37) % 3 == 1 && (y / 53) % 3 == 1;
                base[0] = base[1] = base[2] = window ? 40 : 150 + 20 * field;
                tex *= 0.5f;
            }
            for (int c = 0; c < 3; ++c) {
                rng = rng * 1664525u + 1013904223u;
                // Takes the top eight bits because the low bits of such a generator repeat after
                // short periods. The grain runs from -5 to just under 5.
                const float grain = float(int(rng >> 24) - 128) / 128.0f * 5.0f;
                // The field moves green against red and blue, so it changes the hue more than the
                // brightness.
                const float val = base[c] + 90 * blob + 25 * field * (c == 1 ? -1 : 1) + tex + grain;
                // Converting a float outside 0..255 to a byte is undefined, so the clamp has to
                // come first.
                row[std::size_t(x) * 3 + std::size_t(c)] = std::uint8_t(std::clamp(val, 0.0f, 255.0f));
            }
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
