// An image's colours on screen and on paper: converted from its profile to the screen's (or
// sRGB when printing) as Little CMS computes it, the stored pixels left as they were.
#include "platform/colour/DisplayTransform.h"
#include "platform/graphics/DC.h"
#include "platform/graphics/Image.h"

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <lcms2.h>

#include <cstring>
#include <vector>

using namespace gfx;

namespace {

enum class Space { Srgb, P3 };

// An empty result stands for sRGB, both for an image that carries no profile and for the screen.
// The P3 bytes come from Qt, and the code under test and the expected values are given the same
// ones.
std::vector<std::uint8_t> Icc(Space space)
{
    if (space == Space::Srgb)
        return {};
    const QByteArray bytes = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    return {bytes.begin(), bytes.end()};
}

cmsHPROFILE Open(Space space)
{
    if (space == Space::Srgb)
        return cmsCreate_sRGBProfile();
    // Little CMS keeps its own copy of a profile opened for reading from memory, so this local
    // vector may go out of scope while the handle is in use.
    const std::vector<std::uint8_t> icc = Icc(space);
    return cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
}

// B, G, R bytes as Little CMS converts them, perceptual intent.
std::vector<std::uint8_t> Converted(std::vector<std::uint8_t> bgr, Space from, Space to)
{
    // Colours already in the target space are expected exactly as stored, without the rounding a
    // trip through a transform could bring.
    if (from == to)
        return bgr;
    cmsHPROFILE in = Open(from), out = Open(to);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    // Converts in place, which works because both sides have the same layout. The count is in
    // pixels, so the vector must hold whole triples.
    cmsDoTransform(t, bgr.data(), bgr.data(), cmsUInt32Number(bgr.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return bgr;
}

// Six pixels in B, G, R order: full red, green and blue, an orange, a mid grey and a dark brown.
// The full primaries matter most from P3 to sRGB, where they lie outside the target's range.
const std::vector<std::uint8_t> kColours{0, 0, 255, 0, 255, 0, 255, 0, 0, 40, 160, 220, 128, 128, 128, 10, 20, 30};

} // namespace

class ImageColourTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and data row. The screen profile is shared
    // between them, and followsTheScreen counts on starting without one.
    void cleanup() { colour::SetScreenProfile({}); }

    void drawn_data()
    {
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("printing");
        QTest::addColumn<int>("expected");  // the space the stored colours are converted to
        // The spaces travel as int because a test data column needs a type known to Qt's meta-type
        // system.
        const int srgb = int(Space::Srgb), p3 = int(Space::P3);
        QTest::newRow("untagged on an sRGB screen: as stored") << srgb << srgb << false << srgb;
        QTest::newRow("P3 on an sRGB screen") << p3 << srgb << false << srgb;
        QTest::newRow("P3 on a P3 screen: as stored") << p3 << p3 << false << p3;
        QTest::newRow("untagged on a P3 screen") << srgb << p3 << false << p3;
        // Differs from the P3 on P3 row only in the printing flag, so it shows that the screen's
        // profile has no say on paper.
        QTest::newRow("P3 printed from a P3 screen: sRGB") << p3 << p3 << true << srgb;
    }

    void drawn()
    {
        QFETCH(int, image);
        QFETCH(int, screen);
        QFETCH(bool, printing);
        QFETCH(int, expected);
        colour::SetScreenProfile(Icc(Space(screen)));
        const int n = int(kColours.size() / 3);
        BitmapHandle bmp = Bitmap::Create(n, 1, 24);
        std::memcpy(bmp->Row(0), kColours.data(), kColours.size());
        Image img;
        img.Attach(std::move(bmp));
        codecs::Metadata metadata;
        metadata.icc = Icc(Space(image));
        img.SetMetadata(metadata);

        QImage out(n, 1, QImage::Format_RGB32);
        QPainter painter(&out);
        DC dc(&painter, out.rect(), printing);
        // Source and destination are both n x 1, so the stretch mixes no neighbours and any change
        // in a pixel comes from the colour conversion.
        dc.SetStretchBltMode(HALFTONE);
        QVERIFY(img.StretchBlt(dc, 0, 0, n, 1));
        painter.end();

        const std::vector<std::uint8_t> want = Converted(kColours, Space(image), Space(expected));
        for (int x = 0; x < n; ++x) {
            const QRgb got = out.pixel(x, 0);
            // The expected bytes are in B, G, R order and qRgb takes red first, hence the falling
            // indices.
            const QRgb wanted = qRgb(want[3 * x + 2], want[3 * x + 1], want[3 * x]);
            // Within a level of Little CMS's own answer: the copy is made with its optimised transform.
            QVERIFY2(qAbs(qRed(got) - qRed(wanted)) <= 1 && qAbs(qGreen(got) - qGreen(wanted)) <= 1 &&
                         qAbs(qBlue(got) - qBlue(wanted)) <= 1,
                     qPrintable(QStringLiteral("pixel %1: %2, not %3").arg(x).arg(got, 8, 16).arg(wanted, 8, 16)));
        }
        // Drawing must convert a copy: the image's own pixels are still the bytes put in.
        QVERIFY(std::memcmp(img.GetBitmap()->Row(0), kColours.data(), kColours.size()) == 0);
    }

    // A new screen profile reaches an image already drawn.
    void followsTheScreen()
    {
        BitmapHandle bmp = Bitmap::Create(1, 1, 24);
        std::memcpy(bmp->Row(0), kColours.data() + 9, 3);
        Image img;
        img.Attach(std::move(bmp));
        const Bitmap* asStored = img.DrawnBitmap(colour::Target::Screen, false);
        // The same pointer, not merely equal pixels: no copy is made when there is nothing to
        // convert.
        QCOMPARE(asStored, img.GetBitmap());
        colour::SetScreenProfile(Icc(Space::P3));
        // Nothing was changed on the image itself, so the answer from the first call must not be
        // reused once the screen's profile is different.
        const Bitmap* converted = img.DrawnBitmap(colour::Target::Screen, false);
        QVERIFY(converted != img.GetBitmap());
        const std::vector<std::uint8_t> want = Converted({kColours.begin() + 9, kColours.begin() + 12}, Space::Srgb, Space::P3);
        for (int c = 0; c < 3; ++c)
            QVERIFY(qAbs(int(converted->Row(0)[c]) - int(want[std::size_t(c)])) <= 1);
    }
};

QTEST_MAIN(ImageColourTest)
#include "image_colour_test.moc"
