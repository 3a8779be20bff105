/*
 * Checks that the table of formats agrees with what is derived from it: file dialog entries, MIME
 * types, the desktop files of the build, the choice by extension and the decoding itself. Most
 * tests walk the real table, while kTwo, passed as an argument in its place, gives small cases: a
 * MIME type shared by two entries and a format without an encoder. The last test takes one file
 * per readable format through its signature, the registry and its own decoder, and compares the
 * outcomes.
 */
#include "EncoderSupport.h"
#include "platform/codecs/Formats.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using codecs::Format;

namespace {

// The size is passed along because a string_view need not end in a null character.
QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Returns a pointer into the table, or null for an unknown name. everyReadableFormatIsRead
// compares this address with those of a later walk, so Formats() must keep giving the same
// objects.
const Format* Named(const QString& name)
{
    for (const Format& f : codecs::Formats())
        if (Text(f.name) == name)
            return &f;
    return nullptr;
}

QStringList TableMimeTypes()
{
    QStringList types;
    for (const std::string& t : codecs::ReadableMimeTypes())
        types.append(QString::fromStdString(t));
    return types;
}

// A missing file and an empty one both give an empty array, and the callers treat either as
// absent.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The desktop entry and metainfo as the build writes them, beside the tests' folder.
QString Built(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../res/") + name;
}

// A small bitmap for the formats read from files their own encoder makes.
std::unique_ptr<gfx::Bitmap> Sample()
{
    auto bmp = gfx::Bitmap::Create(12, 7, 24);
    for (int y = 0; y < bmp->Height(); ++y)
        for (int x = 0; x < bmp->Width() * 3; ++x)
            bmp->Row(y)[x] = std::uint8_t(19 * x + 41 * y);
    return bmp;
}

// A 2-entry table, for the cases the real one does not show.
constexpr Format kTwo[] = {
    {"Alpha image", "*.alp;*.al", "image/x-alpha", nullptr, codecs::DecodeBmp, false, nullptr},
    {"Beta image", "*.bet", "image/x-beta;image/x-alpha", nullptr, codecs::DecodePng, false, codecs::EncodePng},
};

} // namespace

class FormatsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unlistedEntry_data();
    void unlistedEntry();
    void saveEntriesAreTheEncoders();
    void mimeTypesOnce();
    void mimeTypesKnownToTheDesktop();
    void builtFilesOfferTheTable_data();
    void builtFilesOfferTheTable();
    void extension_data();
    void extension();
    void everyReadableFormatIsRead_data();
    void everyReadableFormatIsRead();
};

void FormatsTest::unlistedEntry_data()
{
    // Chooses between the program's own table and kTwo for the row.
    QTest::addColumn<bool>("real");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("entry");

    // The Open dialog's own entries name the classic four; every other format read follows,
    // the written-only ones (PPM, PAM) not among them.
    QTest::newRow("beyond the classic four")
        << true
        << "All image files (*.bmp, *.gif, *.jpg, *.jpeg, *.png)|*.bmp;*.gif;*.jpg;*.jpeg;*.png|"
           "PNG image (*.png)|*.png|"
        << "Other image files (*.tif, *.tiff, *.ico, *.cur, *.webp, *.avif, *.heic, *.heif, *.jxl, *.cr2, "
           "*.cr3, *.nef, *.arw, *.dng, *.raf, *.orf, *.rw2)|*.tif;*.tiff;*.ico;*.cur;*.webp;*.avif;*.heic;"
           "*.heif;*.jxl;*.cr2;*.cr3;*.nef;*.arw;*.dng;*.raf;*.orf;*.rw2|";
    // Case is ignored, and one known extension is enough: *.AL covers the whole first format,
    // *.alp included, which leaves *.bet.
    QTest::newRow("one extension listed, in capitals, leaves the format out")
        << false << "A (*.AL)|*.AL||" << "Other image files (*.bet)|*.bet|";
    // With both formats covered the result is an empty string, not a label without patterns.
    QTest::newRow("none left") << false << "A|*.al;*.bet||" << QString();
    // Labels and patterns take turns between the bars. Here *.alp stands where a label belongs, so
    // it must not count, and the first format is still offered.
    QTest::newRow("a label is no pattern") << false << "*.alp|*.bet||" << "Other image files (*.alp, *.al)|*.alp;*.al|";
    QTest::newRow("nothing listed") << false << QString()
                                    << "Other image files (*.alp, *.al, *.bet)|*.alp;*.al;*.bet|";
    // *.* names no extension, so it must not hide the formats that the list leaves out.
    QTest::newRow("every file listed is no extension") << false << "All (*.*)|*.*||"
                                                       << "Other image files (*.alp, *.al, *.bet)|*.alp;*.al;*.bet|";
}

void FormatsTest::unlistedEntry()
{
    QFETCH(bool, real);
    QFETCH(QString, listed);
    QFETCH(QString, entry);
    const std::string text = listed.toStdString();
    // Without the last argument the real table is used.
    const std::string got = real ? codecs::UnlistedReadableEntry("Other image files", text)
                                 : codecs::UnlistedReadableEntry("Other image files", text, kTwo);
    QCOMPARE(QString::fromStdString(got), entry);
}

// Each entry of the Save As prompt names one of our encoders' extensions, in their order, so a
// name typed with any of them is written by our own encoder.
void FormatsTest::saveEntriesAreTheEncoders()
{
    const QStringList parts = QString::fromStdString(codecs::WritableEntries()).split(QLatin1Char('|'));
    QStringList patterns;
    // Patterns sit at the odd places. The closing bar leaves an empty part at the end, at an even
    // place, which the loop passes over: "Beta image (*.bet)|*.bet|" splits into three parts and
    // gives one pattern.
    for (int i = 1; i < parts.size(); i += 2)
        patterns.append(parts[i]);
    QStringList own;
    for (const codecs::Encoder& e : codecs::Encoders())
        own.append(QString::fromStdString(e.extensions));
    // There may be more encoders than entries in the prompt, but the entries must match the first
    // of them one for one.
    QVERIFY(own.size() >= patterns.size());
    QCOMPARE(patterns, own.mid(0, patterns.size()));
    QVERIFY(parts.contains(QStringLiteral("JPEG image (*.jpg, *.jpeg, *.jpe, *.jfif)")));
    // The first format of kTwo has no encoder, so it gets no entry.
    QCOMPARE(QString::fromStdString(codecs::WritableEntries(kTwo)), QStringLiteral("Beta image (*.bet)|*.bet|"));
}

void FormatsTest::mimeTypesOnce()
{
    std::vector<std::string> types = codecs::ReadableMimeTypes(kTwo);
    // Both formats name image/x-alpha; it is listed once, at the place where it first appears.
    QCOMPARE(types, (std::vector<std::string>{"image/x-alpha", "image/x-beta"}));
}

// A MIME type the desktop does not know would offer the program for nothing.
void FormatsTest::mimeTypesKnownToTheDesktop()
{
    const QByteArray database = ReadFile(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"));
    if (database.isEmpty())
        QSKIP("shared-mime-info is not installed");
    const QStringList types = TableMimeTypes();
    // Guards against a type dropped from the table, which the loop after this one could not
    // notice, as it sees just what the table still holds.
    for (const char* wanted : {"image/tiff", "image/x-icon", "image/vnd.microsoft.icon", "image/webp", "image/avif",
                               "image/heif", "image/heic", "image/jxl", "image/x-canon-cr2", "image/x-canon-cr3",
                               "image/x-nikon-nef", "image/x-sony-arw", "image/x-adobe-dng", "image/x-fuji-raf",
                               "image/x-olympus-orf", "image/x-panasonic-rw2", "image/bmp", "image/png"})
        QVERIFY2(types.contains(QLatin1String(wanted)), wanted);
    for (const QString& t : types) {
        // The closing quote is part of the search text, so image/heif is not found inside a longer
        // type name that starts with it.
        const QByteArray quoted = "type=\"" + t.toUtf8() + "\"";
        QVERIFY2(database.contains("<mime-type " + quoted) || database.contains("<alias " + quoted), qPrintable(t));
    }
}

void FormatsTest::builtFilesOfferTheTable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pattern");  // one match per MIME type, the type captured
    // This key holds the whole list on one line, so a single match captures it and the test splits
    // it. The last semicolon stays outside the capture, or the split would add an empty type.
    QTest::newRow("desktop entry") << "tandrel.desktop" << "^MimeType=(.*);$";
    QTest::newRow("metainfo") << "tandrel.metainfo.xml" << "<mediatype>([^<]*)</mediatype>";
}

void FormatsTest::builtFilesOfferTheTable()
{
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    const QString text = QString::fromUtf8(ReadFile(Built(file)));
    QVERIFY2(!text.isEmpty(), qPrintable(Built(file) + QStringLiteral(" was not built")));
    QStringList offered;
    // Makes ^ and $ match at each line, which the desktop entry's pattern needs to find its key in
    // the middle of the file.
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& m : re.globalMatch(text))
        offered += m.captured(1).split(QLatin1Char(';'));
    // The lists are compared in order, so a type that is doubled, missing or moved fails.
    QCOMPARE(offered, TableMimeTypes());
}

// The camera raw step chooses by the file name's last extension.
void FormatsTest::extension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("raw");
    QTest::newRow("lower case") << "/a/photo.nef" << true;
    QTest::newRow("capitals") << "/a/photo.DNG" << true;
    // A name that is nothing but a dot and an extension still counts as having that extension.
    QTest::newRow("only an extension") << "/a/.rw2" << true;
    QTest::newRow("another extension last") << "/a/photo.cr2.jpg" << false;
    // The dot belongs to the folder, so the search must not go back past the last slash.
    QTest::newRow("a dot in a folder") << "/a.cr2/photo" << false;
    QTest::newRow("no dot") << "photo" << false;
    // The extension has to match as a whole: cr22 merely begins with cr2.
    QTest::newRow("a longer extension") << "/a/photo.cr22" << false;
}

void FormatsTest::extension()
{
    QFETCH(QString, path);
    QFETCH(bool, raw);
    const Format* f = Named(QStringLiteral("Camera raw image"));
    // Stops on a renamed entry before the pointer is used, and confirms that this format is the
    // kind chosen by name.
    QVERIFY(f && f->byExtensionFirst);
    QCOMPARE(codecs::HasExtensionOf(path.toStdString(), *f), raw);
}

// One row for each format the table reads, from a fixture named with one of its extensions
// or, failing one, from a file its own encoder makes.
void FormatsTest::everyReadableFormatIsRead_data()
{
    // Keyed by the table's names. A format without a fixture here gets an empty string, which
    // sends the test to the format's own encoder.
    const QMap<QString, QString> fixtures = {
        {"BMP image", "bmp/core1.bmp"},        {"JPEG image", "jpeg/baseline.jpg"},
        {"GIF image", "gif/interlaced.gif"},   {"TIFF image", "tiff/rgba8.tif"},
        {"Windows icon or cursor", "ico/three-sizes.ico"}, {"WebP image", "webp/lossless4.webp"},
        {"AVIF image", "avif/quad.avif"},      {"HEIF image", "heif/quad.heic"},
        {"JPEG XL image", "jxl/quad.jxl"},     {"Camera raw image", "raw/quad.dng"},
    };
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fixture");
    for (const Format& f : codecs::Formats())
        if (f.CanRead())
            QTest::newRow(std::string(f.name).c_str()) << Text(f.name) << fixtures.value(Text(f.name));
}

void FormatsTest::everyReadableFormatIsRead()
{
    QFETCH(QString, format);
    QFETCH(QString, fixture);
    const Format* f = Named(format);
    QVERIFY(f);
    QByteArray bytes;
    QString name;
    if (!fixture.isEmpty()) {
        bytes = ReadFile(QFINDTESTDATA("../../../fuzz/corpus/" + fixture));
        // Keeps the text from the last dot on: heif/quad.heic gives image.heic.
        name = QStringLiteral("image") + fixture.mid(fixture.lastIndexOf(QLatin1Char('.')));
    } else {
        QVERIFY2(f->CanWrite(), "a format read and not written needs a fixture");
        test::MemorySink sink;
        const codecs::Status s = f->encode(*Sample(), false, {}, sink);
        QVERIFY2(s.ok(), s.Message().c_str());
        bytes = sink.bytes;
        // Drops the star from the first pattern, so *.bmp would give image.bmp.
        name = QStringLiteral("image") + Text(codecs::Patterns(f->extensions).front()).mid(1);
    }
    QVERIFY(!bytes.isEmpty());
    // Checks the sample's name before use: with a wrong extension, a format chosen by its name
    // would be missed in DecodeFile below.
    QVERIFY2(codecs::HasExtensionOf(name.toStdString(), *f), qPrintable(name));

    // The signatures exclude one another, so the order they are tried in decides nothing;
    // the raw formats that are TIFF inside are told by their extension first.
    const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The signature tests get at most 16 bytes, and fewer if the file itself is shorter.
    const std::size_t n = std::min<std::size_t>(16, std::size_t(bytes.size()));
    if (!f->byExtensionFirst) {
        // The comparison asks for two things at once: the format's own test must accept these
        // bytes and the other entries' tests must refuse them. Entries without a test are passed
        // over.
        for (const Format& other : codecs::Formats())
            if (other.matches)
                QVERIFY2(other.matches(head, n) == (&other == f), std::string(other.name).c_str());
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Puts the bytes on disk before DecodeFile opens the file by its path.
    file.close();
    codecs::DecodedImage viaRegistry, direct;
    const codecs::Status s = codecs::DecodeFile(file.fileName().toStdString(), viaRegistry);
    QVERIFY2(s.ok(), s.Message().c_str());
    codecs::MemorySource source(bytes.constData(), std::size_t(bytes.size()));
    // Decodes the same bytes with the format's own decoder, past the registry. If the registry had
    // chosen another decoder, the size or depth could differ below.
    QVERIFY(f->decode(source, direct).ok());
    QVERIFY(viaRegistry.bitmap && direct.bitmap);
    QCOMPARE(viaRegistry.bitmap->Width(), direct.bitmap->Width());
    QCOMPARE(viaRegistry.bitmap->Height(), direct.bitmap->Height());
    QCOMPARE(viaRegistry.bitmap->BitsPerPixel(), direct.bitmap->BitsPerPixel());
}

// Needs no display, but still creates the QCoreApplication from which Built takes the program's
// folder.
QTEST_GUILESS_MAIN(FormatsTest)
#include "formats_test.moc"
