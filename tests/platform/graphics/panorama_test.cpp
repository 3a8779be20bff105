#include "platform/graphics/Halftone.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Resample.h"
#include "support/MemoryAvailable.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A panorama of a billion pixels, 40000 x 25000 in 8-bit grey, through everything an image goes
// through: made and saved as a JPEG by our own encoder, decoded, drawn whole onto a small
// surface, resampled, saved again as a PNG and read back. The made bitmap is calloc'd and only
// its marks are written, so it costs address space; the decoded one costs its gigabyte. About
// ten seconds under the sanitizers.

using namespace gfx;

namespace {

constexpr int kWidth = 40000;
constexpr int kHeight = 25000;
// Flat squares on the 8 x 8 blocks of the JPEG, so that they decode to their value: one in the
// top-left corner, one in the bottom-right; the rest is black.
constexpr int kMark = 256;
constexpr int kTopLeft = 200;
constexpr int kBottomRight = 255;
// The decoded bitmap, the made one's pages written or read, and the encoders' and decoders'
// buffers, with room to spare.
constexpr std::uint64_t kNeededBytes = std::uint64_t(3) << 30;

int Grey(const Image& image, int x, int y)
{
    const Bitmap& bmp = *image.GetBitmap();
    return bmp.ColorTable()[bmp.Row(y)[x]].green;
}

int Grey(const std::vector<std::uint32_t>& surface, int width, int x, int y)
{
    return int((surface[std::size_t(y) * std::size_t(width) + std::size_t(x)] >> 8) & 0xFF);
}

bool Near(int value, int wanted) { return std::abs(value - wanted) <= 2; }

} // namespace

class PanoramaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void madeDecodedDrawnResampledSaved()
    {
        const std::uint64_t available = test::MemoryAvailable();
        if (available < kNeededBytes)
            QSKIP(qPrintable(QStringLiteral("a %1 x %2 image needs %3 MB of memory, and %4 MB is available")
                                 .arg(kWidth).arg(kHeight).arg(kNeededBytes >> 20).arg(available >> 20)));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString made = dir.filePath(QStringLiteral("made.jpg"));
        {
            Image source;
            QVERIFY(source.Create(kWidth, kHeight, 8));
            std::vector<RGBQuad> ramp(256);
            for (int i = 0; i < 256; ++i)
                ramp[std::size_t(i)] = RGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
            source.SetColorTable(0, 256, ramp.data());
            auto* top = static_cast<std::uint8_t*>(source.GetBits());
            for (int y = 0; y < kMark; ++y) {
                std::memset(top + source.GetPitch() * y, kTopLeft, kMark);
                std::memset(top + source.GetPitch() * (kHeight - 1 - y) + (kWidth - kMark), kBottomRight, kMark);
            }
            const codecs::Status saved = source.Save(made);
            QVERIFY2(saved.ok(), saved.Message().c_str());
        }

        Image image;
        const codecs::Status loaded = image.Load(made);
        QVERIFY2(loaded.ok(), loaded.Message().c_str());
        QCOMPARE(image.GetWidth(), kWidth);
        QCOMPARE(image.GetHeight(), kHeight);
        QCOMPARE(image.GetBPP(), 8);
        QVERIFY(Near(Grey(image, 0, 0), kTopLeft));
        QVERIFY(Near(Grey(image, kMark - 1, kMark - 1), kTopLeft));
        QVERIFY(Near(Grey(image, kWidth / 2, kHeight / 2), 0));
        QVERIFY(Near(Grey(image, kWidth - kMark, kHeight - kMark), kBottomRight));
        QVERIFY(Near(Grey(image, kWidth - 1, kHeight - 1), kBottomRight));

        // Drawn whole at a fortieth of its sides: each surface pixel the mean of 40 x 40.
        constexpr int kDrawnW = kWidth / 40, kDrawnH = kHeight / 40;
        std::vector<std::uint32_t> drawn(std::size_t(kDrawnW) * kDrawnH);
        Surface32 surface{reinterpret_cast<std::uint8_t*>(drawn.data()), 4 * kDrawnW, 0, 0, kDrawnW, kDrawnH};
        QVERIFY(HalftoneStretch(*image.GetBitmap(), Rect{0, 0, kWidth, kHeight}, surface, Rect{0, 0, kDrawnW, kDrawnH}));
        QVERIFY(Near(Grey(drawn, kDrawnW, 0, 0), kTopLeft));
        QVERIFY(Near(Grey(drawn, kDrawnW, kDrawnW / 2, kDrawnH / 2), 0));
        QVERIFY(Near(Grey(drawn, kDrawnW, kDrawnW - 1, kDrawnH - 1), kBottomRight));

        // Resampled to a tenth of its sides, as Resize does.
        Image small;
        QCOMPARE(ResampleImage(image, kWidth / 10, kHeight / 10, small), ResampleResult::Done);
        QCOMPARE(small.GetWidth(), kWidth / 10);
        QVERIFY(Near(Grey(small, 0, 0), kTopLeft));
        QVERIFY(Near(Grey(small, kWidth / 20, kHeight / 20), 0));
        QVERIFY(Near(Grey(small, kWidth / 10 - 1, kHeight / 10 - 1), kBottomRight));

        // Saved whole again, as a PNG, and read back as it was.
        const QString again = dir.filePath(QStringLiteral("again.png"));
        const codecs::Status saved = image.Save(again);
        QVERIFY2(saved.ok(), saved.Message().c_str());
        image.Destroy();
        const codecs::Status reloaded = image.Load(again);
        QVERIFY2(reloaded.ok(), reloaded.Message().c_str());
        QCOMPARE(image.GetWidth(), kWidth);
        QCOMPARE(image.GetHeight(), kHeight);
        QVERIFY(Near(Grey(image, kMark - 1, 0), kTopLeft));
        QVERIFY(Near(Grey(image, kMark, 0), 0));
        QVERIFY(Near(Grey(image, kWidth - 1, kHeight - 1), kBottomRight));
    }
};

QTEST_GUILESS_MAIN(PanoramaTest)
#include "panorama_test.moc"
