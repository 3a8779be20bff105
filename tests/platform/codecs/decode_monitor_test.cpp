/*
 * Runs decoders with a monitor attached and checks what it is told and whether its answers are
 * obeyed. initTestCase makes or loads the samples, Table gives each a row, and three tests take
 * the rows: one lets the decode finish, one cancels it at a chosen report, and one refuses it at
 * the start. A MonitorScope puts the Watcher in force for the decode inside its braces, and the
 * Watcher records what the checks then read. The last test compares a turned TIFF with the same
 * pixels turned as a whole.
 */
#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/Orientation.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using codecs::DecodedImage;
using codecs::Status;
using codecs::StatusCode;

namespace {

using Decode = std::function<Status(DecodedImage&)>;

// Watches one decode as the window that waits for it would, and checks what it is told.
class Watcher final : public codecs::DecodeMonitor {
public:
    // The returned status decides whether the decode goes on; refusal is Ok unless a test sets it.
    // The bitmap's address is kept without owning it, for Progress to read rows from.
    Status Started(const gfx::Bitmap& bitmap, bool rowsInOrder) override
    {
        ++starts;
        bmp = &bitmap;
        inOrder = rowsInOrder;
        return refusal;
    }

    // Order matters here: a late report is counted before this one can set cancelled, so the
    // report that triggers the stop is not itself late. With cancelAt 1 the first report leaves
    // afterCancel at 0, and a second would make it 1.
    void Progress(double fraction, int rows) override
    {
        if (cancelled)
            ++afterCancel;
        if (!bmp)
            progressBeforeStart = true;
        // Once set it stays set, so one step back is still seen at the end. Repeating the same
        // fraction or row count is allowed.
        wentBack = wentBack || fraction < lastFraction || rows < lastRows;
        lastFraction = fraction;
        lastRows = rows;
        // The last row said to be final, as it is now, to hold against the finished image.
        if (bmp && inOrder && rows > 0) {
            // Counts the bytes that hold pixels, rounded up, and leaves out the padding after
            // them: 300 pixels at 24 bits give 900.
            const std::size_t bytes = (std::size_t(bmp->Width()) * std::size_t(bmp->BitsPerPixel()) + 7) / 8;
            const std::uint8_t* row = bmp->Row(rows - 1);
            finalRows.push_back({rows - 1, std::vector<std::uint8_t>(row, row + bytes)});
        }
        ++reports;
        // The answer stays true once given, so the decoder cannot miss it by asking later.
        cancelled = cancelled || (cancelAt > 0 && reports >= cancelAt);
    }

    bool Cancelled() const override { return cancelled; }

    struct Row {
        int y;
        std::vector<std::uint8_t> bytes;
    };
    Status refusal = Status::Ok();
    int cancelAt = 0;  // the report from which the decode is to stop; 0 never
    int reports = 0;
    int starts = 0;
    // Borrowed: it points into the decode's own image and may be followed only while that bitmap
    // lives.
    const gfx::Bitmap* bmp = nullptr;
    bool inOrder = false;
    bool progressBeforeStart = false;
    bool wentBack = false;
    bool cancelled = false;
    int afterCancel = 0;
    double lastFraction = 0;
    int lastRows = 0;
    std::vector<Row> finalRows;
};

// Noise, so that every codec writes a file of many strips, steps and bands.
gfx::BitmapHandle Noise(int width, int height, int bpp)
{
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(width, height, bpp);
    // A fixed seed gives the same picture on each run, so file sizes and report counts can be
    // relied on.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < bmp->ByteSize(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        bmp->Data()[i] = std::uint8_t(seed >> 24);
    }
    // Entry i is the grey i, i, i, so that 8-bit noise is a grey image.
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    return bmp;
}

using Encoder = Status (*)(const gfx::Bitmap&, bool, const codecs::Metadata&, codecs::ByteSink&);

QByteArray Encoded(Encoder encode, const gfx::Bitmap& bmp, bool alpha)
{
    test::MemorySink sink;
    // A failed encode gives an empty array, not the bytes written before it failed.
    return encode(bmp, alpha, codecs::Metadata(), sink) ? sink.bytes : QByteArray();
}

QByteArray Fixture(const QString& name)
{
    QFile f(QFINDTESTDATA("../../../fuzz/corpus/" + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 40 x 70 RGB in strips of 8 rows, by default marked to be turned a quarter clockwise.
QByteArray TurnedTiff(const QString& path, int orientation = ORIENTATION_RIGHTTOP)
{
    // libtiff writes to a path here, so the file is read back into memory once it is closed.
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 70);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 70 rows make eight full strips and a last one of 6, so the short strip is covered too.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    // Just a tag: the pixels are stored 40 wide and 70 high whatever it says, and turning them is
    // left to the decoder.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    std::uint8_t row[40 * 3];
    for (int y = 0; y < 70; ++y) {
        // Values wrap at 256: the last byte of the last row is 69 * 3 + 119 = 326, stored as 70.
        for (int i = 0; i < 40 * 3; ++i)
            row[i] = std::uint8_t(y * 3 + i);
        TIFFWriteScanline(tif, row, std::uint32_t(y), 0);
    }
    // Closing writes the directory and what is still buffered, so it must come before the file is
    // read.
    TIFFClose(tif);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The closure holds its own QByteArray, which keeps the data alive for the source that points into
// it. Each call makes a new source, so one sample can be decoded several times from its start.
Decode FromBytes(Status (*decode)(codecs::ByteSource&, DecodedImage&), const QByteArray& bytes)
{
    return [decode, bytes](DecodedImage& out) {
        codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
        return decode(src, out);
    };
}

// Qt's plugins read from a file.
Decode ThroughQt(const QByteArray& bytes, const QString& name)
{
    return [bytes, name](DecodedImage& out) {
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return Status::Fail(StatusCode::WriteFailed, "cannot write the sample");
        // Flushes the bytes to disk before the decoder opens the file by name. The folder goes
        // when the closure returns, after the decode is over.
        f.close();
        return codecs::DecodeWithQt(f.fileName().toStdString(), out);
    };
}

// Size and depth are compared first, so that memcmp runs over images of one shape. Palettes are
// not compared.
bool SamePixels(const gfx::Bitmap& a, const gfx::Bitmap& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height() && a.BitsPerPixel() == b.BitsPerPixel()
        && std::memcmp(a.Data(), b.Data(), a.ByteSize()) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Decode)

class DecodeMonitorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void watched_data();
    void watched();
    void cancelledPartWay_data();
    void cancelledPartWay();
    void refusedAtStart_data();
    void refusedAtStart();
    void turnedInBands();

private:
    void Table();
    // The name is kept as a bare pointer, so it has to be a literal. The format is the prefix that
    // refusedAtStart expects before the error text.
    struct Sample {
        const char* name;
        Decode decode;
        QString format;
    };
    // Encoded once for the three tests.
    std::vector<Sample> samples_;
    // Lives as long as the test object, since both initTestCase and turnedInBands write TIFFs into
    // it.
    QTemporaryDir dir_;
};

void DecodeMonitorTest::Table()
{
    QTest::addColumn<Decode>("decode");
    QTest::addColumn<QString>("format");
    for (const Sample& sample : samples_)
        QTest::newRow(sample.name) << sample.decode << sample.format;
}

// QTest runs this before the tests, and a check that fails here stops them from running, so no
// test meets an empty sample list.
void DecodeMonitorTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    const gfx::BitmapHandle rgb = Noise(300, 200, 24);
    // Each larger than a step of the incremental decoders: lossy and lossless WebP, JPEG XL.
    const QByteArray lossyWebp = Encoded(codecs::EncodeWebp, *Noise(700, 500, 24), false);
    const QByteArray losslessWebp = Encoded(codecs::EncodeWebp, *Noise(700, 500, 32), true);
    const QByteArray jxl = Encoded(codecs::EncodeJxl, *Noise(800, 600, 8), false);
    // Guards the samples themselves: a smaller file could be decoded in one step and would no
    // longer test a stop between steps. The limits are 256 KiB, 1 MiB and 256 KiB; the lossless
    // picture has 700 * 500 * 4 = 1,400,000 bytes before encoding, and noise hardly shrinks.
    QVERIFY2(lossyWebp.size() > 256 << 10 && losslessWebp.size() > 1 << 20 && jxl.size() > 256 << 10,
             qPrintable(QString("%1 %2 %3").arg(lossyWebp.size()).arg(losslessWebp.size()).arg(jxl.size())));
    // Large enough for its upsampling and colour conversion to go to other threads.
    const QByteArray jpegPlanes = Encoded(codecs::EncodeJpeg, *Noise(1201, 901, 24), false);
    const QByteArray files[] = {Encoded(codecs::EncodeTiff, *rgb, false), TurnedTiff(dir_.filePath("turned.tif")),
                                Encoded(codecs::EncodeAvif, *rgb, false), Encoded(codecs::EncodePpm, *rgb, false)};
    for (const QByteArray& file : files)
        QVERIFY(!file.isEmpty());

    samples_ = {
        {"tiff strips", FromBytes(codecs::DecodeTiff, files[0]), "TIFF"},
        {"jpeg planes", FromBytes(codecs::DecodeJpeg, jpegPlanes), "JPEG"},
        {"tiff turned", FromBytes(codecs::DecodeTiff, files[1]), "TIFF"},
        {"webp lossy", FromBytes(codecs::DecodeWebp, lossyWebp), "WebP"},
        {"webp lossless", FromBytes(codecs::DecodeWebp, losslessWebp), "WebP"},
        {"avif bands", FromBytes(codecs::DecodeAvif, files[2]), "AVIF"},
        {"avif irot imir", FromBytes(codecs::DecodeAvif, Fixture("avif/turned.avif")), "AVIF"},
        {"jxl steps", FromBytes(codecs::DecodeJxl, jxl), "JPEG XL"},
        {"heic", FromBytes(codecs::DecodeHeif, Fixture("heif/quad.heic")), "HEIF"},
        {"dng", FromBytes(codecs::DecodeRaw, Fixture("raw/quad.dng")), "RAW"},
        {"ico", FromBytes(codecs::DecodeIco, Fixture("ico/three-sizes.ico")), "ICO"},
        {"qt ppm", ThroughQt(files[3], "noise.ppm"), "PPM"},
    };
}

void DecodeMonitorTest::watched_data()
{
    Table();
}

// Told of the bitmap once, before any progress, and it is the one handed over; progress never
// goes back and ends complete; rows said to be final are; the pixels are those of an unwatched
// decode.
void DecodeMonitorTest::watched()
{
    QFETCH(Decode, decode);

    // The reference is decoded before a monitor is in force, so a difference in pixels later on
    // comes from being watched.
    DecodedImage alone;
    Status s = decode(alone);
    QVERIFY2(s.ok(), s.Message().c_str());

    Watcher watcher;
    DecodedImage watched;
    {
        codecs::MonitorScope scope(&watcher);
        s = decode(watched);
    }
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(watcher.starts, 1);
    QVERIFY(!watcher.progressBeforeStart);
    // The same address, not just equal pixels: whoever kept the bitmap from Started must be
    // holding the one the decode hands over.
    QCOMPARE(static_cast<const void*>(watcher.bmp), static_cast<const void*>(watched.bitmap.get()));
    QVERIFY(!watcher.wentBack);
    // Completion is judged in two ways: by the row count where rows arrive in order, otherwise by
    // the fraction, as the row count then proves nothing.
    if (watcher.inOrder)
        QCOMPARE(watcher.lastRows, watched.bitmap->Height());
    else
        QCOMPARE(watcher.lastFraction, 1.0);
    for (const Watcher::Row& row : watcher.finalRows)
        QVERIFY2(std::memcmp(watched.bitmap->Row(row.y), row.bytes.data(), row.bytes.size()) == 0,
                 qPrintable(QString("row %1 changed after it was final").arg(row.y)));
    QVERIFY(SamePixels(*alone.bitmap, *watched.bitmap));
    QCOMPARE(watched.hasAlpha, alone.hasAlpha);
    QCOMPARE(watched.metadata.orientationApplied, alone.metadata.orientationApplied);
}

void DecodeMonitorTest::cancelledPartWay_data()
{
    Table();
}

// Stops at the report it is told to, the first or one half way, with nothing handed over and
// everything it took freed.
void DecodeMonitorTest::cancelledPartWay()
{
    QFETCH(Decode, decode);

    // A first run without a stop counts the reports, so that the half-way point fits each decoder.
    Watcher counter;
    DecodedImage whole;
    {
        codecs::MonitorScope scope(&counter);
        QVERIFY(decode(whole));
    }
    // With 9 reports the decode is stopped at 1 and at 5; with a single report both runs stop at
    // 1.
    for (const int at : {1, (counter.reports + 1) / 2}) {
        Watcher watcher;
        watcher.cancelAt = at;
        DecodedImage out;
        Status s = Status::Ok();
        {
            codecs::MonitorScope scope(&watcher);
            s = decode(out);
        }
        QVERIFY2(codecs::IsCancelled(s), qPrintable(QString("at report %1: %2").arg(at).arg(s.Message().c_str())));
        QVERIFY(!out.bitmap);
        // Checked apart from the status: a decoder that returned the right code but went on
        // reporting after the cancel would fail here.
        QCOMPARE(watcher.afterCancel, 0);
    }
}

void DecodeMonitorTest::refusedAtStart_data()
{
    Table();
}

// The memory budget's refusal is the decode's result, named with its format.
void DecodeMonitorTest::refusedAtStart()
{
    QFETCH(Decode, decode);
    QFETCH(QString, format);

    Watcher watcher;
    watcher.refusal = Status::Fail(StatusCode::NoMemory, "the image needs 9 MB of memory, and 1 MB is available");
    DecodedImage out;
    Status s = Status::Ok();
    {
        codecs::MonitorScope scope(&watcher);
        s = decode(out);
    }
    QCOMPARE(s.code(), StatusCode::NoMemory);
    QCOMPARE(QString::fromStdString(s.Message()),
             format + ": the image needs 9 MB of memory, and 1 MB is available");
    QVERIFY(!out.bitmap);
    // The refusal has to end the decode at once, so no report of a fraction above 0 may follow it.
    QCOMPARE(watcher.lastFraction, 0.0);
}

// Strips are gathered and placed upright a few at a time: every pixel lands where a turn of the
// whole image puts it.
void DecodeMonitorTest::turnedInBands()
{
    DecodedImage plain, turned;
    // The same pixels tagged as upright, so the decoder leaves them 40 x 70 and they can serve as
    // the source for the expected turn.
    Status s = FromBytes(codecs::DecodeTiff, TurnedTiff(dir_.filePath("plain.tif"), ORIENTATION_TOPLEFT))(plain);
    QVERIFY2(s.ok(), s.Message().c_str());
    s = FromBytes(codecs::DecodeTiff, TurnedTiff(dir_.filePath("turned.tif")))(turned);
    QVERIFY2(s.ok(), s.Message().c_str());
    // A quarter turn clockwise makes the image 70 x 40. The first strip of 8 rows becomes columns
    // 62 to 69, so each band must be placed from the right edge inwards.
    const gfx::BitmapHandle want = gfx::Upright(*plain.bitmap, ORIENTATION_RIGHTTOP);
    QVERIFY(SamePixels(*want, *turned.bitmap));
    QCOMPARE(turned.metadata.orientationApplied, int(ORIENTATION_RIGHTTOP));
}

QTEST_GUILESS_MAIN(DecodeMonitorTest)
#include "decode_monitor_test.moc"
