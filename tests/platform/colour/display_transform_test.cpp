/*
 * Checks the colour transforms that take image pixels to sRGB or to the screen's profile, mostly
 * against what Little CMS computes for the same colours. Profiles are built in memory and wrapped
 * in image metadata; the transform made from that is run over BGR or BGRA pixels, a palette or a
 * whole bitmap. No transform at all is also a result: it means the pixels can be shown as they
 * are, whether they already match or their colour data cannot be used. The screen profile is
 * shared state, so it is cleared after each test.
 */
#include "platform/colour/DisplayTransform.h"
#include "platform/pixels/RowReader.h"

#include <QtTest>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace colour;
using Bytes = std::vector<std::uint8_t>;

// Lets the metadata travel as a column of a test table.
Q_DECLARE_METATYPE(codecs::Metadata)

namespace {

// Takes over the profile and closes it, so the caller must not use the handle again. The first
// call, without a buffer, only finds the size.
Bytes Save(cmsHPROFILE p)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// Takes over the curve and frees it. One curve serves all three channels, and it must live until
// the profile has been made and saved.
Bytes RgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve)
{
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Bytes bytes = Save(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

cmsToneCurve* SrgbCurve()
{
    // Order g, a, b, c, d: from d upwards the result is (a * x + b) to the power g, below it c *
    // x.
    const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// ROMM RGB: D50, its published primaries and the 1.8 curve with its linear foot.
const Bytes& ProPhoto()
{
    static const Bytes bytes = [] {
        // The two parts meet at 1/32: (1/32) to the power 1.8 is 1/512, and so is 1/32 * 1/16.
        const cmsFloat64Number p[5] = {1.8, 1.0, 0.0, 1.0 / 16, 1.0 / 32};
        return RgbProfile({0.3457, 0.3585, 1}, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                          cmsBuildParametricToneCurve(nullptr, 4, p));
    }();
    return bytes;
}

// Display P3: the DCI primaries at D65 with the sRGB curve.
const Bytes& DisplayP3()
{
    static const Bytes bytes = RgbProfile({0.3127, 0.3290, 1}, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                                          SrgbCurve());
    return bytes;
}

Bytes SrgbBytes()
{
    return Save(cmsCreate_sRGBProfile());
}

// Like RgbProfile, frees the curve it is given.
Bytes GreyProfile(cmsToneCurve* curve)
{
    Bytes bytes = Save(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

cmsHPROFILE Open(const Bytes& icc)
{
    return icc.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
}

// What Little CMS itself makes of B, G, R pixels going from one profile (empty for sRGB) to another.
Bytes Reference(const Bytes& from, const Bytes& to, Bytes bgr, cmsUInt32Number inputFormat = TYPE_BGR_8)
{
    cmsHPROFILE a = Open(from), b = Open(to);
    cmsHTRANSFORM t = cmsCreateTransform(a, inputFormat, b, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // A finished transform does not need its profiles any more, so both can be closed before it
    // runs.
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    // Grey input has one byte a pixel, colour input three, while the output has three either way:
    // 16 grey levels give 48 bytes.
    const std::size_t pixels = bgr.size() / (inputFormat == TYPE_GRAY_8 ? 1 : 3);
    Bytes out(3 * pixels);
    cmsDoTransform(t, bgr.data(), out.data(), cmsUInt32Number(pixels));
    cmsDeleteTransform(t);
    return out;
}

// Takes the three colour bytes of one pixel; a step of 4 passes over the alpha in BGRA data.
Bytes Pixel(const Bytes& pixels, std::size_t index, std::size_t step)
{
    return Bytes(pixels.begin() + std::ptrdiff_t(step * index), pixels.begin() + std::ptrdiff_t(step * index + 3));
}

codecs::Metadata Tagged(Bytes icc)
{
    codecs::Metadata m;
    m.icc = std::move(icc);
    return m;
}

// Seven pixels in B, G, R order: black, white, a mid grey and four colours.
const Bytes kColours = {0, 0, 0, 255, 255, 255, 128, 128, 128, 200, 64, 128, 10, 240, 30, 250, 20, 40, 90, 180, 250};

} // namespace

class DisplayTransformTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test, and after each row of a table, even when it failed.
    // Without it the profiles set in screenTarget would still be there for later tests.
    void cleanup() { SetScreenProfile({}); }

    void profileConvertsAsLittleCms_data()
    {
        QTest::addColumn<Bytes>("icc");
        QTest::newRow("ProPhoto") << ProPhoto();
        QTest::newRow("Display P3") << DisplayP3();
    }
    void profileConvertsAsLittleCms()
    {
        QFETCH(Bytes, icc);
        auto t = MakeDisplayTransform(Tagged(icc), Target::Srgb);
        QVERIFY(t);
        const Bytes expected = Reference(icc, {}, kColours);
        // If the reference changed nothing, a transform that did nothing would pass the comparison
        // below.
        QVERIFY(expected != kColours);
        Bytes bgr = kColours;
        t->ConvertBgr(bgr.data(), bgr.size() / 3);
        QCOMPARE(bgr, expected);
        Bytes bgra;
        for (std::size_t i = 0; i < kColours.size(); i += 3)
            bgra.insert(bgra.end(), {kColours[i], kColours[i + 1], kColours[i + 2], std::uint8_t(i * 7)});
        t->ConvertBgra(bgra.data(), bgra.size() / 4);
        for (std::size_t i = 0; i < bgra.size() / 4; ++i) {
            QCOMPARE(Pixel(bgra, i, 4), Pixel(expected, i, 3));
            // Pixel i was built from offset 3 * i, so its alpha is 21 * i: pixel 2 must still have
            // 42.
            QCOMPARE(bgra[4 * i + 3], std::uint8_t(3 * i * 7));
        }
    }

    void nothingToConvert_data()
    {
        QTest::addColumn<codecs::Metadata>("source");
        codecs::Metadata m;
        QTest::newRow("untagged") << m;
        m.pngColour.srgbIntent = 0;
        QTest::newRow("PNG sRGB chunk") << m;
        // The metadata is changed from row to row and keeps earlier values until it is reset. Here
        // the intent is still set and has to win, since a gamma of 1.0 alone does call for a
        // transform.
        m.pngColour.gamma = 1.0;
        QTest::newRow("PNG sRGB chunk beside a gAMA") << m;
        m = codecs::Metadata{};
        m.pngColour.gamma = 0.45455;
        QTest::newRow("PNG gAMA 1/2.2") << m;
        // Order: white x and y, then red, green and blue.
        m.pngColour.chromaticities = std::vector<double>{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        QTest::newRow("PNG gAMA 1/2.2, cHRM of sRGB") << m;
        // By itself this gamma gives a transform, as pngGamma shows, so an empty result in the
        // next three rows comes from the unusable chromaticities.
        m.pngColour.gamma = 1.0;
        m.pngColour.chromaticities = std::vector<double>{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60};
        QTest::newRow("PNG cHRM short of blue") << m;
        m.pngColour.chromaticities = std::vector<double>{0.3127, 0, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        QTest::newRow("PNG cHRM white y zero") << m;
        // Primaries that all fall on one point span no colours, so no matrix can be derived from
        // them.
        m.pngColour.chromaticities = std::vector<double>{0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
        QTest::newRow("PNG cHRM primaries all alike") << m;
        m = codecs::Metadata{};
        // Each ordered comparison with NaN is false, so a check that only rejects values too small
        // or too large would let it through.
        m.pngColour.gamma = std::nan("");
        QTest::newRow("PNG gAMA not a number") << m;

        QTest::newRow("embedded sRGB") << Tagged(SrgbBytes());
        std::mt19937 rng(7);
        Bytes garbage(3000);
        for (auto& b : garbage)
            b = std::uint8_t(rng());
        QTest::newRow("garbage") << Tagged(garbage);
        // An ICC header is 128 bytes long, so nothing of the tag table is left.
        QTest::newRow("ProPhoto cut to its header") << Tagged(Bytes(ProPhoto().begin(), ProPhoto().begin() + 128));
        QTest::newRow("ProPhoto cut in half") << Tagged(Bytes(ProPhoto().begin(), ProPhoto().begin() + ProPhoto().size() / 2));
        Bytes cmyk = ProPhoto();
        // Bytes 12 to 15 of the header hold the device class and 16 to 19 the colour space; the
        // rest stays ProPhoto.
        std::memcpy(cmyk.data() + 12, "prtrCMYK", 8);
        QTest::newRow("CMYK printer profile") << Tagged(cmyk);
        QTest::newRow("Lab profile") << Tagged(Save(cmsCreateLab4Profile(nullptr)));
        QTest::newRow("grey of the sRGB curve") << Tagged(GreyProfile(SrgbCurve()));
    }
    void nothingToConvert()
    {
        QFETCH(codecs::Metadata, source);
        QVERIFY(!MakeDisplayTransform(source, Target::Srgb));
    }

    // gAMA holds the encoding exponent: 1.0 marks linear samples, which sRGB shows lighter.
    void pngGamma_data()
    {
        QTest::addColumn<double>("gamma");
        QTest::addColumn<bool>("withChrm");
        QTest::newRow("linear") << 1.0 << false;
        QTest::newRow("linear, cHRM of sRGB") << 1.0 << true;
        QTest::newRow("gamma 1/3") << 1 / 3.0 << false;
    }
    void pngGamma()
    {
        QFETCH(double, gamma);
        QFETCH(bool, withChrm);
        codecs::Metadata m;
        m.pngColour.gamma = gamma;
        if (withChrm)
            m.pngColour.chromaticities = std::vector<double>{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        auto t = MakeDisplayTransform(m, Target::Srgb);
        QVERIFY(t);
        for (int v : {32, 128, 200}) {
            // Undoes the file's encoding, then applies sRGB's. With gamma 1.0, 128 is 0.502
            // linear, which sRGB encodes as 0.737, so 188 is expected.
            const double linear = std::pow(v / 255.0, 1 / gamma);
            const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            const int expected = int(std::lround(255 * srgb));
            std::uint8_t px[3] = {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
            t->ConvertBgr(px, 1);
            // One level of difference is allowed for rounding.
            for (std::uint8_t c : px)
                QVERIFY2(std::abs(c - expected) <= 1, qPrintable(QString("%1 became %2, not %3").arg(v).arg(c).arg(expected)));
        }
    }

    // Writers mean sRGB's curve by 1/2.2, so with P3's cHRM the file is Display P3.
    void pngGammaOfSrgbWithP3Chromaticities()
    {
        codecs::Metadata m;
        m.pngColour.gamma = 0.45455;
        m.pngColour.chromaticities = std::vector<double>{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        auto t = MakeDisplayTransform(m, Target::Srgb);
        QVERIFY(t);
        Bytes bgr = kColours;
        t->ConvertBgr(bgr.data(), bgr.size() / 3);
        // Equality with the ICC reference is exact, so the PNG values must lead to the same curve
        // and primaries as the profile.
        QCOMPARE(bgr, Reference(DisplayP3(), {}, kColours));
    }

    // Grey pixels get what Little CMS makes of the grey; a channel at a time, hues stay.
    void greyProfile()
    {
        const Bytes icc = GreyProfile(cmsBuildGamma(nullptr, 1.0));
        auto t = MakeDisplayTransform(Tagged(icc), Target::Srgb);
        QVERIFY(t);
        Bytes levels;
        // Steps of 17 give sixteen levels and hit both ends, 0 and 255.
        for (int v = 0; v < 256; v += 17)
            levels.push_back(std::uint8_t(v));
        const Bytes expected = Reference(icc, {}, levels, TYPE_GRAY_8);
        Bytes bgra;
        for (std::uint8_t v : levels)
            bgra.insert(bgra.end(), {v, v, v, 77});
        t->ConvertBgra(bgra.data(), levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            QCOMPARE(Pixel(bgra, i, 4), Pixel(expected, i, 3));
            QCOMPARE(bgra[4 * i + 3], std::uint8_t(77));
        }
        // B, G, R: only red is set. The linear curve makes it lighter, while a zero channel must
        // stay zero for the hue to hold.
        std::uint8_t reddish[3] = {0, 0, 128};
        t->ConvertBgr(reddish, 1);
        QCOMPARE(int(reddish[0]), 0);
        QVERIFY(reddish[2] > 128);
    }

    void convertForDisplay_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("is565");
        QTest::newRow("1-bit") << 1 << false;
        QTest::newRow("4-bit") << 4 << false;
        QTest::newRow("8-bit") << 8 << false;
        QTest::newRow("16-bit 5-5-5") << 16 << false;
        QTest::newRow("16-bit 5-6-5") << 16 << true;
        QTest::newRow("24-bit") << 24 << false;
        QTest::newRow("32-bit") << 32 << false;
    }
    void convertForDisplay()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        auto t = MakeDisplayTransform(Tagged(DisplayP3()), Target::Srgb);
        QVERIFY(t);
        // Odd width for row padding, rows for several bands.
        const int w = 37, h = 101;
        std::mt19937 rng(bpp);
        gfx::BitmapHandle src = gfx::Bitmap::Create(w, h, bpp);
        // Only red and green need setting, since blue takes the lowest five bits in both layouts.
        if (is565) {
            src->redMask = 0xF800;
            src->greenMask = 0x07E0;
        }
        // Random bytes fill the row padding too, and the copy taken below covers it.
        for (std::size_t i = 0; i < src->ByteSize(); ++i)
            src->Data()[i] = std::uint8_t(rng());
        for (int i = 0; i < src->ColorCount(); ++i)
            src->ColorTable()[i] = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 0};
        if (bpp <= 8)
            src->paletteAlpha.assign(std::size_t(src->ColorCount()), 128);
        const Bytes original(src->Data(), src->Data() + src->ByteSize());

        gfx::BitmapHandle out = ConvertForDisplay(*src, *t);
        QVERIFY(out);
        // The conversion must work on a bitmap of its own and leave the source untouched.
        QCOMPARE(Bytes(src->Data(), src->Data() + src->ByteSize()), original);
        QCOMPARE(out->Width(), w);
        QCOMPARE(out->Height(), h);
        // 16-bit pixels come out as 24-bit, because converted 8-bit channels would lose precision
        // in 5 or 6 bits.
        QCOMPARE(out->BitsPerPixel(), bpp == 16 ? 24 : bpp);
        // With a palette only the colour table is converted. The indices and the palette's alpha
        // must be carried over as they are, so there are no pixels to compare afterwards.
        if (bpp <= 8) {
            QCOMPARE(Bytes(out->Data(), out->Data() + out->ByteSize()), original);
            QCOMPARE(out->paletteAlpha, src->paletteAlpha);
            for (int i = 0; i < src->ColorCount(); ++i) {
                gfx::RGBQuad c = src->ColorTable()[i];
                t->ConvertTable(&c, 1);
                QCOMPARE(out->ColorTable()[i], c);
            }
            return;
        }
        std::vector<std::uint32_t> in(w);
        for (int y = 0; y < h; ++y) {
            // The source row is read as BGRA whatever its depth, then converted a pixel at a time.
            // The whole-bitmap result must equal that, wherever its rows were split.
            gfx::ReadRowBgra(*src, y, 0, w, in.data());
            const std::uint8_t* row = out->Row(y);
            for (int x = 0; x < w; ++x) {
                std::uint8_t px[4];
                std::memcpy(px, &in[x], 4);
                if (bpp == 32) {
                    t->ConvertBgra(px, 1);
                    QCOMPARE(Bytes(row + 4 * x, row + 4 * x + 4), Bytes(px, px + 4));
                } else {
                    t->ConvertBgr(px, 1);
                    QCOMPARE(Bytes(row + 3 * x, row + 3 * x + 3), Bytes(px, px + 3));
                }
            }
        }
    }

    void screenTarget()
    {
        const codecs::Metadata proPhoto = Tagged(ProPhoto());
        auto toSrgb = MakeDisplayTransform(proPhoto, Target::Screen);
        QVERIFY(toSrgb);
        // This compares the transforms themselves, not their output: asking again must hand back
        // the one already made.
        QCOMPARE(MakeDisplayTransform(proPhoto, Target::Screen), toSrgb);
        // No screen profile is set yet, so the screen counts as sRGB and an untagged image needs
        // nothing.
        QVERIFY(!MakeDisplayTransform(codecs::Metadata{}, Target::Screen));

        const std::uint64_t generation = ScreenProfileGeneration();
        SetScreenProfile(DisplayP3());
        QVERIFY(ScreenProfileGeneration() != generation);
        auto toP3 = MakeDisplayTransform(proPhoto, Target::Screen);
        QVERIFY(toP3);
        Bytes bgr = kColours;
        toP3->ConvertBgr(bgr.data(), bgr.size() / 3);
        QCOMPARE(bgr, Reference(ProPhoto(), DisplayP3(), kColours));
        // A new screen profile must not disturb the sRGB transform, which is still the earlier
        // one, while the screen target must no longer return it.
        QCOMPARE(MakeDisplayTransform(proPhoto, Target::Srgb), toSrgb);
        QVERIFY(MakeDisplayTransform(proPhoto, Target::Screen) != toSrgb);

        // Untagged means sRGB, which a P3 screen shows less saturated unless converted.
        auto untagged = MakeDisplayTransform(codecs::Metadata{}, Target::Screen);
        QVERIFY(untagged);
        bgr = kColours;
        untagged->ConvertBgr(bgr.data(), bgr.size() / 3);
        QCOMPARE(bgr, Reference({}, DisplayP3(), kColours));
        QVERIFY(!MakeDisplayTransform(codecs::Metadata{}, Target::Srgb));
        // The image's profile is the screen's own, so there is nothing to convert.
        QVERIFY(!MakeDisplayTransform(Tagged(DisplayP3()), Target::Screen));

        // Bytes that are no profile are still stored and returned as given, but the screen then
        // counts as sRGB again.
        SetScreenProfile(Bytes(500, 0x41));
        QVERIFY(!MakeDisplayTransform(codecs::Metadata{}, Target::Screen));
        QCOMPARE(ScreenProfile(), Bytes(500, 0x41));
    }
};

QTEST_GUILESS_MAIN(DisplayTransformTest)
#include "display_transform_test.moc"
