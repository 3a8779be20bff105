// Saving the decoded photo: Image::Save as JPEG against cjpeg at quality 75, and as PNG against
// ImageMagick's convert at the same zlib level and filter choice; in process and as processes.
#include "bench/BenchUtil.h"
#include "platform/codecs/PngBands.h"
#include "platform/codecs/Registry.h"
#include "platform/graphics/Image.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// ImageMagick's PNG -quality: the tens digit is the zlib level, the units digit the filter
// choice; 5 is adaptive except for colour-mapped images, libpng's own default, which ours keeps.
constexpr const char* kMagickQuality = "65";
// An odd count, so the element MedianMs picks after sorting is the true middle one: 9 / 2 is index
// 4, with four figures on either side. An even count would give the upper of the two middle ones.
constexpr int kJpegRounds = 9;
constexpr int kPngRounds = 5;

// Set by the jobs and by DecodeMs, and never cleared, so one failure anywhere makes the later
// checks stop before figures are worked out from a run that did not finish. It also keeps the
// messages down to the first failing job.
bool failed = false;


using Job = std::function<void()>;

// The list needs at least two elements, the program and its first argument, because the failure
// message prints both.
Job Process(std::vector<std::string> args)
{
    // The job owns its argument list, so the temporary lists built inside main's calls may go away
    // before it runs.
    return [args = std::move(args)] {
        // The tool runs before the flag is looked at, so a job still does its full work in the
        // rounds after a failure.
        if (!bench::RunTool(args) && !failed) {
            std::fprintf(stderr, "failed: %s %s\n", args[0].c_str(), args[1].c_str());
            failed = true;
        }
    };
}

// The image is held by reference and must outlive the job; the path is copied, since callers pass
// temporaries.
Job Saving(const gfx::Image& image, const QString& path)
{
    return [&image, path] {
        const codecs::Status status = image.Save(path);
        if (!status && !failed) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), status.Message().c_str());
            failed = true;
        }
    };
}

// One untimed call of each job unless cold, then rounds that call each in turn, so that the
// machine slowing down or speeding up during the minutes this takes moves every figure alike.
// Cold is for the 16000 x 12000 image, where one call of each is a minute and a half.
std::vector<double> MedianMs(const std::vector<Job>& jobs, int rounds, bool cold = false)
{
    // These calls also create the output files, so the timed saves that follow replace a file that
    // already exists. A cold run creates them in its first round instead.
    for (const Job& job : jobs)
        if (!cold)
            job();
    // One list per job in the order given. The medians come back in that same order, and callers
    // pick them out by position.
    std::vector<std::vector<double>> ms(jobs.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            jobs[i]();
            ms[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::vector<double> medians;
    // Sorting drops the order of the rounds, which nothing needs by now. There must be at least
    // one round, or there is no middle element to read; with a single round the median is that one
    // figure.
    for (std::vector<double>& m : ms) {
        std::sort(m.begin(), m.end());
        medians.push_back(m[m.size() / 2]);
    }
    return medians;
}

double DecodeMs(const QString& path)
{
    bool ok = true;
    const double ms = bench::MedianMs([&] {
        codecs::DecodedImage decoded;
        // The decode stands left of the && so that it runs on each repetition. With ok first, a
        // failure would skip the later decodes and time an empty call.
        ok = bool(codecs::DecodeFile(path.toStdString(), decoded)) && ok;
    }, 5, 1);
    // Adds to the flag rather than assigning it, so a good decode cannot hide an earlier failure.
    failed = failed || !ok;
    return ms;
}

// A ratio equal to the goal counts as met. The answer is only printed and does not change the exit
// code.
const char* Goal(double ratio, double goal)
{
    return ratio <= goal ? "met" : "NOT met";
}

// A file that cannot be opened makes the answer false, so a missing output reads as different
// rather than equal. Both files are held in memory whole while they are compared.
bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
}

// A save with the banded PNG writer held to `threads` (0: the pool's), or with libpng's single
// stream when bands is -1.
Job SavingWith(const gfx::Image& image, const QString& path, int bands, int threads)
{
    // The band count and thread limit are settings of the codec, not arguments of Save, so the job
    // sets them just before saving and puts both back to 0 afterwards. Without that, the next job
    // in the round would save under this one's limits.
    return [&image, path, bands, threads] {
        codecs::SetPngBandCount(bands);
        codecs::SetPngThreadLimit(threads);
        // Builds the plain saving job and calls it on the spot, which keeps its error report and
        // its use of the failed flag.
        Saving(image, path)();
        codecs::SetPngBandCount(0);
        codecs::SetPngThreadLimit(0);
    };
}

// Debian's ImageMagick policy caps an image at 128 megapixels and its pixel cache at 1 GiB of
// disk; a policy of its own, found first through MAGICK_CONFIGURE_PATH, lets it hold 16000 x 12000.
bool RaiseMagickLimits(const QString& folder)
{
    // 16000 x 12000 is 192 megapixels, above the 128 of the stock policy and well below the 1GP
    // area set here.
    QFile f(folder + "/policy.xml");
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("<policymap>\n"
            "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
            "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
            "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
            "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
            "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
            "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
            "</policymap>\n");
    // Closing writes out what is buffered, so the policy is complete on disk before a convert
    // process looks for it.
    f.close();
    // This changes the environment of the whole benchmark process, so it holds for later runs too,
    // until another call names a different folder.
    return qputenv("MAGICK_CONFIGURE_PATH", folder.toLocal8Bit());
}

long long FileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// The banded PNG writer on the pool, on 8 threads and on one, and libpng's single stream, against
// convert reading the same pixels from a PPM (less its reading, timed with null:).
bool BandedPng(const gfx::Image& image, const QString& folder, const std::string& magick, bool large)
{
    auto at = [&](const char* name) { return folder + "/" + name; };
    // Written once and outside the timing: it is the input of both convert jobs below.
    if (!image.Save(at("in.ppm"))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(at("in.ppm")));
        return false;
    }
    const std::string ppm = at("in.ppm").toStdString();
    const int rounds = large ? 3 : kPngRounds;
    // Each job writes a file of its own name, so the outputs can be compared once the timing is
    // over. The order here fixes what f[0] to f[3] mean below.
    std::vector<Job> fast = {SavingWith(image, at("pool.png"), 0, 0), SavingWith(image, at("eight.png"), 0, 8),
                             Process({magick, ppm, "-quality", kMagickQuality, at("magick.png").toStdString()}),
                             Process({magick, ppm, "null:"})};
    // Kept out of the fast rounds so that a large image can have these two timed once while the
    // others get three rounds. Their order fixes w[0] and w[1].
    std::vector<Job> slow = {SavingWith(image, at("one.png"), 0, 1), SavingWith(image, at("single.png"), -1, 0)};
    const std::vector<double> f = MedianMs(fast, rounds, large);
    const std::vector<double> w = MedianMs(slow, large ? 1 : rounds, large);
    // No job needs the PPM any more, and removing it before the check frees the space on failure
    // as well. At three bytes a pixel it takes 576 MB for 16000 x 12000.
    QFile::remove(at("in.ppm"));
    if (failed)
        return false;
    // With 2400 ms for the PNG and 400 ms for null:, convert is charged 2000 ms, and the ratios
    // below divide by that.
    const double poolMs = f[0], eightMs = f[1], magickMs = f[2] - f[3], oneMs = w[0], singleMs = w[1];
    const long long banded = FileSize(at("pool.png")), single = FileSize(at("single.png"));
    const long long magickSize = FileSize(at("magick.png"));
    // Two comparisons cover all three files, since both are made against pool.png.
    const bool same = SameBytes(at("pool.png"), at("eight.png")) && SameBytes(at("pool.png"), at("one.png"));
    // How much larger the banded file is, in percent: 1,005,000 bytes against 1,000,000 gives
    // +0.5, and a smaller banded file gives a negative figure, which passes the 1% limit.
    const double growth = 100.0 * (double(banded) / double(single) - 1.0);
    std::printf("  %dx%d (ms, median of %d%s)\n", image.GetWidth(), image.GetHeight(), rounds,
                large ? "; one thread and libpng's stream timed once" : "");
    std::printf("    banded: pool (%d threads) %8.1f   8 threads %8.1f   1 thread %8.1f\n",
                QThreadPool::globalInstance()->maxThreadCount(), poolMs, eightMs, oneMs);
    std::printf("    libpng's single stream %8.1f   convert %8.1f - null: %6.1f = %8.1f\n", singleMs, f[2], f[3],
                magickMs);
    std::printf("    ours/convert: pool %.2f   8 threads %.2f   1 thread %.2f   single stream %.2f\n",
                poolMs / magickMs, eightMs / magickMs, oneMs / magickMs, singleMs / magickMs);
    std::printf("    bytes: banded %lld (%s at every thread count), single stream %lld (%+.3f%%), convert %lld\n",
                banded, same ? "the same" : "NOT the same", single, growth, magickSize);
    // All three conditions must hold: 280 ms against 1000 is 0.28 and passes on time, yet
    // differing bytes or 1.5% growth would still miss the goal. A missed goal is printed and the
    // function still returns true.
    std::printf("    goal <= 0.30x convert on 8 threads, within 1%% of the single stream: %s\n",
                eightMs / magickMs <= 0.30 && growth <= 1.0 && same ? "met" : "NOT met");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s photo.jpg path/to/tandrel-img [imagemagick-convert [large.png]]\n",
                     argv[0]);
        return 2;
    }
    const std::string tool = argv[2];
    const std::string magick = argc > 3 ? argv[3] : "convert";
    gfx::Image image;
    const codecs::Status loaded = image.Load(QString::fromLocal8Bit(argv[1]));
    // The load is checked first, so the depth is asked for only when an image was loaded.
    if (!loaded || image.GetBPP() != 24) {
        std::fprintf(stderr, "need a 24-bit colour photo: %s\n", loaded.Message().c_str());
        return 1;
    }
    // Beside the photo rather than in /tmp, which may be memory, so the fsyncs reach a disk.
    QTemporaryDir dir(QFileInfo(QString::fromLocal8Bit(argv[1])).absolutePath() + "/save-bench-XXXXXX");
    // The order matters: the folder has to exist before anything is saved in it. Its destructor
    // removes it with all its contents on each later return from main.
    if (!dir.isValid() || !image.Save(dir.filePath("photo.bmp")) || !image.Save(dir.filePath("photo.ppm"))) {
        std::fprintf(stderr, "cannot write the inputs in a temporary folder\n");
        return 1;
    }
    // Gives std::string for the tools' argument lists, while the Saving jobs take the QString from
    // filePath directly.
    auto at = [&](const char* name) { return dir.filePath(name).toStdString(); };
    const std::string bmp = at("photo.bmp"), ppm = at("photo.ppm");

    // The processes read the BMP: tandrel-img reads PPM through Qt's reader, BMP with its own.
    const double bmpReadMs = DecodeMs(dir.filePath("photo.bmp"));
    // Both read times are only printed, to show what the choice of input costs; no ratio below
    // uses them.
    const double ppmReadMs = DecodeMs(dir.filePath("photo.ppm"));

    // cjpeg's reader of an 8-bit PPM only freads the rows; cat reads the same bytes.
    const std::vector<double> jpeg = MedianMs({Saving(image, dir.filePath("ours.jpg")),
                                               Process({"cjpeg", "-quality", "75", "-outfile", at("cjpeg.jpg"), ppm}),
                                               Process({"cat", ppm}),
                                               Process({tool, "convert", bmp, at("tool.jpg")}),
                                               Process({"cjpeg", "-quality", "75", "-outfile", at("cjpeg.jpg"), bmp})},
                                              kJpegRounds);
    // The positions follow the job list above, so a job added or moved there must be matched here.
    // The same holds for the PNG list.
    const double saveJpegMs = jpeg[0], cjpegPpmMs = jpeg[1], catPpmMs = jpeg[2], toolJpegMs = jpeg[3],
                 cjpegBmpMs = jpeg[4];
    const std::vector<double> png = MedianMs({Saving(image, dir.filePath("ours.png")),
                                              Process({magick, bmp, "-quality", kMagickQuality, at("magick.png")}),
                                              Process({magick, bmp, "null:"}),
                                              Process({tool, "convert", bmp, at("tool.png")})},
                                             kPngRounds);
    const double savePngMs = png[0], magickPngMs = png[1], magickNullMs = png[2], toolPngMs = png[3];
    // Covers the two decodes and both sets of jobs at once, before any ratio is computed or
    // printed.
    if (failed)
        return 1;

    // The peer's encoding is what remains after its reading: 120 ms less 20 for cat leaves 100,
    // and a save of 105 ms then gives 1.05, inside the 1.10 goal.
    const double cjpegEncodeMs = cjpegPpmMs - catPpmMs;
    const double magickEncodeMs = magickPngMs - magickNullMs;
    const double jpegIn = saveJpegMs / cjpegEncodeMs, pngIn = savePngMs / magickEncodeMs;
    // Nothing is subtracted for whole processes, since both sides start up and read the same BMP.
    // The second ratio sets our BMP run against cjpeg's run from the PPM.
    const double jpegOut = toolJpegMs / cjpegBmpMs, jpegOutPpm = toolJpegMs / cjpegPpmMs;
    const double pngOut = toolPngMs / magickPngMs;
    std::printf("Saving a %dx%d 24-bit photo (ms, median of %d rounds for JPEG and %d for PNG, each round\n"
                "timing every program in turn)\n", image.GetWidth(), image.GetHeight(), kJpegRounds, kPngRounds);
    std::printf("JPEG: quality 75 against cjpeg -quality 75. PNG: libpng's defaults against %s -quality %s\n"
                "(zlib level 6, filter choice 5: adaptive unless colour-mapped, which is libpng's default)\n\n",
                magick.c_str(), kMagickQuality);

    std::printf("(a) in process: Image::Save into a temporary folder (atomic replace and fsyncs included),\n"
                "    against the peer's whole process less its reading of the input\n");
    std::printf("  JPEG  Image::Save %7.1f   cjpeg photo.ppm %7.1f - cat photo.ppm %6.1f = %7.1f"
                "   ours/cjpeg   %.2f\n", saveJpegMs, cjpegPpmMs, catPpmMs, cjpegEncodeMs, jpegIn);
    std::printf("  PNG   Image::Save %7.1f   convert photo.bmp %7.1f - to null: %6.1f = %7.1f"
                "   ours/convert %.2f\n\n", savePngMs, magickPngMs, magickNullMs, magickEncodeMs, pngIn);

    std::printf("(b) whole process, tandrel-img convert photo.bmp OUT against the peer reading the same BMP\n"
                "    (tandrel-img reads PPM through Qt: DecodeFile takes %.1f ms for photo.ppm, %.1f for photo.bmp)\n",
                ppmReadMs, bmpReadMs);
    std::printf("  JPEG  tandrel-img %7.1f   cjpeg   %7.1f   ours/cjpeg   %.2f"
                "   (cjpeg from photo.ppm, its plainest input: %.1f, ours/that %.2f)\n",
                toolJpegMs, cjpegBmpMs, jpegOut, cjpegPpmMs, jpegOutPpm);
    std::printf("  PNG   tandrel-img %7.1f   convert %7.1f   ours/convert %.2f\n\n", toolPngMs, magickPngMs,
                pngOut);

    // Both cjpeg jobs write cjpeg.jpg, and the one reading the BMP comes last in each round, so
    // that is the output compared here.
    const bool sameJpeg = SameBytes(dir.filePath("ours.jpg"), dir.filePath("cjpeg.jpg"));
    std::printf("Files: our JPEG %lld bytes, %s cjpeg's; our PNG %lld bytes, convert's %lld\n",
                QFileInfo(dir.filePath("ours.jpg")).size(), sameJpeg ? "byte for byte" : "NOT the same as",
                QFileInfo(dir.filePath("ours.png")).size(), QFileInfo(dir.filePath("magick.png")).size());
    std::printf("goal JPEG <= 1.10x cjpeg: in process %s; whole process %s (%s against cjpeg from the PPM)\n",
                Goal(jpegIn, 1.10), Goal(jpegOut, 1.10), Goal(jpegOutPpm, 1.10));
    std::printf("goal PNG <= 1.00x convert: in process %s; whole process %s\n\n", Goal(pngIn, 1.00),
                Goal(pngOut, 1.00));

    std::printf("PNG in bands: rows filtered as libpng does, deflated at level 6 a band per task on the pool,\n"
                "against %s -quality %s from a PPM; in process, Image::Save as above\n", magick.c_str(),
                kMagickQuality);
    // This has to follow the file sizes printed above, because BandedPng writes its own magick.png
    // into the same folder. The convert runs timed earlier did not have this policy.
    if (!RaiseMagickLimits(dir.path()) || !BandedPng(image, dir.path(), magick, false))
        return 1;
    if (argc > 4) {
        gfx::Image large;
        const QString largePath = QString::fromLocal8Bit(argv[4]);
        if (const codecs::Status s = large.Load(largePath); !s) {
            std::fprintf(stderr, "%s: %s\n", argv[4], s.Message().c_str());
            return 1;
        }
        // A second folder beside the large image, so its outputs land on that image's disk. It
        // needs its own policy file, and the call below points the environment at it.
        QTemporaryDir largeDir(QFileInfo(largePath).absolutePath() + "/save-bench-XXXXXX");
        if (!largeDir.isValid() || !RaiseMagickLimits(largeDir.path()) || !BandedPng(large, largeDir.path(), magick, true))
            return 1;
    }
    // Missed goals still end in 0. A run that could not be completed returns 1, and wrong usage
    // returns 2.
    return 0;
}
