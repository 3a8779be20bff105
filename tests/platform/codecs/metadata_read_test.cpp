/*
 * Builds small JPEG, PNG and GIF files in memory, with metadata blocks placed in them by hand, and
 * checks what the decoder reports. Every test passes its bytes to Decode, which writes them to a
 * file in a shared temporary directory and runs codecs::DecodeFile on it; the test then compares
 * the metadata, and in some cases the palette or the size, with what went in. Damaged ICC chunks
 * must cost only the profile, not the picture.
 */
#include "MetadataFixtures.h"
#include "platform/codecs/Registry.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

// Lets a vector of int be a test data column. It has to stand at global scope, ahead of the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Where char is signed, the byte FF is -1 in the QByteArray; the conversion to an unsigned byte
// makes it 255 again.
std::vector<std::uint8_t> Bytes(const QByteArray& b)
{
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

QByteArray Profile()
{
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

// Photoshop's image resources holding one IPTC-IIM block (resource 0x0404, no name).
QByteArray PhotoshopIptc(const QByteArray& iptc)
{
    // The length is given because the literal holds zero bytes, at the first of which a plain C
    // string would end. The 22 bytes are 14 of signature, 4 of "8BIM", 2 of resource number and 2
    // for the empty name.
    QByteArray b("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22);
    QByteArray size(4, '\0');
    // The size is big-endian and leaves out the padding: for the 17 bytes of kIptc it says 17, and
    // one zero byte follows to make the data even.
    qToBigEndian<quint32>(quint32(iptc.size()), size.data());
    b += size + iptc;
    if (iptc.size() % 2)
        b += '\0';
    return b;
}

// The odd length is useful: it brings in the padding byte, which must not turn up in the decoded
// block.
const QByteArray kIptc("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x78\x00\x05hello", 17);
const QByteArray kXmp("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");

// Sequence numbers start at 1 and, like the count, take one byte. The 12 bytes of the signature
// include its closing zero.
QByteArray IccSegment(int sequence, int count, const QByteArray& part)
{
    return QByteArray("ICC_PROFILE\0", 12) + char(sequence) + char(count) + part;
}

} // namespace

class MetadataReadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jpegBlocks();
    void iccChunks_data();
    void iccChunks();
    void pngChunks();
    void pngRawProfileExif();
    void pngColour_data();
    void pngColour();
    void paletteOpacity();
    void gifTransparencyAndComment();

private:
    // Gives the decoded picture even when decoding failed, with only a warning logged, so callers
    // check the bitmap before anything else.
    codecs::DecodedImage Decode(const QByteArray& file);
    QTemporaryDir dir_;
};

codecs::DecodedImage MetadataReadTest::Decode(const QByteArray& file)
{
    // The name has no extension, so the format must be recognised from the content. Each call
    // overwrites the file of the one before.
    const QString path = dir_.filePath(QStringLiteral("image"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        qFatal("cannot write %s", qPrintable(path));
    // Closing flushes the buffered bytes; DecodeFile opens the path on its own and could otherwise
    // find a short file.
    out.close();
    codecs::DecodedImage decoded;
    const codecs::Status status = codecs::DecodeFile(path.toStdString(), decoded);
    if (!status)
        qWarning("%s", status.reason().c_str());
    return decoded;
}

void MetadataReadTest::jpegBlocks()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QByteArray exif = test::ExifWithOrientation(1);
    const QByteArray icc = Profile();
    QVERIFY(icc.size() > 100);
    QByteArray file = test::Encoded(image, "jpg", 90);
    // Put in back to front, each after the APP0: the file holds them in the order listed.
    file = test::WithJpegSegment(file, 0xFE, "made in the test");
    file = test::WithJpegSegment(file, 0xED, PhotoshopIptc(kIptc));
    // Each insertion lands ahead of the earlier ones, so chunk 2 comes before chunk 1 in the file,
    // and the decoder has to order them by sequence number.
    file = test::WithJpegSegment(file, 0xE2, IccSegment(1, 2, icc.left(50)));
    file = test::WithJpegSegment(file, 0xE2, IccSegment(2, 2, icc.mid(50)));
    // XMP and EXIF share the APP1 marker, so only the signature at the start of the segment tells
    // them apart.
    file = test::WithJpegSegment(file, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + kXmp);
    file = test::WithJpegSegment(file, 0xE1, test::ExifApp1(exif));

    const codecs::DecodedImage decoded = Decode(file);
    QVERIFY(decoded.bitmap);
    const codecs::Metadata& m = decoded.metadata;
    QCOMPARE(m.exif, Bytes(exif));
    QCOMPARE(m.xmp, Bytes(kXmp));
    QCOMPARE(m.icc, Bytes(icc));
    // The IPTC block comes back bare, without the Photoshop wrapping around it.
    QCOMPARE(m.iptc, Bytes(kIptc));
    QCOMPARE(m.comment, std::string("made in the test"));
    QCOMPARE(m.orientationApplied, 1);
}

void MetadataReadTest::iccChunks_data()
{
    // Each chunk as sequence, count and which third of the profile it carries.
    QTest::addColumn<std::vector<int>>("chunks");
    QTest::addColumn<bool>("kept");
    QTest::newRow("in order") << std::vector<int>{1, 3, 0, 2, 3, 1, 3, 3, 2} << true;
    QTest::newRow("out of order") << std::vector<int>{3, 3, 2, 1, 3, 0, 2, 3, 1} << true;
    QTest::newRow("one missing") << std::vector<int>{1, 3, 0, 3, 3, 2} << false;
    // All three thirds are there, but sequence 2 comes twice; even a harmless repeat drops the
    // profile.
    QTest::newRow("one repeated") << std::vector<int>{1, 3, 0, 2, 3, 1, 2, 3, 1, 3, 3, 2} << false;
    // Three chunks arrive and the count says 3, so comparing totals is not enough: sequence 1
    // comes twice and 2 is absent.
    QTest::newRow("repeated in place of one") << std::vector<int>{1, 3, 0, 1, 3, 0, 3, 3, 2} << false;
    QTest::newRow("counts disagree") << std::vector<int>{1, 3, 0, 2, 2, 1, 3, 3, 2} << false;
    QTest::newRow("sequence 0") << std::vector<int>{0, 3, 0, 1, 3, 1, 2, 3, 2} << false;
    QTest::newRow("sequence past the count") << std::vector<int>{1, 2, 0, 3, 2, 1} << false;
    QTest::newRow("count 0") << std::vector<int>{0, 0, 0} << false;
}

void MetadataReadTest::iccChunks()
{
    QFETCH(std::vector<int>, chunks);
    QFETCH(bool, kept);
    const QByteArray icc = Profile();
    const qsizetype third = icc.size() / 3;
    QByteArray file = test::Encoded(QImage(4, 4, QImage::Format_RGB32), "jpg", 90);
    // Inserted after the APP0 each time, so the last listed goes in first.
    for (std::size_t i = chunks.size(); i >= 3; i -= 3) {
        // The index stands one past a group of three: at 9 it reads entries 6, 7 and 8. It ends at
        // 0, so the unsigned value never wraps.
        const int part = chunks[i - 1];
        // The last part takes the remainder as well: 100 bytes would split into 33, 33 and 34.
        const QByteArray bytes = part < 2 ? icc.mid(part * third, third) : icc.mid(2 * third);
        file = test::WithJpegSegment(file, 0xE2, IccSegment(chunks[i - 3], chunks[i - 2], bytes));
    }
    const codecs::DecodedImage decoded = Decode(file);
    QVERIFY(decoded.bitmap);
    // A broken set gives an empty profile, never a partial one.
    QCOMPARE(decoded.metadata.icc, kept ? Bytes(icc) : std::vector<std::uint8_t>());
}

void MetadataReadTest::pngChunks()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray exif = test::ExifWithOrientation(1);
    const QByteArray icc = Profile();
    // An iCCP chunk starts with a profile name, its closing zero and a compression method of 0,
    // then the deflated profile.
    const QByteArray before = test::PngChunk("iCCP", QByteArray("sRGB\0\0", 6) + test::Deflated(icc))
        + test::PngChunk("eXIf", exif) + test::PngChunk("tEXt", QByteArray("Title\0A title", 13))
        + test::PngChunk("zTXt", QByteArray("Comment\0\0", 9) + test::Deflated("caf\xE9 au lait"))
        + test::PngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + kXmp);
    // After the keyword come two compression bytes, the language and the translated keyword; the
    // result is filed under "Author", not "Autor". The value is taken as the bytes of this source
    // file, which must therefore stay UTF-8.
    const QByteArray after =
        test::PngChunk("iTXt", QByteArray("Author\0\0\0en\0Autor\0", 18) + QByteArray("Zoë"));
    const QByteArray file = test::WithPngChunks(test::WithPngChunks(test::Encoded(image, "png"), before), after, true);

    const codecs::DecodedImage decoded = Decode(file);
    QVERIFY(decoded.bitmap);
    const codecs::Metadata& m = decoded.metadata;
    QCOMPARE(m.icc, Bytes(icc));
    QCOMPARE(m.exif, Bytes(exif));
    QCOMPARE(m.xmp, Bytes(kXmp));
    // The zTXt value was Latin-1, so its single byte E9 becomes C3 A9 in UTF-8. The XMP packet is
    // absent here although it came in an iTXt chunk.
    const std::vector<codecs::TextEntry> text = {
        {"Title", "A title"}, {"Comment", "caf\xC3\xA9 au lait"}, {"Author", "Zo\xC3\xAB"}};
    QCOMPARE(m.text, text);
}

// ImageMagick's and older exiftool's EXIF in a PNG: hex in a zTXt, read as the EXIF block.
void MetadataReadTest::pngRawProfileExif()
{
    const QByteArray exif = test::ExifWithOrientation(6);
    const QByteArray block = QByteArray("Exif\0\0", 6) + exif;
    const QByteArray hex = block.toHex();
    // The number counts the bytes before hex encoding, with the 6-byte "Exif" header included, not
    // the hex digits.
    QByteArray profile = "\nexif\n      " + QByteArray::number(block.size()) + "\n";
    // A line of 72 digits carries 36 bytes; mid returns just what is left for the last one.
    for (qsizetype at = 0; at < hex.size(); at += 72)
        profile += hex.mid(at, 72) + "\n";
    const QByteArray chunk =
        test::PngChunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + test::Deflated(profile));
    const codecs::DecodedImage decoded =
        Decode(test::WithPngChunks(test::Encoded(QImage(3, 2, QImage::Format_RGB32), "png"), chunk));
    QVERIFY(decoded.bitmap);
    QCOMPARE(decoded.metadata.exif, Bytes(exif));
    // Once read as EXIF, the chunk must not be listed as text too.
    QVERIFY(decoded.metadata.text.empty());
    QCOMPARE(decoded.metadata.orientationApplied, 6);
    // Orientation 6 is a quarter turn, so the 3x2 picture comes out 2 wide.
    QCOMPARE(decoded.bitmap->Width(), 2);
}

void MetadataReadTest::pngColour_data()
{
    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<int>("intent");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<bool>("chromaticities");
    auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian<quint32>(v, b.data());
        return b;
    };
    // PNG stores gamma and chromaticities as integers scaled by 100000: 45455 is read as 0.45455,
    // and the white point's 31270 as 0.3127.
    const QByteArray gama = test::PngChunk("gAMA", u32(45455));
    QByteArray chrm;
    for (quint32 v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        chrm += u32(v);
    chrm = test::PngChunk("cHRM", chrm);
    QTest::newRow("none") << QByteArray() << -1 << 0.0 << false;
    // An sRGB chunk does not hide the other two: all three are reported.
    QTest::newRow("sRGB, perceptual") << test::PngChunk("sRGB", QByteArray(1, '\0')) + gama + chrm << 0 << 0.45455
                                      << true;
    // The gamma stays 0.0, as the decoder does not fill in the value that sRGB implies.
    QTest::newRow("sRGB alone") << test::PngChunk("sRGB", QByteArray(1, '\x02')) << 2 << 0.0 << false;
    QTest::newRow("gAMA alone") << gama << -1 << 0.45455 << false;
    QTest::newRow("gAMA and cHRM") << gama + chrm << -1 << 0.45455 << true;
}

void MetadataReadTest::pngColour()
{
    QFETCH(QByteArray, chunks);
    QFETCH(int, intent);
    QFETCH(double, gamma);
    QFETCH(bool, chromaticities);
    const codecs::DecodedImage decoded =
        Decode(test::WithPngChunks(test::Encoded(QImage(2, 2, QImage::Format_RGB32), "png"), chunks));
    QVERIFY(decoded.bitmap);
    const codecs::PngColour& c = decoded.metadata.pngColour;
    QCOMPARE(c.srgbIntent.value_or(-1), intent);
    QCOMPARE(c.gamma, gamma);
    QCOMPARE(c.chromaticities.has_value(), chromaticities);
    if (chromaticities)
        QCOMPARE(c.chromaticities->front(), 0.3127);
}

void MetadataReadTest::paletteOpacity()
{
    QImage image(3, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgba(255, 0, 0, 0), qRgba(0, 255, 0, 128), qRgb(0, 0, 255)});
    for (int x = 0; x < 3; ++x)
        image.setPixel(x, 0, uint(x));
    const codecs::DecodedImage decoded = Decode(test::Encoded(image, "png"));
    QVERIFY(decoded.bitmap);
    const gfx::Bitmap& bmp = *decoded.bitmap;
    QVERIFY(bmp.BitsPerPixel() <= 8);
    QCOMPARE(decoded.hasAlpha, false);
    // Each palette colour has an opacity, and those the file does not mention count as opaque.
    std::vector<std::uint8_t> alpha(std::size_t(bmp.ColorCount()), 0xFF);
    alpha[0] = 0;
    alpha[1] = 128;
    QCOMPARE(bmp.paletteAlpha, alpha);
    // The half-transparent entry keeps its full green, neither premultiplied nor blended with a
    // background.
    QCOMPARE(bmp.ColorTable()[1].green, std::uint8_t(255));
}

void MetadataReadTest::gifTransparencyAndComment()
{
    // Two pixels, 0 and 1, from a two-colour table; index 1 transparent; two comments.
    const QByteArray gif("GIF89a\x02\0\x01\0\x80\0\0"
                         "\xFF\0\0\0\0\xFF"
                         "\x21\xFE\x03one\x02 2\0"
                         "\x21\xFE\x03two\0"
                         "\x21\xF9\x04\x01\0\0\x01\0"
                         "\x2C\0\0\0\0\x02\0\x01\0\0"
                         "\x02\x02\x44\x0A\0"
                         "\x3B",
                         60);
    const codecs::DecodedImage decoded = Decode(gif);
    QVERIFY(decoded.bitmap);
    const gfx::Bitmap& bmp = *decoded.bitmap;
    QCOMPARE(bmp.Row(0)[0], std::uint8_t(0));
    QCOMPARE(bmp.Row(0)[1], std::uint8_t(1));
    // The table covers all 256 possible indices, though the file defines just two colours.
    std::vector<std::uint8_t> alpha(256, 0xFF);
    alpha[1] = 0;
    QCOMPARE(bmp.paletteAlpha, alpha);
    // Sub-blocks of one comment are joined directly, "one" and " 2" giving "one 2", while separate
    // comments are divided by a line break.
    QCOMPARE(decoded.metadata.comment, std::string("one 2\ntwo"));
}

QTEST_GUILESS_MAIN(MetadataReadTest)
#include "metadata_read_test.moc"
