/*
 * Checks that the toolbar's command list and its picture strip agree. Resources are registered
 * once, and each test then looks the bar up for itself. The bitmap test settles size, depth and
 * palette first, because the pixel reading after that relies on them. It then cuts the strip into
 * button-wide images and compares their palette indexes.
 */
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"
#include "res/Ids.h"

#include <QtTest>

#include <algorithm>
#include <vector>

// The main toolbar's registration and its bitmap, read back through our own
// BMP decoder: one 16-colour image per button, each drawn and told apart.

using codecs::DecodedImage;
using fw::Resources;
using fw::ToolBarRes;

namespace {

struct Rgb {
    int r, g, b;
};

// Order matters, since pixels store positions in this table: 1 is dark red, 4 dark blue, 7 light
// grey and 8 dark grey.
const Rgb kStandardPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// Works for 4-bit bitmaps only: two pixels share a byte, the left one in the high half. For x = 5
// it reads byte 2 and keeps the low half. Nothing here checks x or y against the bitmap's size.
int pixelIndex(const gfx::Bitmap& bitmap, int x, int y)
{
    const std::uint8_t byte = bitmap.Row(y)[x / 2];
    return x % 2 ? byte & 0x0F : byte >> 4;
}

} // namespace

class ToolBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void items();
    void bitmap();
};

// Qt Test runs this before the first test function, so both lookups below find the bar registered.
void ToolBarTest::initTestCase() { RegisterResources(); }

void ToolBarTest::items()
{
    const ToolBarRes* bar = Resources::ToolBar(IDR_MAINFRAME);
    QVERIFY(bar);
    QCOMPARE(bar->buttonWidth, 16);
    QCOMPARE(bar->buttonHeight, 15);
    // A 0 entry is a gap between groups and has no image in the strip, so image numbers count only
    // the other entries.
    const std::vector<int> expected = {
        fw::ID_FILE_OPEN, fw::ID_FILE_SAVE, fw::ID_FILE_SAVE_AS, 0,
        fw::ID_EDIT_CUT, fw::ID_EDIT_COPY, fw::ID_EDIT_PASTE, 0,
        fw::ID_FILE_PRINT, fw::ID_APP_ABOUT,
    };
    QCOMPARE(bar->items, expected);
    QCOMPARE(std::count(bar->items.begin(), bar->items.end(), 0), 2);
    QCOMPARE(std::count_if(bar->items.begin(), bar->items.end(), [](int id) { return id != 0; }), 8);
}

void ToolBarTest::bitmap()
{
    const ToolBarRes* bar = Resources::ToolBar(IDR_MAINFRAME);
    QVERIFY(bar);
    QVERIFY(!bar->bitmap.empty());

    codecs::MemorySource source(bar->bitmap.data(), bar->bitmap.size());
    DecodedImage image;
    const codecs::Status status = codecs::DecodeBmp(source, image);
    QVERIFY2(status.ok(), status.Message().c_str());
    QVERIFY(image.bitmap);
    const gfx::Bitmap& bitmap = *image.bitmap;

    const int buttons = int(std::count_if(bar->items.begin(), bar->items.end(), [](int id) { return id != 0; }));
    QCOMPARE(bitmap.Width(), 128);
    // Ties the strip to the list: 8 commands of 16 pixels make 128, so a button added without its
    // image fails here.
    QCOMPARE(bitmap.Width(), buttons * bar->buttonWidth);
    QCOMPARE(bitmap.Height(), bar->buttonHeight);
    QCOMPARE(bitmap.BitsPerPixel(), 4);
    QCOMPARE(bitmap.ColorCount(), 16);
    for (int i = 0; i < 16; ++i) {
        const gfx::RGBQuad& c = bitmap.ColorTable()[i];
        QVERIFY2(c.red == kStandardPalette[i].r && c.green == kStandardPalette[i].g && c.blue == kStandardPalette[i].b,
                 qPrintable(QStringLiteral("colour %1").arg(i)));
    }

    // Light grey is what the bar sees through, so each image needs enough of
    // anything else to be a picture at all.
    const int background = 7;
    std::vector<std::vector<int>> images(buttons);
    for (int k = 0; k < buttons; ++k) {
        int drawn = 0;
        for (int y = 0; y < bitmap.Height(); ++y) {
            for (int x = 0; x < bar->buttonWidth; ++x) {
                // Image k starts at column k * 16: for k = 2 and x = 3 that is column 35, the low
                // half of byte 17.
                const int index = pixelIndex(bitmap, k * bar->buttonWidth + x, y);
                images[k].push_back(index);
                drawn += index != background;
            }
        }
        QVERIFY2(drawn >= 10, qPrintable(QStringLiteral("image %1 has %2 drawn pixels").arg(k).arg(drawn)));
    }
    // Starting b at a + 1 compares each pair once, 28 pairs for 8 images.
    for (int a = 0; a < buttons; ++a)
        for (int b = a + 1; b < buttons; ++b)
            QVERIFY2(images[a] != images[b], qPrintable(QStringLiteral("images %1 and %2 are the same").arg(a).arg(b)));
}

QTEST_GUILESS_MAIN(ToolBarTest)
#include "toolbar_test.moc"
