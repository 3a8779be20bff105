// What a saved file carries beside its pixels, read back by exiftool and Pillow, which
// share nothing with our readers and writers.
#include "platform/codecs/Metadata.h"
#include "platform/codecs/Registry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Resample.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// The facts about a file that the checks below compare, as Pillow sees them.
constexpr char kPillowDump[] = R"(
import json, sys
from PIL import Image
im = Image.open(sys.argv[1])
icc = im.info.get("icc_profile") or b""
t = im.info.get("transparency")
rgba = im.convert("RGBA")
c = im.info.get("comment") or b""
print(json.dumps({
    "width": im.size[0], "height": im.size[1],
    "icc": icc.hex(),
    "orientation": im.getexif().get(274, 0),
    "transparency": list(t) if isinstance(t, bytes) else t,
    "alpha": [rgba.getpixel((x, 0))[3] for x in range(im.size[0])],
    "text": dict(getattr(im, "text", {})) if im.format == "PNG" else {},
    "comment": c.decode("latin-1") if isinstance(c, bytes) else c,
    "gamma": im.info.get("gamma"),
    "srgb": im.info.get("srgb"),
}))
)";

// Writes to stdout.buffer because a profile is binary, and text output would encode it.
constexpr char kPillowProfile[] = R"(
import sys
from PIL import ImageCms
sys.stdout.buffer.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
)";

// Title, comment and by-line travel by different routes: the title in the XMP packet, the comment
// in the format's own comment field, the by-line in the IPTC block. Their texts differ, so a
// mix-up shows.
constexpr char kTitle[] = "Harbour at dusk";
constexpr char kComment[] = "Taken from the pier";
// Nine characters, a length that Iptc() writes out as a number: change both together.
constexpr char kByline[] = "Ana Munoz";

// IPTC-IIM: the record version (2:00), then By-line (2:80).
QByteArray Iptc()
{
    // Each dataset is the marker 1C, record, number, a two-byte length and the data. 0x50 is 80,
    // and 00 09 is the length of kByline. The size 12 is given because the literal holds zero
    // bytes, at which a plain C string would end.
    return QByteArray("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x50\x00\x09", 12) + kByline;
}

// Returns the standard output, also after a failure, when a warning carries the error text.
// Callers that pass no ok notice a failure through what is missing from the output.
QByteArray Run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    // Success takes three things: finished within 60 seconds, no crash, and exit code 0. A program
    // that cannot be started fails the first.
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// Pillow may belong to the system's interpreter rather than the first on the path.
QString PythonWithPillow()
{
    // A static local, so the interpreters are tried once per run and the answer is kept, an empty
    // one included.
    static const QString found = [] {
        for (const QString& name : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            const QString path = QStandardPaths::findExecutable(name);
            if (path.isEmpty())
                continue;
            QProcess p;
            // The import exits with an error where Pillow is not installed, and the loop goes on
            // to the next interpreter.
            p.start(path, {"-c", "import PIL"});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return path;
        }
        return QString();
    }();
    return found;
}

bool HaveTools()
{
    return !PythonWithPillow().isEmpty() && !QStandardPaths::findExecutable("exiftool").isEmpty();
}

QJsonObject Pillow(const QString& path)
{
    // Output that is no JSON gives an empty object, whose values read as 0 or an empty string, so
    // a check for a real width fails.
    return QJsonDocument::fromJson(Run(PythonWithPillow(), {"-c", kPillowDump, path})).object();
}

// Tags by group and name ("IFD0:Orientation"), numbers as numbers.
QJsonObject Exiftool(const QString& path)
{
    // With -j exiftool prints an array with one object per file, hence at(0). -G1 puts the
    // specific group before each name, and -n gives Orientation as 1 rather than as words.
    return QJsonDocument::fromJson(Run("exiftool", {"-j", "-G1", "-n", path})).array().at(0).toObject();
}

std::vector<std::uint8_t> Bytes(const QByteArray& b)
{
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// An EXIF block as a camera leaves it: Orientation, Make and the stored size, written
// by exiftool into a JPEG of Qt's and taken out again.
QByteArray CameraExif(const QString& dir, int orientation, QSize stored)
{
    const QString plain = dir + "/plain.jpg";
    const QString tagged = dir + "/tagged.jpg";
    // With -o exiftool refuses to write over an existing file, so without this a second row would
    // read back the EXIF of the first.
    QFile::remove(tagged);
    QImage picture(stored, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(plain);
    // "#=" sets the raw number instead of looking the value up among printed names. The size tags
    // describe the stored picture, before any turning.
    Run("exiftool", {"-q", "-o", tagged, QString("-Orientation#=%1").arg(orientation), "-Make=Tandrel Camera",
                     QString("-ExifImageWidth=%1").arg(stored.width()),
                     QString("-ExifImageHeight=%1").arg(stored.height()), plain});
    // The block comes out as raw bytes from its TIFF header on, without the JPEG segment around
    // it.
    return Run("exiftool", {"-b", "-EXIF", tagged});
}

// Spaces before the closing packet line are legal padding, so they change the size and not the
// content. 70000 of them take the packet past the 65535 bytes that a JPEG segment's length can
// express.
QByteArray Xmp(int padding)
{
    return QByteArray("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
                      "xml:lang=\"x-default\">") +
           kTitle + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>" +
           QByteArray(padding, ' ') + "<?xpacket end=\"w\"?>";
}

// An 8-pixel palette image by Pillow, entry i at pixel i, with the opacities given.
constexpr char kPillowPalette[] = R"(
import sys
from PIL import Image
im = Image.new("P", (8, 1))
im.putpalette([v for i in range(8) for v in (30 * i, 200 - 20 * i, 90)])
im.putdata(list(range(8)))
alpha = [int(a) for a in sys.argv[2].split(",")]
im.save(sys.argv[1], transparency=alpha.index(0) if sys.argv[1].endswith(".gif") else bytes(alpha))
)";

// Pillow's sRGB profile, grown by `padding` bytes (its size field with it) when a row
// needs one that takes several JPEG segments.
QByteArray Profile(int padding)
{
    QByteArray icc = Run(PythonWithPillow(), {"-c", kPillowProfile});
    // Tags in a profile are found by offset from its start, so zeros at the end disturb none of
    // them.
    icc.append(QByteArray(padding, '\0'));
    const quint32 size = quint32(icc.size());
    // The size field is the first four bytes, highest byte first: a total of 150588 bytes would be
    // written as 00 02 4C 3C.
    for (int i = 0; i < 4; ++i)
        icc[i] = char(size >> (24 - 8 * i));
    return icc;
}

// A colour image whose pixels differ, so that no encoder finds it trivial.
gfx::BitmapHandle Colour(QSize size)
{
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(size.width(), size.height(), 24);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            std::uint8_t* p = bmp->Row(y) + 3 * x;
            // The largest picture asked for has a side of 40, so the values stay within a byte
            // without wrapping: 6 * 39 = 234 and 5 * 39 = 195.
            p[0] = std::uint8_t(6 * x);
            p[1] = std::uint8_t(5 * y);
            p[2] = std::uint8_t(120);
        }
    return bmp;
}

} // namespace

// Most tests build the picture and its metadata in memory and call Image::Save; the two convert
// tests make a real file and run the program that TANDREL_IMG names on it. The results are then
// read by exiftool and Pillow, and in keepsMetadata by our own decoder too.
class MetadataSaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots, and a skip here skips them all, so they can use both tools
    // without asking again.
    void initTestCase()
    {
        if (!HaveTools())
            QSKIP("needs exiftool (libimage-exiftool-perl) and Pillow (python3-pil)");
        QVERIFY(dir.isValid());
    }

    void keepsMetadata_data();
    void keepsMetadata();
    void unusableMetadataIsLeftOut_data();
    void unusableMetadataIsLeftOut();
    void paletteTransparencyKept_data();
    void paletteTransparencyKept();
    void pngColourKept_data();
    void pngColourKept();
    void convertKeepsMetadata_data();
    void convertKeepsMetadata();
    void convertKeepsTransparency_data();
    void convertKeepsTransparency();

private:
    // Shared by all slots and removed at the end. Rows reuse file names in it, which is why the
    // files exiftool creates are deleted first.
    QTemporaryDir dir;
};

void MetadataSaveTest::keepsMetadata_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("orientation");   // the source's tag, which the decoder turned upright
    QTest::addColumn<QSize>("resizeTo");    // empty: saved at the decoded size
    QTest::addColumn<int>("iccPadding");
    QTest::addColumn<int>("xmpPadding");
    QTest::addColumn<bool>("xmpKept");
    QTest::addColumn<bool>("exifKept");

    QTest::newRow("JPEG, upright") << "jpg" << 1 << QSize() << 0 << 0 << true << true;
    QTest::newRow("JPEG, turned upright from 6") << "jpg" << 6 << QSize() << 0 << 0 << true << true;
    QTest::newRow("PNG, turned upright from 6") << "png" << 6 << QSize() << 0 << 0 << true << true;
    QTest::newRow("JPEG, resized") << "jpg" << 1 << QSize(17, 11) << 0 << 0 << true << true;
    QTest::newRow("PNG, resized after turning from 8") << "png" << 8 << QSize(9, 13) << 0 << 0 << true << true;
    // A JPEG segment holds at most 65519 profile bytes after its header, so two carry 131038 and
    // the 150000 added here need a third.
    QTest::newRow("JPEG, profile over three segments") << "jpg" << 1 << QSize() << 150000 << 0 << true << true;
    // This packet has to fit one segment, so it is left out while the EXIF stays. PNG and WebP
    // chunks have four-byte lengths and keep the same packet in the rows below.
    QTest::newRow("JPEG, XMP too large for its segment") << "jpg" << 1 << QSize() << 0 << 70000 << false << true;
    QTest::newRow("PNG, XMP of the same size") << "png" << 1 << QSize() << 0 << 70000 << true << true;
    QTest::newRow("WebP, turned upright from 6") << "webp" << 6 << QSize() << 0 << 0 << true << true;
    QTest::newRow("WebP, resized, large XMP") << "webp" << 1 << QSize(17, 11) << 0 << 70000 << true << true;
    QTest::newRow("TIFF, turned upright from 8") << "tif" << 8 << QSize() << 0 << 0 << true << true;
    QTest::newRow("TIFF, resized") << "tif" << 1 << QSize(17, 11) << 0 << 0 << true << true;
}

// The source as the decoders hand it over: pixels upright, the EXIF still naming the
// stored orientation and size.
void MetadataSaveTest::keepsMetadata()
{
    QFETCH(QString, extension);
    QFETCH(int, orientation);
    QFETCH(QSize, resizeTo);
    QFETCH(int, iccPadding);
    QFETCH(int, xmpPadding);
    QFETCH(bool, xmpKept);
    QFETCH(bool, exifKept);

    // The sides differ, so exchanged width and height cannot pass unnoticed.
    const QSize stored(40, 30);
    // Orientations 5 to 8 involve a quarter turn: with 6 or 8 the stored 40 by 30 becomes 30 by 40
    // upright.
    const bool turned = orientation >= 5;
    const QSize upright = turned ? stored.transposed() : stored;
    const QByteArray exif = CameraExif(dir.path(), orientation, stored);
    // An EXIF block opens with its byte order, MM or II. An empty or failed extraction stops here
    // rather than in a later check.
    QVERIFY(exif.startsWith("MM") || exif.startsWith("II"));
    const QByteArray icc = Profile(iccPadding);

    codecs::Metadata metadata;
    metadata.exif = Bytes(exif);
    metadata.icc = Bytes(icc);
    metadata.xmp = Bytes(Xmp(xmpPadding));
    metadata.comment = kComment;
    metadata.iptc = Bytes(Iptc());
    metadata.text = {{"Author", "Ana Mu\xC3\xB1oz"}, {"Description", "\xE6\xB8\xAF\xE3\x81\xAE\xE5\xA4\x95"}};
    // Tells the saver that the pixels have been turned already, although the EXIF block still
    // names the old orientation.
    metadata.orientationApplied = orientation;

    gfx::Image image;
    image.Attach(Colour(upright));
    image.SetMetadata(metadata);
    gfx::Image resized;
    // A default QSize is -1 by -1 and so not valid, which marks the rows without a resize.
    if (resizeTo.isValid())
        QCOMPARE(gfx::ResampleImage(image, resizeTo.width(), resizeTo.height(), resized), gfx::ResampleResult::Done);
    // The resized image is given no metadata here, so what its file carries has to come through
    // ResampleImage.
    const gfx::Image& saved = resizeTo.isValid() ? resized : image;
    const QSize size = resizeTo.isValid() ? resizeTo : upright;

    const QString path = dir.filePath("saved." + extension);
    const codecs::Status status = saved.Save(path);
    QVERIFY2(status.ok(), status.Message().c_str());

    const QJsonObject tags = Exiftool(path);
    // Leaving the source's 6 in the file would make a viewer turn upright pixels a second time.
    QCOMPARE(tags.value("IFD0:Orientation").toInt(), 1);
    QCOMPARE(tags.value("IFD0:Make").toString(), exifKept ? QString("Tandrel Camera") : QString());
    // The EXIF size follows the saved pixels, not the source: 30 by 40 after turning from 6, 17 by
    // 11 after that resize. A missing tag reads as 0 or an empty string, which is what a dropped
    // block is compared with.
    QCOMPARE(tags.value("ExifIFD:ExifImageWidth").toInt(), exifKept ? size.width() : 0);
    QCOMPARE(tags.value("ExifIFD:ExifImageHeight").toInt(), exifKept ? size.height() : 0);
    QCOMPARE(tags.value("XMP-dc:Title").toString(), xmpKept ? QString(kTitle) : QString());

    const QJsonObject pillow = Pillow(path);
    QCOMPARE(pillow.value("width").toInt(), size.width());
    QCOMPARE(pillow.value("height").toInt(), size.height());
    // The Pillow script gives 0 for a missing tag, so 1 proves that the tag was written.
    QCOMPARE(pillow.value("orientation").toInt(), 1);
    // Byte for byte, so segments joined in the wrong order or lost padding would show.
    QCOMPARE(QByteArray::fromHex(pillow.value("icc").toString().toLatin1()), icc);

    // Our own reader finds the same, and opens the file as saved, unturned.
    codecs::DecodedImage read;
    const codecs::Status decoded = codecs::DecodeFile(path.toStdString(), read);
    QVERIFY2(decoded.ok(), decoded.Message().c_str());
    QCOMPARE(QSize(read.bitmap->Width(), read.bitmap->Height()), size);
    // 1 means that our decoder found nothing left to turn in the saved file.
    QCOMPARE(read.metadata.orientationApplied, 1);
    QCOMPARE(read.metadata.icc, metadata.icc);
    // Our TIFF reader takes no EXIF; exiftool has read it above.
    if (extension != "tif")
        QCOMPARE(read.metadata.exif.empty(), !exifKept);
    if (xmpKept)
        QCOMPARE(read.metadata.xmp, metadata.xmp);
    if (extension == "jpg") {
        QCOMPARE(pillow.value("comment").toString(), QString(kComment));
        QCOMPARE(tags.value("IPTC:By-line").toString(), QString(kByline));
    } else if (extension == "png") {
        // In PNG the comment becomes a text entry under the keyword Comment, next to the entries
        // from metadata.text. Author and Description are not ASCII, so their encoding is tested
        // with them.
        const QJsonObject text = pillow.value("text").toObject();
        QCOMPARE(text.value("Comment").toString(), QString(kComment));
        QCOMPARE(text.value("Author").toString(), QString::fromUtf8("Ana Mu\xC3\xB1oz"));
        QCOMPARE(text.value("Description").toString(), QString::fromUtf8("\xE6\xB8\xAF\xE3\x81\xAE\xE5\xA4\x95"));
    }
}

void MetadataSaveTest::unusableMetadataIsLeftOut_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("grey");     // an all-grey palette, which JPEG writes as a grey file
    QTest::addColumn<bool>("iccKept");  // of an RGB profile

    // The header is well formed, big-endian with the number 42 ('*'), but it puts the first
    // directory at 0xFFF0, or 65520, far outside these 16 bytes. The length counts the literal's
    // closing zero.
    const QByteArray broken("MM\0*\0\0\xFF\xF0garbage", 16);
    QTest::newRow("JPEG, EXIF Exiv2 cannot read") << "jpg" << broken << "Author" << false << true;
    QTest::newRow("PNG, EXIF Exiv2 cannot read") << "png" << broken << "Author" << false << true;
    QTest::newRow("WebP, EXIF Exiv2 cannot read") << "webp" << broken << "Author" << false << true;
    // PNG keywords have 1 to 79 characters, so 80 is one too many. Spaces at either end are not
    // allowed, which rules out the next row's keyword.
    QTest::newRow("PNG, keyword too long for a chunk") << "png" << QByteArray() << QString(80, 'k') << false << true;
    QTest::newRow("PNG, keyword of spaces alone") << "png" << QByteArray() << " " << false << true;
    // A grey JPEG has one component, which an RGB profile does not describe, so here the profile
    // is what goes.
    QTest::newRow("grey JPEG, colour profile") << "jpg" << QByteArray() << "Author" << true << false;
}

// What cannot be written goes alone; the pixels and the rest are saved.
void MetadataSaveTest::unusableMetadataIsLeftOut()
{
    QFETCH(QString, extension);
    QFETCH(QByteArray, exif);
    QFETCH(QString, keyword);
    QFETCH(bool, grey);
    QFETCH(bool, iccKept);

    codecs::Metadata metadata;
    metadata.exif = Bytes(exif);
    metadata.icc = Bytes(Profile(0));
    metadata.comment = kComment;
    // The doubtful entry comes before a usable one, so a saver that stopped at the first bad
    // keyword would lose Title.
    metadata.text = {{keyword.toStdString(), "dropped"}, {"Title", "kept"}};
    gfx::BitmapHandle bmp = Colour(QSize(12, 8));
    // Equal red, green and blue in the whole table make the picture grey, whatever its pixels
    // point to.
    if (grey) {
        bmp = gfx::Bitmap::Create(12, 8, 8);
        for (int i = 0; i < bmp->ColorCount(); ++i)
            bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    }
    gfx::Image image;
    image.Attach(std::move(bmp));
    image.SetMetadata(metadata);
    const QString path = dir.filePath("unusable." + extension);
    const codecs::Status status = image.Save(path);
    QVERIFY2(status.ok(), status.Message().c_str());

    const QJsonObject tags = Exiftool(path);
    // None of the broken block's EXIF may surface as tags. The other rows set no EXIF at all.
    QVERIFY(!tags.contains("IFD0:Make") && !tags.contains("IFD0:Orientation"));
    const QJsonObject pillow = Pillow(path);
    QCOMPARE(pillow.value("width").toInt(), 12);
    QCOMPARE(!pillow.value("icc").toString().isEmpty(), iccKept);
    if (extension == "jpg") {
        QCOMPARE(pillow.value("comment").toString(), QString(kComment));
    } else if (extension == "png") {
        const QJsonObject text = pillow.value("text").toObject();
        QCOMPARE(text.value("Comment").toString(), QString(kComment));
        QCOMPARE(text.value("Title").toString(), QString("kept"));
        // Exactly Comment and Title: the bad keyword may not come back shortened or altered.
        // Author is a valid keyword whose entry may be written, so those rows are not counted.
        if (keyword != "Author")
            QCOMPARE(text.size(), 2);
    }
}

void MetadataSaveTest::paletteTransparencyKept_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QList<int>>("opacity");  // of each table entry, from the first
    QTest::addColumn<QList<int>>("expected"); // what the file gives each entry
    QTest::addColumn<bool>("resample");

    using L = QList<int>;
    QTest::newRow("palette PNG, one clear entry") << "png" << 8 << L{255, 0, 255, 255} << L{255, 0, 255, 255} << false;
    QTest::newRow("palette PNG, partial opacity") << "png" << 8 << L{255, 128, 40, 255} << L{255, 128, 40, 255} << false;
    QTest::newRow("1-bit PNG, second clear") << "png" << 1 << L{255, 0} << L{255, 0} << false;
    QTest::newRow("palette PNG, resampled") << "png" << 8 << L{255, 0, 255, 255} << L{255, 0, 255, 255} << true;
    QTest::newRow("GIF, one clear entry") << "gif" << 8 << L{255, 255, 0, 255} << L{255, 255, 0, 255} << false;
    // GIF can mark a single index as clear. Of 255, 200, 100, 50 the first below half is entry 2,
    // which becomes clear; the rest turn opaque, even the 50 after it.
    QTest::newRow("GIF, partial: the first below half")
        << "gif" << 8 << L{255, 200, 100, 50} << L{255, 255, 0, 255} << false;
    // A fully clear entry wins over an earlier partial one, so entry 2 is chosen and the 100
    // becomes opaque.
    QTest::newRow("GIF, partial: a clear one first") << "gif" << 8 << L{100, 255, 0} << L{255, 255, 0} << false;
    QTest::newRow("4-bit GIF, sixth clear") << "gif" << 4 << L{255, 255, 255, 255, 255, 0} << L{255, 255, 255, 255, 255, 0}
                                            << false;
    QTest::newRow("GIF, resampled") << "gif" << 8 << L{255, 255, 0, 255} << L{255, 255, 0, 255} << true;
    // No palettes there: the opacity becomes an alpha channel.
    QTest::newRow("WebP from a palette, clear and partial") << "webp" << 8 << L{255, 0, 128, 255}
                                                            << L{255, 0, 128, 255} << false;
    QTest::newRow("WebP from 1 bit, second clear") << "webp" << 1 << L{255, 0} << L{255, 0} << false;
}

// Row 0 holds each entry in turn, in blocks of four pixels so that a resample to half
// the width keeps every entry.
void MetadataSaveTest::paletteTransparencyKept()
{
    QFETCH(QString, extension);
    QFETCH(int, bpp);
    QFETCH(QList<int>, opacity);
    QFETCH(QList<int>, expected);
    QFETCH(bool, resample);

    const int entries = int(expected.size());
    const int width = 4 * entries;
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(width, 4, bpp);
    // Blue rises and green falls with the index, so the entries in use have different colours. In
    // a long table the casts wrap around, which does no harm beyond those entries.
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(40 * i), std::uint8_t(255 - 30 * i), std::uint8_t(90), 0};
    // The list may be shorter than the colour table: four values for the 256 entries of an 8-bit
    // bitmap.
    for (const int a : opacity)
        bmp->paletteAlpha.push_back(std::uint8_t(a));
    for (int y = 0; y < 4; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < width; ++x) {
            const int index = x / 4;
            const int perByte = 8 / bpp;
            const int shift = 8 - bpp * (x % perByte + 1);
            // Clears the pixel's bits before setting them, so the row's earlier content does not
            // matter. At 4 bits, x = 21 has index 5 and shift 8 - 4 * 2 = 0, the low half of byte
            // 10; at 1 bit, x = 5 has index 1 and shift 2 in byte 0.
            row[x / perByte] = std::uint8_t((row[x / perByte] & ~(((1 << bpp) - 1) << shift)) | (index << shift));
        }
    }
    gfx::Image image;
    image.Attach(std::move(bmp));
    gfx::Image half;
    if (resample)
        QCOMPARE(gfx::ResampleImage(image, width / 2, 2, half), gfx::ResampleResult::Done);
    const QString path = dir.filePath("palette." + extension);
    const codecs::Status status = (resample ? half : image).Save(path);
    QVERIFY2(status.ok(), status.Message().c_str());

    const QJsonObject pillow = Pillow(path);
    // Pillow reports a transparent index or list for PNG and GIF palettes. WebP has no palette, so
    // there the alpha values below are the evidence.
    if (extension != "webp")
        QVERIFY(!pillow.value("transparency").isNull());
    const QJsonArray alpha = pillow.value("alpha").toArray();
    // Halving the width shrinks each block from four pixels to two. With four entries the row is
    // then 8 pixels long and its blocks start at 0, 2, 4 and 6.
    const int step = resample ? 2 : 4;
    QCOMPARE(alpha.size(), qsizetype(step * entries));
    for (int i = 0; i < entries; ++i)
        QCOMPARE(alpha.at(step * i).toInt(), expected[i]);
}

void MetadataSaveTest::pngColourKept_data()
{
    QTest::addColumn<int>("srgb");  // the rendering intent, -1 for no sRGB chunk
    QTest::addColumn<double>("gamma");
    QTest::addColumn<bool>("profile");

    // 0 is the perceptual intent, and 0.45455 is 1 / 2.2, the gamma that goes with sRGB.
    QTest::newRow("sRGB and gAMA") << 0 << 0.45455 << false;
    QTest::newRow("gAMA alone") << -1 << 0.5 << false;
    QTest::newRow("a profile instead") << 1 << 0.45455 << true;
}

// Without a profile the colour chunks say what the source's said; with one, it alone.
void MetadataSaveTest::pngColourKept()
{
    QFETCH(int, srgb);
    QFETCH(double, gamma);
    QFETCH(bool, profile);

    codecs::Metadata metadata;
    // With -1 the intent is left unset, which has to differ from 0, a valid intent.
    if (srgb >= 0)
        metadata.pngColour.srgbIntent = srgb;
    metadata.pngColour.gamma = gamma;
    // White point, red, green and blue, each as x and y; these are the sRGB primaries with D65
    // white.
    metadata.pngColour.chromaticities = std::vector<double>{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    if (profile)
        metadata.icc = Bytes(Profile(0));
    gfx::Image image;
    image.Attach(Colour(QSize(6, 5)));
    image.SetMetadata(metadata);
    const QString path = dir.filePath("colour.png");
    const codecs::Status status = image.Save(path);
    QVERIFY2(status.ok(), status.Message().c_str());

    const QJsonObject pillow = Pillow(path);
    QCOMPARE(pillow.value("icc").toString().isEmpty(), !profile);
    if (profile) {
        // Values left beside a profile could contradict it, so neither may be in the file.
        QVERIFY(pillow.value("gamma").isNull() && pillow.value("srgb").isNull());
        return;
    }
    // PNG stores gamma as an integer in steps of 1 / 100000, 0.45455 as 45455, so the tolerance is
    // one such step.
    QVERIFY(qAbs(pillow.value("gamma").toDouble() - gamma) < 1e-5);
    if (srgb >= 0)
        QCOMPARE(pillow.value("srgb").toInt(), srgb);
    else
        QVERIFY(pillow.value("srgb").isNull());
    const QJsonObject tags = Exiftool(path);
    // The first and the last of the eight numbers, so a wrong order or a shift would show at one
    // of the ends.
    QVERIFY(qAbs(tags.value("PNG:WhitePointX").toDouble() - 0.3127) < 1e-5);
    QVERIFY(qAbs(tags.value("PNG:BlueY").toDouble() - 0.06) < 1e-5);
}

void MetadataSaveTest::convertKeepsMetadata_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("JPEG to JPEG") << "jpg" << "jpg";
    QTest::newRow("JPEG to PNG") << "jpg" << "png";
    QTest::newRow("PNG to PNG") << "png" << "png";
    QTest::newRow("PNG to JPEG") << "png" << "jpg";
}

// A file tagged by exiftool, opened and saved by tandrel-img as the program would.
void MetadataSaveTest::convertKeepsMetadata()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    const QString tool = qEnvironmentVariable("TANDREL_IMG");
    if (tool.isEmpty())
        QSKIP("TANDREL_IMG names no tandrel-img");

    const QString plain = dir.filePath("plain." + from);
    const QString source = dir.filePath("source." + from);
    const QString saved = dir.filePath("converted." + to);
    // Two rows share each source name, and exiftool does not overwrite with -o.
    QFile::remove(source);
    QFile profile(dir.filePath("profile.icc"));
    const QByteArray icc = Profile(0);
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write(icc);
    // Closed before exiftool opens it, so the bytes are on disk and not in QFile's buffer.
    profile.close();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(plain);
    // "<=" takes the tag's value from the named file. Orientation 6 on a 40 by 30 picture means it
    // is shown as 30 by 40.
    QStringList tagging = {"-q", "-o", source, "-Orientation#=6", "-Make=Tandrel Camera", "-ExifImageWidth=40",
                           "-ExifImageHeight=30", QString("-XMP-dc:Title=") + kTitle,
                           "-ICC_Profile<=" + profile.fileName()};
    // The comment has a different home in each format, and the IPTC by-line goes into JPEG sources
    // alone.
    if (from == "jpg")
        tagging << "-Comment=" + QString(kComment) << "-IPTC:By-line=" + QString(kByline);
    else
        tagging << "-PNG:Comment=" + QString(kComment);
    bool ok = false;
    // exiftool takes the file to read as its last argument, after the tags to set.
    Run("exiftool", tagging << plain, &ok);
    QVERIFY(ok);
    Run(tool, {"convert", source, saved}, &ok);
    QVERIFY(ok);

    const QJsonObject tags = Exiftool(saved);
    QCOMPARE(tags.value("IFD0:Orientation").toInt(), 1);
    QCOMPARE(tags.value("IFD0:Make").toString(), QString("Tandrel Camera"));
    // Width and height are exchanged against the source's tags, because the picture was turned
    // upright on opening.
    QCOMPARE(tags.value("ExifIFD:ExifImageWidth").toInt(), 30);
    QCOMPARE(tags.value("ExifIFD:ExifImageHeight").toInt(), 40);
    QCOMPARE(tags.value("XMP-dc:Title").toString(), QString(kTitle));
    // The by-line is expected just where both ends are JPEG; a PNG source never had one.
    if (from == "jpg" && to == "jpg")
        QCOMPARE(tags.value("IPTC:By-line").toString(), QString(kByline));
    const QJsonObject pillow = Pillow(saved);
    QCOMPARE(pillow.value("width").toInt(), 30);
    QCOMPARE(pillow.value("height").toInt(), 40);
    QCOMPARE(QByteArray::fromHex(pillow.value("icc").toString().toLatin1()), icc);
    // Pillow gives a JPEG comment as its own value but a PNG comment as one of the text entries.
    const QString comment =
        to == "jpg" ? pillow.value("comment").toString() : pillow.value("text").toObject().value("Comment").toString();
    QCOMPARE(comment, QString(kComment));
}

void MetadataSaveTest::convertKeepsTransparency_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("opacity");

    // Eight opacities, one for each pixel of the picture that kPillowPalette draws. For GIF the
    // script passes just the index of the first 0, which is 2 here; for PNG it passes the whole
    // list.
    QTest::newRow("transparent GIF") << "gif" << "255,255,0,255,255,255,255,255";
    QTest::newRow("palette PNG, one clear entry") << "png" << "255,0,255,255,255,255,255,255";
    QTest::newRow("palette PNG, partial opacity") << "png" << "255,0,128,40,255,255,255,255";
}

// Opening a transparent palette file and saving it again keeps it transparent.
void MetadataSaveTest::convertKeepsTransparency()
{
    QFETCH(QString, extension);
    QFETCH(QString, opacity);
    const QString tool = qEnvironmentVariable("TANDREL_IMG");
    if (tool.isEmpty())
        QSKIP("TANDREL_IMG names no tandrel-img");

    const QString source = dir.filePath("clear-source." + extension);
    const QString saved = dir.filePath("clear-saved." + extension);
    bool ok = false;
    Run(PythonWithPillow(), {"-c", kPillowPalette, source, opacity}, &ok);
    QVERIFY(ok);
    Run(tool, {"convert", source, saved}, &ok);
    QVERIFY(ok);

    // The source as Pillow reads it is the measure, not the row's list, so the check is about what
    // the conversion changed.
    const QJsonArray before = Pillow(source).value("alpha").toArray();
    const QJsonArray after = Pillow(saved).value("alpha").toArray();
    // Comes before the comparison, since two failed readings would give two empty arrays that are
    // equal.
    QCOMPARE(after.size(), qsizetype(8));
    QCOMPARE(after, before);
}

// Like the saving and reading it tests, this needs no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(MetadataSaveTest)
#include "metadata_save_test.moc"
