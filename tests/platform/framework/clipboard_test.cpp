/*
 * Sends images through the system clipboard both ways: a patterned bitmap is copied, then read
 * back with fw::GetClipboardImage or as a QImage, and images placed there by Qt are pasted. The
 * depth may change on the way, so bitmaps are compared as the 32-bit pixels that Shown makes of
 * them. The clipboard outlives a single test, so each test clears or fills it before reading.
 * Oversized images are tried both as a real one-bit image and as hand-built PNG bytes.
 */
#include "platform/framework/Clipboard.h"

#include "platform/graphics/Image.h"
#include "platform/pixels/RowReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

#include <vector>

namespace {

// Plain leaves the masks as Create set them, which the 16-bit rows below count as 5-5-5. The last
// two differ only in the fourth byte of 32-bit pixels.
enum class Layout { Plain, Is565, WithAlpha, XByteJunk };

// An odd width, so that bits and nibbles of the last byte of a row are met, with a
// pattern of pixels that differs in every row.
gfx::BitmapHandle Pattern(int bpp, Layout layout)
{
    const int w = 13, h = 5;
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(w, h, bpp);
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i * 37 + 5), std::uint8_t(255 - i * 11), std::uint8_t(i * 101 + 3), 0};
    if (layout == Layout::Is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }
    // The whole stride is filled, so padding and the unused bits of the last pixel byte are not
    // zero: 13 one-bit pixels leave 3 spare bits in their second byte. At 32 bits the fourth byte
    // is then overwritten. WithAlpha at x = 0, y = 0 gives alpha 0 over the bytes 7, 60, 113, a
    // see-through pixel that still has a colour.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (std::size_t i = 0; i < bmp->Stride(); ++i)
            row[i] = std::uint8_t(i * 53 + y * 29 + 7);
        if (bpp == 32)
            for (int x = 0; x < w; ++x)
                row[4 * x + 3] = layout == Layout::WithAlpha ? std::uint8_t((x * 64 + y * 17) & 0xFF) : std::uint8_t(x * 19);
    }
    return bmp;
}

// Each pixel as drawn: 0xAARRGGBB, opaque unless the alpha mark says otherwise.
std::vector<std::uint32_t> Shown(const gfx::Bitmap& bmp, bool hasAlpha)
{
    std::vector<std::uint32_t> px(std::size_t(bmp.Width()) * std::size_t(bmp.Height()));
    for (int y = 0; y < bmp.Height(); ++y)
        gfx::ReadRowBgra(bmp, y, 0, bmp.Width(), px.data() + std::size_t(y) * std::size_t(bmp.Width()));
    // Without the mark the fourth byte means nothing, so it is forced to 255 on both sides of a
    // comparison. XByteJunk has 38 there at x = 2, which must not count as a difference.
    if (!hasAlpha)
        for (std::uint32_t& p : px)
            p |= 0xFF000000u;
    return px;
}

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The layout travels as an int and is cast back in the test. The two 32-bit rows show that the
    // mark, not the depth, decides the result: without it the fourth byte is dropped and 24 bits
    // come back.
    void copyThenPasteKeepsEveryColour_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("hasAlpha");
        QTest::addColumn<int>("pastedBpp");
        QTest::addColumn<bool>("pastedAlpha");
        const int plain = int(Layout::Plain);
        QTest::newRow("1-bit stays 1-bit") << 1 << plain << false << 1 << false;
        QTest::newRow("4-bit comes back as 8-bit") << 4 << plain << false << 8 << false;
        QTest::newRow("8-bit") << 8 << plain << false << 8 << false;
        QTest::newRow("16-bit 5-5-5 widened") << 16 << plain << false << 24 << false;
        QTest::newRow("16-bit 5-6-5 widened") << 16 << int(Layout::Is565) << false << 24 << false;
        QTest::newRow("24-bit") << 24 << plain << false << 24 << false;
        QTest::newRow("32-bit with alpha") << 32 << int(Layout::WithAlpha) << true << 32 << true;
        QTest::newRow("32-bit, fourth byte no alpha") << 32 << int(Layout::XByteJunk) << false << 24 << false;
    }

    void copyThenPasteKeepsEveryColour()
    {
        QFETCH(int, bpp);
        QFETCH(int, layout);
        QFETCH(bool, hasAlpha);
        QFETCH(int, pastedBpp);
        QFETCH(bool, pastedAlpha);
        gfx::Image image;
        image.Attach(Pattern(bpp, Layout(layout)), hasAlpha);
        QCOMPARE(image.HasAlpha(), hasAlpha);
        // Clearing first shows that the image found afterwards comes from this copy and not from
        // the row before.
        QGuiApplication::clipboard()->clear();
        QVERIFY(!fw::ClipboardHasImage());
        QVERIFY(fw::SetClipboardImage(image));
        QVERIFY(fw::ClipboardHasImage());

        const fw::ClipboardImage pasted = fw::GetClipboardImage();
        QCOMPARE(pasted.result, fw::ClipboardImageResult::Done);
        QVERIFY(pasted.bitmap);
        QVERIFY(pasted.reason.isEmpty());
        QCOMPARE(pasted.bitmap->BitsPerPixel(), pastedBpp);
        QCOMPARE(pasted.hasAlpha, pastedAlpha);
        QCOMPARE(pasted.size, QSize(image.GetWidth(), image.GetHeight()));
        // The depths may differ here, 4 against 8 for instance, so the pixels are compared instead
        // of the raw rows.
        QCOMPARE(Shown(*pasted.bitmap, pasted.hasAlpha), Shown(*image.GetBitmap(), hasAlpha));
    }

    // The colours other programs are given, read by Qt rather than by us.
    void otherProgramsSeeTheColoursShown_data()
    {
        // The same rows serve here; the two pasted columns are simply not fetched.
        copyThenPasteKeepsEveryColour_data();
    }

    void otherProgramsSeeTheColoursShown()
    {
        QFETCH(int, bpp);
        QFETCH(int, layout);
        QFETCH(bool, hasAlpha);
        const gfx::BitmapHandle bmp = Pattern(bpp, Layout(layout));
        QVERIFY(fw::SetClipboardImage(*bmp, hasAlpha));
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(bmp->Width(), bmp->Height()));
        // An unmarked 32-bit bitmap must reach others without an alpha channel, or its fourth byte
        // would be drawn as transparency.
        QCOMPARE(copied.hasAlphaChannel(), hasAlpha);
        const std::vector<std::uint32_t> shown = Shown(*bmp, hasAlpha);
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x)
                QCOMPARE(copied.pixel(x, y), shown[std::size_t(y) * std::size_t(bmp->Width()) + std::size_t(x)]);
    }

    void theDepthFollowsTheImage_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("hasAlpha");
        QTest::newRow("grey levels: an 8-bit grey table") << int(QImage::Format_Grayscale8) << qRgb(77, 77, 77) << 8 << false;
        QTest::newRow("an alpha channel, all opaque: 24-bit") << int(QImage::Format_ARGB32) << qRgba(10, 20, 30, 255) << 24 << false;
        QTest::newRow("one pixel see-through: 32-bit with the mark") << int(QImage::Format_ARGB32) << qRgba(10, 20, 30, 254) << 32 << true;
        // Full red and blue survive 5-6-5 exactly: 255 becomes 31, which widens back to 255.
        QTest::newRow("5-6-5 from elsewhere: 24-bit") << int(QImage::Format_RGB16) << qRgb(255, 0, 255) << 24 << false;
    }

    void theDepthFollowsTheImage()
    {
        QFETCH(int, format);
        QFETCH(QRgb, colour);
        QFETCH(int, bpp);
        QFETCH(bool, hasAlpha);
        QImage image(7, 3, QImage::Format_ARGB32);
        image.fill(qRgba(200, 100, 50, 255));
        // The colour goes into the very last of the 21 pixels, so a search for transparency that
        // stops early would miss the alpha of 254.
        image.setPixel(6, 2, colour);
        QGuiApplication::clipboard()->setImage(image.convertToFormat(QImage::Format(format)));
        const fw::ClipboardImage pasted = fw::GetClipboardImage();
        QCOMPARE(pasted.result, fw::ClipboardImageResult::Done);
        QCOMPARE(pasted.bitmap->BitsPerPixel(), bpp);
        QCOMPARE(pasted.hasAlpha, hasAlpha);
        std::uint32_t last = 0;
        // Reads columns 6 up to but not including 7 of row 2, a single pixel. Nothing is masked as
        // in Shown, so for an unmarked bitmap the reader itself must deliver 255 in the top byte.
        gfx::ReadRowBgra(*pasted.bitmap, 2, 6, 7, &last);
        const QRgb expected = QImage::Format(format) == QImage::Format_Grayscale8 ? colour
                              : hasAlpha ? colour : (colour | 0xFF000000u);
        QCOMPARE(last, std::uint32_t(expected));
    }

    void textAloneIsNothingToPaste()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("not a picture"));
        QVERIFY(!fw::ClipboardHasImage());
        const fw::ClipboardImage pasted = fw::GetClipboardImage();
        // Having nothing to paste is a result of its own with no reason text, unlike a refusal.
        QCOMPARE(pasted.result, fw::ClipboardImageResult::Nothing);
        QVERIFY(!pasted.bitmap);
        QVERIFY(pasted.reason.isEmpty());
    }

    // Just past the cap in pixels, and cheap to hold at one bit a pixel.
    void anImagePastTheCapIsRefusedWithTheCapsWords()
    {
        // That is 1,073,774,592 pixels, 32768 more than 2^30. A row takes 4100 bytes, so the whole
        // image needs about 128 MiB.
        QImage huge(32769, 32768, QImage::Format_Mono);
        // QImage turns null when its memory can't be had; that would otherwise look like a failed
        // paste.
        QVERIFY(!huge.isNull());
        huge.fill(0);
        QGuiApplication::clipboard()->setImage(huge);
        huge = QImage();
        const fw::ClipboardImage pasted = fw::GetClipboardImage();
        QCOMPARE(pasted.result, fw::ClipboardImageResult::TooLarge);
        QVERIFY(!pasted.bitmap);
        QCOMPARE(pasted.size, QSize(32769, 32768));
        QCOMPARE(pasted.reason, QStringLiteral("The image on the Clipboard is 32769 \u00D7 32768 pixels. ") +
                                    QString::fromStdString(gfx::BitmapCapText()));
    }

    // Another program's image comes encoded; its header alone refuses it, even
    // though an image that small would decode.
    void anotherProgramsOversizedImageIsRefusedFromItsHeader()
    {
        // The clipboard takes ownership of this object in setMimeData, so it is not deleted here.
        auto* data = new QMimeData;
        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(Qt::white);
        data->setImageData(small);
        // 40000 by 30000 is 1.2 thousand million pixels, while the image data beside it is 2 by 2.
        // A size of 2 by 2 in the result would mean the header was passed over.
        data->setData(QStringLiteral("image/png"), PngHeader(40000, 30000));
        QGuiApplication::clipboard()->setMimeData(data);
        const fw::ClipboardImage pasted = fw::GetClipboardImage();
        QCOMPARE(pasted.result, fw::ClipboardImageResult::TooLarge);
        QCOMPARE(pasted.size, QSize(40000, 30000));
    }

private:
    // CRC-32 bit by bit, low bit first, as PNG chunks need it. The subtraction turns the low bit
    // into a mask of all ones or all zeros, so the polynomial is applied only when that bit is
    // set.
    static std::uint32_t Crc(const QByteArray& bytes)
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (char ch : bytes) {
            // The cast matters where char is signed: the byte 0x9C from the width 40000 would
            // otherwise extend to 0xFFFFFF9C and flip the upper bits too.
            crc ^= std::uint8_t(ch);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // Most significant byte first, as PNG stores numbers: 40000 becomes 00 00 9C 40.
    static void AppendBig(QByteArray& out, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xFF));
    }

    // The length counts the body alone, but the checksum covers the type letters as well. The
    // empty IDAT thus has length 0 and a checksum over its four letters.
    static void AppendChunk(QByteArray& out, const char* type, const QByteArray& body)
    {
        AppendBig(out, std::uint32_t(body.size()));
        const QByteArray typed = QByteArray(type) + body;
        out.append(typed);
        AppendBig(out, Crc(typed));
    }

    // A PNG's signature and header up to where its pixels would begin.
    static QByteArray PngHeader(std::uint32_t width, std::uint32_t height)
    {
        QByteArray out("\x89PNG\r\n\x1a\n", 8);
        QByteArray ihdr;
        AppendBig(ihdr, width);
        AppendBig(ihdr, height);
        // The explicit 5 keeps the zero bytes, at which a plain string would end. With both sizes
        // the body reaches the 13 bytes an IHDR must have.
        ihdr.append(QByteArray("\x08\x02\x00\x00\x00", 5));
        AppendChunk(out, "IHDR", ihdr);
        AppendChunk(out, "IDAT", QByteArray());
        return out;
    }
};

// The clipboard needs a running application object, which this main creates before the tests.
QTEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
