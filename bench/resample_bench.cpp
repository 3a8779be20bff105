// Resample of a large photo: gfx::ResampleImage against OpenCV's cv::resize with INTER_AREA, on one
// thread and on all, and Pillow's BOX beside it when bench/run.sh could time that.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/graphics/Halftone.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Resample.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

struct Case {
    const char* name;
    int width;
    int height;
    bool indexed;
};

bool LoadPhoto(const char* path, gfx::Image& photo)
{
    std::string reason;
    auto in = codecs::FileSource::Open(path, &reason);
    if (!in) {
        std::fprintf(stderr, "%s: %s\n", path, reason.c_str());
        return false;
    }
    codecs::DecodedImage img;
    const codecs::Status st = codecs::DecodeJpeg(*in, img);
    if (!st) {
        std::fprintf(stderr, "decode failed: %s\n", st.Message().c_str());
        return false;
    }
    photo.Attach(std::move(img.bitmap));
    return true;
}

// A fixed palette, so the indexed image does not depend on a quantiser: the 6x6x6 colour cube
// (entries 0..215) and 40 greys (216..255). Near-grey pixels take a grey, the rest the nearest
// cube colour.
bool MakeIndexed(const gfx::Image& photo, gfx::Image& indexed)
{
    const int w = photo.GetWidth(), h = photo.GetHeight();
    if (!indexed.Create(w, h, 8))
        return false;
    gfx::RGBQuad table[256];
    for (int i = 0; i < 216; ++i)
        table[i] = gfx::RGBQuad{std::uint8_t(i % 6 * 51), std::uint8_t(i / 6 % 6 * 51), std::uint8_t(i / 36 * 51), 0};
    for (int i = 0; i < 40; ++i) {
        const auto v = std::uint8_t((i * 255 + 19) / 39);
        table[216 + i] = gfx::RGBQuad{v, v, v, 0};
    }
    indexed.SetColorTable(0, 256, table);

    const gfx::Bitmap& from = *photo.GetBitmap();
    const auto* fromRow = static_cast<const std::uint8_t*>(photo.GetBits());
    auto* toRow = static_cast<std::uint8_t*>(indexed.GetBits());
    for (int y = 0; y < h; ++y, fromRow -= from.Stride(), toRow += indexed.GetPitch()) {
        for (int x = 0; x < w; ++x) {
            const int b = fromRow[3 * x], g = fromRow[3 * x + 1], r = fromRow[3 * x + 2];
            const int spread = std::max({r, g, b}) - std::min({r, g, b});
            if (spread < 12)
                toRow[x] = std::uint8_t(216 + ((r + g + b) * 39 + 382) / 765);
            else
                toRow[x] = std::uint8_t((b + 25) / 51 + (g + 25) / 51 * 6 + (r + 25) / 51 * 36);
        }
    }
    return true;
}

// OpenCV sees the rows in stored order, bottom row first: a Mat's step cannot be negative, and
// the area mean of a flipped image is the flipped area mean, so the cost is the same and the
// result lines up with ours row for row in storage.
cv::Mat WrapRows(const gfx::Bitmap& b)
{
    return cv::Mat(b.Height(), b.Width(), CV_8UC3, const_cast<std::uint8_t*>(b.Data()), b.Stride());
}

// OpenCV has no palette mode, so it resizes the indexed image's 24-bit B, G, R expansion.
cv::Mat ExpandIndexed(const gfx::Bitmap& b)
{
    cv::Mat bgr(b.Height(), b.Width(), CV_8UC3);
    const gfx::RGBQuad* table = b.ColorTable();
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* from = b.Data() + std::size_t(y) * b.Stride();
        std::uint8_t* to = bgr.ptr<std::uint8_t>(y);
        for (int x = 0; x < b.Width(); ++x) {
            const gfx::RGBQuad& c = table[from[x]];
            to[3 * x] = c.blue;
            to[3 * x + 1] = c.green;
            to[3 * x + 2] = c.red;
        }
    }
    return bgr;
}

int MaxDifference(const gfx::Bitmap& ours, const cv::Mat& theirs)
{
    int worst = 0;
    for (int y = 0; y < ours.Height(); ++y) {
        const std::uint8_t* a = ours.Data() + std::size_t(y) * ours.Stride();
        const std::uint8_t* b = theirs.ptr<std::uint8_t>(y);
        for (int i = 0; i < ours.Width() * 3; ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    return worst;
}

// Pillow's medians, written by bench/run.sh as lines of "WIDTHxHEIGHT MS".
std::map<std::pair<int, int>, double> ReadPillow(const char* path)
{
    std::map<std::pair<int, int>, double> ms;
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return ms;
    int w = 0, h = 0;
    double t = 0;
    while (std::fscanf(f, "%dx%d %lf", &w, &h, &t) == 3)
        ms[{w, h}] = t;
    std::fclose(f);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg [pillow-medians.txt]\n", argv[0]);
        return 2;
    }
    gfx::Image photo;
    if (!LoadPhoto(argv[1], photo) || photo.GetBPP() != 24) {
        std::fprintf(stderr, "need a 24-bit colour JPEG\n");
        return 1;
    }
    gfx::Image indexed;
    if (!MakeIndexed(photo, indexed)) {
        std::fprintf(stderr, "out of memory for the indexed image\n");
        return 1;
    }
    const cv::Mat photoMat = WrapRows(*photo.GetBitmap());
    const cv::Mat indexedMat = ExpandIndexed(*indexed.GetBitmap());
    const auto pillow = argc > 2 ? ReadPillow(argv[2]) : std::map<std::pair<int, int>, double>{};

    const int ourThreads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // setNumThreads(0) would make OpenCV run sequentially, so "all" is the core count.
    const int cvThreads = cv::getNumberOfCPUs();

    std::printf("Resample of a %dx%d image (median of 15, ms)\n", photo.GetWidth(), photo.GetHeight());
    std::printf("%-14s %-10s %8s %8s %8s %9s %8s %8s %9s %9s %6s\n", "image", "to", "ours", "ours 1T", "OpenCV",
                "OpenCV 1T", "1T o/cv", "all o/cv", "Pillow", "1T o/pil", "diff");
    const Case cases[] = {{"24-bit", 1920, 1280, false},
                          {"24-bit", 600, 400, false},
                          {"24-bit", 7000, 5000, false},
                          {"8-bit indexed", 1920, 1280, true}};
    bool ok = true;
    bool goalMet = true;
    for (const Case& c : cases) {
        const gfx::Image& src = c.indexed ? indexed : photo;
        const cv::Mat& srcMat = c.indexed ? indexedMat : photoMat;
        // Each call makes a new result and frees it, as a Resize of the program does.
        auto ours = [&] {
            gfx::Image out;
            ok = gfx::ResampleImage(src, c.width, c.height, out) == gfx::ResampleResult::Done && ok;
        };
        auto opencv = [&] {
            cv::Mat out;
            cv::resize(srcMat, out, cv::Size(c.width, c.height), 0, 0, cv::INTER_AREA);
        };

        gfx::SetHalftoneThreadLimit(0);
        const double oursMs = bench::MedianMs(ours);
        gfx::SetHalftoneThreadLimit(1);
        const double oursOneMs = bench::MedianMs(ours);
        gfx::SetHalftoneThreadLimit(0);
        cv::setNumThreads(cvThreads);
        const double cvMs = bench::MedianMs(opencv);
        cv::setNumThreads(1);
        const double cvOneMs = bench::MedianMs(opencv);
        cv::setNumThreads(cvThreads);
        goalMet = goalMet && oursOneMs <= cvOneMs;

        // Both are the exact area mean, so the 24-bit results should agree to rounding; ours
        // maps indexed results back to the colour table, OpenCV's stay 24-bit, so no check there.
        char diff[16] = "-";
        if (!c.indexed) {
            gfx::Image out;
            cv::Mat theirs;
            ok = gfx::ResampleImage(src, c.width, c.height, out) == gfx::ResampleResult::Done && ok;
            cv::resize(srcMat, theirs, cv::Size(c.width, c.height), 0, 0, cv::INTER_AREA);
            if (!out.IsNull())
                std::snprintf(diff, sizeof diff, "%d", MaxDifference(*out.GetBitmap(), theirs));
        }
        char pillowMs[16] = "-", pillowRatio[16] = "-";
        if (const auto it = pillow.find({c.width, c.height}); it != pillow.end() && !c.indexed) {
            std::snprintf(pillowMs, sizeof pillowMs, "%.2f", it->second);
            std::snprintf(pillowRatio, sizeof pillowRatio, "%.2f", oursOneMs / it->second);
        }
        char size[24];
        std::snprintf(size, sizeof size, "%dx%d", c.width, c.height);
        std::printf("%-14s %-10s %8.2f %8.2f %8.2f %9.2f %8.2f %8.2f %9s %9s %6s\n", c.name, size, oursMs, oursOneMs,
                    cvMs, cvOneMs, oursOneMs / cvOneMs, oursMs / cvMs, pillowMs, pillowRatio, diff);
    }

    // A band millions of pixels wide and a few tall: the stretch plans it in column tiles and
    // sums each row's source rows before stretching across. Each call makes 780 MB of pixels,
    // so three runs after one warm-up.
    {
        const int w = 20000000, h = 13;
        auto ours = [&] {
            gfx::Image out;
            ok = gfx::ResampleImage(photo, w, h, out) == gfx::ResampleResult::Done && ok;
        };
        auto opencv = [&] {
            cv::Mat out;
            cv::resize(photoMat, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        };
        gfx::SetHalftoneThreadLimit(0);
        const double oursMs = bench::MedianMs(ours, 3, 1);
        gfx::SetHalftoneThreadLimit(1);
        const double oursOneMs = bench::MedianMs(ours, 3, 1);
        gfx::SetHalftoneThreadLimit(0);
        const double cvMs = bench::MedianMs(opencv, 3, 1);
        cv::setNumThreads(1);
        const double cvOneMs = bench::MedianMs(opencv, 3, 1);
        cv::setNumThreads(cvThreads);
        std::printf("%-14s %-10s %8.2f %8.2f %8.2f %9.2f %8.2f %8.2f %9s %9s %6s\n", "24-bit", "20Mx13", oursMs,
                    oursOneMs, cvMs, cvOneMs, oursOneMs / cvOneMs, oursMs / cvMs, "-", "-", "-");
    }
    if (!ok) {
        std::fprintf(stderr, "a resample was refused\n");
        return 1;
    }
    std::printf("ours: gfx::ResampleImage (halftone stretch, exact area mean, new bitmap each call), up to %d "
                "threads; ours 1T: held to one thread\n", ourThreads);
    std::printf("OpenCV %s: cv::resize INTER_AREA into a new Mat each call, %d threads (setNumThreads), "
                "1T: setNumThreads(1)\n", CV_VERSION, cvThreads);
    std::printf("8-bit indexed: a fixed 256-colour table (6x6x6 cube + 40 greys); ours resamples the indexed "
                "image and maps each mean to its nearest table colour; OpenCV has no palette mode, so it "
                "resizes the 24-bit B, G, R expansion (made once, untimed)\n");
    if (pillow.empty())
        std::printf("Pillow: not timed (no medians given; bench/run.sh times it when python3-pil is installed)\n");
    else
        std::printf("Pillow: Image.resize BOX of the same photo decoded by Pillow (RGB), one thread; 1T o/pil: "
                    "ours 1T / Pillow\n");
    std::printf("o/cv: ours / OpenCV; diff: largest byte difference between our result and OpenCV's\n");
    std::printf("20Mx13: 20000000x13, median of 3 after one warm-up, outside the goal; OpenCV's INTER_AREA "
                "interpolates where it enlarges, so its result is not an area mean there and is not compared\n");
    std::printf("goal ours 1T <= OpenCV 1T (ratio at most 1.0) in every case: %s\n", goalMet ? "met" : "NOT met");
    return 0;
}
