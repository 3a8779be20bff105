// The difference of two large photos: gfx::ComputeDifference against OpenCV's cv::absdiff plus
// cv::minMaxLoc (the difference and its largest value, which the scale needs), on one thread and
// on all.
#include "bench/BenchUtil.h"
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/graphics/Difference.h"

#include <opencv2/core.hpp>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace {

gfx::BitmapHandle LoadPhoto(const char* path)
{
    std::string reason;
    auto in = codecs::FileSource::Open(path, &reason);
    if (!in) {
        std::fprintf(stderr, "%s: %s\n", path, reason.c_str());
        return nullptr;
    }
    codecs::DecodedImage img;
    const codecs::Status st = codecs::DecodeJpeg(*in, img);
    if (!st) {
        std::fprintf(stderr, "decode failed: %s\n", st.Message().c_str());
        return nullptr;
    }
    return std::move(img.bitmap);
}

// The photo with every byte moved by up to 12 either way, as a second exposure or a lossy
// re-encoding would, leaving about one pixel in six as it was: the largest difference is small,
// so the result is scaled, as it is for most real pairs.
gfx::BitmapHandle Perturbed(const gfx::Bitmap& from)
{
    gfx::BitmapHandle out = gfx::Bitmap::Create(from.Width(), from.Height(), from.BitsPerPixel());
    if (!out)
        return out;
    std::uint32_t state = 12345;
    for (int y = 0; y < from.Height(); ++y) {
        const std::uint8_t* src = from.Row(y);
        std::uint8_t* dst = out->Row(y);
        for (int x = 0; x < from.Width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const bool keep = (state >> 8) % 6 == 0;
            for (int c = 0; c < 3; ++c) {
                const int v = src[3 * x + c];
                const int moved = keep ? v : v + int((state >> (10 + 7 * c)) % 25) - 12;
                dst[3 * x + c] = std::uint8_t(std::clamp(moved, 0, 255));
            }
        }
    }
    return out;
}

// OpenCV sees the rows in stored order, bottom row first (a Mat's step cannot be negative);
// the difference does not care which way up the rows are.
cv::Mat WrapRows(const gfx::Bitmap& b)
{
    return cv::Mat(b.Height(), b.Width(), CV_8UC3, const_cast<std::uint8_t*>(b.Data()), b.Stride());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    const gfx::BitmapHandle photo = LoadPhoto(argv[1]);
    if (!photo || photo->BitsPerPixel() != 24) {
        std::fprintf(stderr, "need a 24-bit colour JPEG\n");
        return 1;
    }
    const gfx::BitmapHandle other = Perturbed(*photo);
    if (!other) {
        std::fprintf(stderr, "out of memory for the second image\n");
        return 1;
    }
    const cv::Mat a = WrapRows(*photo);
    const cv::Mat b = WrapRows(*other);

    bool ok = true;
    // Each call makes a new result and frees it, as the program's command does.
    auto ours = [&] { ok = gfx::ComputeDifference(*photo, *other).bitmap != nullptr && ok; };
    double cvLargest = 0;
    auto opencv = [&] {
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        double least = 0;
        cv::minMaxLoc(diff.reshape(1), &least, &cvLargest);
    };

    // For reference: OpenCV writing into the same Mat every time, so its pages are already there.
    cv::Mat reused;
    auto opencvReused = [&] {
        cv::absdiff(a, b, reused);
        double least = 0, most = 0;
        cv::minMaxLoc(reused.reshape(1), &least, &most);
    };

    const int ourThreads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // setNumThreads(0) would make OpenCV run sequentially, so "all" is the core count.
    const int cvThreads = cv::getNumberOfCPUs();
    gfx::SetDifferenceThreadLimit(0);
    const double oursMs = bench::MedianMs(ours);
    gfx::SetDifferenceThreadLimit(1);
    const double oursOneMs = bench::MedianMs(ours);
    gfx::SetDifferenceThreadLimit(0);
    cv::setNumThreads(cvThreads);
    const double cvMs = bench::MedianMs(opencv);
    cv::setNumThreads(1);
    const double cvOneMs = bench::MedianMs(opencv);
    const double cvReusedOneMs = bench::MedianMs(opencvReused);
    cv::setNumThreads(cvThreads);
    if (!ok) {
        std::fprintf(stderr, "a difference was refused\n");
        return 1;
    }

    // Both must agree on what the scale rests on, and on the PSNR.
    const gfx::DifferenceStats st = gfx::ComputeDifference(*photo, *other).stats;
    const double cvPsnr = cv::PSNR(a, b);
    std::printf("Difference of two %dx%d 24-bit images (median of 15, ms)\n", photo->Width(), photo->Height());
    std::printf("%8s %8s %8s %9s %8s %8s %10s %10s\n", "ours", "ours 1T", "OpenCV", "OpenCV 1T", "1T o/cv", "all o/cv",
                "reused 1T", "1T o/reu");
    std::printf("%8.2f %8.2f %8.2f %9.2f %8.2f %8.2f %10.2f %10.2f\n", oursMs, oursOneMs, cvMs, cvOneMs,
                oursOneMs / cvOneMs, oursMs / cvMs, cvReusedOneMs, oursOneMs / cvReusedOneMs);
    std::printf("ours: gfx::ComputeDifference (difference, differing pixels, largest, squares for the PSNR, then "
                "scaled so the largest shows as 255; new bitmap each call), up to %d threads; ours 1T: held to one "
                "thread\n", ourThreads);
    std::printf("OpenCV %s: cv::absdiff into a new Mat each call and cv::minMaxLoc of it, %d threads "
                "(setNumThreads), 1T: setNumThreads(1)\n", CV_VERSION, cvThreads);
    std::printf("the second image: the photo with bytes moved by up to 12, one pixel in six kept; %llu of %llu "
                "pixels differ, largest %d (OpenCV %.0f), PSNR %.2f dB (cv::PSNR %.2f)\n",
                static_cast<unsigned long long>(st.differing), static_cast<unsigned long long>(st.pixels), st.largest,
                cvLargest, st.psnr.value_or(0.0), cvPsnr);
    std::printf("reused 1T: OpenCV 1T into one Mat kept over the runs, which ours cannot do as every call makes a "
                "new bitmap; o/reu: ours 1T / that\n");
    std::printf("o/cv: ours / OpenCV\n");
    std::printf("goal ours 1T <= OpenCV 1T (ratio at most 1.0): %s\n", oursOneMs <= cvOneMs ? "met" : "NOT met");
    return st.largest == int(cvLargest) ? 0 : 1;
}
