// Redraw with: g++ -std=c++20 res/tools/make_toolbar_bmp.cpp -o /tmp/mk && /tmp/mk res/toolbar.bmp
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;

// Image k is the k-th button of the toolbar, separators not counted:
// Open, Save, Save As, Cut, Copy, Paste, Print, About.
using Picture = std::array<const char*, kButtonHeight>;

// One letter per pixel. '.' is light grey, the colour the toolbar sees through.
const Picture kPictures[] = {
    {   // Open: a folder with its front swung open.
        "................",
        ".kkkk...........",
        "kyyyyk..........",
        "kyyyyykkkkkkk...",
        "kyyyyyyyyyyyk...",
        "kyyyyyyyyyyyk...",
        "kyyyyyyyyyyyk...",
        "kyyykkkkkkkkkkkk",
        "kyykWYYYYYYYYYk.",
        "kyykYYYYYYYYYYk.",
        "kykYYYYYYYYYYk..",
        "kykYYYYYYYYYYk..",
        "kkYYYYYYYYYYk...",
        "kkkkkkkkkkkkk...",
        "................",
    },
    {   // Save: a floppy disk, label on top, shutter below.
        ".kkkkkkkkkkkkk..",
        ".kbkWWWWWWWWkbk.",
        ".kbkWWWWWWWWkbk.",
        ".kbkWddddddWkbk.",
        ".kbkWWWWWWWWkbk.",
        ".kbkWddddddWkbk.",
        ".kbkWWWWWWWWkbk.",
        ".kbbkkkkkkkkbbk.",
        ".kbbbbbbbbbbbbk.",
        ".kbbbbbbbbbbbbk.",
        ".kbbkkkkkkkkbbk.",
        ".kbbkWWWkkWWkbk.",
        ".kbbkWWWkkWWkbk.",
        ".kbbkWWWkkWWkbk.",
        ".kkkkkkkkkkkkkk.",
    },
    {   // Save As: a smaller floppy and a pencil writing a new name on it.
        ".............kk.",
        "............kMMk",
        "...........kMMk.",
        "..........kddk..",
        "kkkkkkkkkkYYk...",
        "kbkWWWWkkYYkbk..",
        "kbkWddkkYYkWbk..",
        "kbkWWWkYYkWWbk..",
        "kbbkkkWkkkkbbk..",
        "kbbbbbkkbbbbbk..",
        "kbbbbbbbbbbbbk..",
        "kbbkkkkkkkkbbk..",
        "kbbkWWkkWWWkbk..",
        "kbbkWWkkWWWkbk..",
        "kkkkkkkkkkkkkk..",
    },
    {   // Cut: open scissors, blades up, handles down.
        "...k........k...",
        "...kk......kk...",
        "....k......k....",
        "....kk....kk....",
        ".....kk..kk.....",
        "......kkkk......",
        ".......dd.......",
        "......rkkr......",
        ".....rr..rr.....",
        "..rrrr....rrrr..",
        ".r...r....r...r.",
        "r.....r..r.....r",
        "r.....r..r.....r",
        ".r...r....r...r.",
        "..rrr......rrr..",
    },
    {   // Copy: a page lying over another.
        "kkkkkkk.........",
        "kWWWWWkk........",
        "kWddddkWk.......",
        "kWWWWWkkk.......",
        "kWddddkkkkkkk...",
        "kWWWWWkWWWWWkk..",
        "kWddddkWWWWWkWk.",
        "kWWWWWkWWWWWkkkk",
        "kWddddkWddddddWk",
        "kWWWWWkWWWWWWWWk",
        "kkkkkkkWddddddWk",
        "......kWWWWWWWWk",
        "......kWddddddWk",
        "......kWWWWWWWWk",
        "......kkkkkkkkkk",
    },
    {   // Paste: a page laid on a clipboard.
        "....kkkkk.......",
        ".kkkkdddkkkk....",
        ".kyykkkkkyyk....",
        ".kyyyyyyyyyk....",
        ".kyyyyyyyyyk....",
        ".kyyykkkkkkkk...",
        ".kyyykWWWWWWkk..",
        ".kyyykWWWWWWkWk.",
        ".kyyykWWWWWWkkkk",
        ".kyyykWWWWWWWWWk",
        ".kyyykWdddddddWk",
        ".kyyykWWWWWWWWWk",
        ".kyyykWdddddddWk",
        ".kyyykWWWWWWWWWk",
        ".kkkkkkkkkkkkkkk",
    },
    {   // Print: a printer, paper going in at the back and out at the front.
        "................",
        "....kkkkkkkk....",
        "....kWWWWWWk....",
        "....kWddddWk....",
        "....kWWWWWWk....",
        "..kkkkkkkkkkkk..",
        ".kWWWWWWWWWWWWk.",
        ".kddddddddddGdk.",
        ".kddddddddddddk.",
        ".kkkkkkkkkkkkkk.",
        ".kdkWWWWWWWWkdk.",
        ".kkkWddddddWkkk.",
        "...kWWWWWWWWk...",
        "...kkkkkkkkkk...",
        "................",
    },
    {   // About: a question mark in a speech balloon.
        "....kkkkkkkk....",
        "..kkWWWWWWWWkk..",
        ".kWWWWbbbbWWWWk.",
        "kWWWWbbWWbbWWWWk",
        "kWWWWWWWWbbWWWWk",
        "kWWWWWWWbbWWWWWk",
        "kWWWWWWbbWWWWWWk",
        "kWWWWWWbbWWWWWWk",
        "kWWWWWWWWWWWWWWk",
        ".kWWWWWbbWWWWWk.",
        "..kkWWWWWWWWkk..",
        "....kWWkkkkk....",
        "...kWWk.........",
        "..kWk...........",
        ".kk.............",
    },
};

constexpr int kImageCount = sizeof kPictures / sizeof kPictures[0];

// The sixteen-colour palette, in its usual order, as R, G, B.
constexpr std::uint8_t kPalette[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// Lower case is the dark half of the palette, upper case the bright half.
int colorIndex(char c)
{
    static const char kLetters[] = "krgybmc.dRGYBMCW";
    const char* p = c ? std::strchr(kLetters, c) : nullptr;
    return p ? int(p - kLetters) : -1;
}

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s toolbar.bmp\n", argv[0]);
        return 2;
    }

    const int width = kButtonWidth * kImageCount;
    const int height = kButtonHeight;
    std::vector<std::vector<int>> pixels(height, std::vector<int>(width));
    for (int k = 0; k < kImageCount; ++k) {
        for (int y = 0; y < height; ++y) {
            const char* row = kPictures[k][y];
            if (std::strlen(row) != std::size_t(kButtonWidth)) {
                std::fprintf(stderr, "image %d row %d is not %d pixels wide\n", k, y, kButtonWidth);
                return 1;
            }
            for (int x = 0; x < kButtonWidth; ++x) {
                const int index = colorIndex(row[x]);
                if (index < 0) {
                    std::fprintf(stderr, "image %d row %d: unknown colour '%c'\n", k, y, row[x]);
                    return 1;
                }
                pixels[y][k * kButtonWidth + x] = index;
            }
        }
    }

    const std::uint32_t stride = (std::uint32_t(width) * 4 + 31) / 32 * 4;
    const std::uint32_t imageBytes = stride * std::uint32_t(height);
    const std::uint32_t pixelOffset = 14 + 40 + 16 * 4;

    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, pixelOffset + imageBytes);
    put32(out, 0);
    put32(out, pixelOffset);

    put32(out, 40);
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height));  // positive: bottom-up
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);  // BI_RGB
    put32(out, imageBytes);
    put32(out, 3780);  // 96 dpi
    put32(out, 3780);
    put32(out, 16);
    put32(out, 0);

    for (const auto& c : kPalette) {
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        out.push_back(0);
    }

    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x)
            row[x / 2] |= std::uint8_t(x % 2 ? pixels[y][x] : pixels[y][x] << 4);
        out.insert(out.end(), row.begin(), row.end());
    }

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
