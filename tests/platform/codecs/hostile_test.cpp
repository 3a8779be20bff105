// Small files that declare huge images or huge work (testdata/hostile): each opens at the size
// it declares or is refused with the format and a reason, never a crash. Their time and
// memory are measured by bench/hostile_bench.
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "support/TestData.h"

#include <QFile>
#include <QTest>

using codecs::StatusCode;

namespace {

QString HostileDir()
{
    return test::TestDataDir(QStringLiteral("hostile"));
}

} // namespace

class HostileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensOrIsRefused_data();
    void opensOrIsRefused();
};

void HostileTest::opensOrIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<StatusCode>("code"); // Ok when it opens
    QTest::addColumn<QString>("format");  // the format a refusal names
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    if (HostileDir().isEmpty()) {
        QTest::newRow("missing") << QString() << StatusCode::Ok << QString() << 0 << 0;
        return;
    }
    // Baseline, cut off in the first row of blocks: the rows it has, at the declared size.
    QTest::newRow("155-byte CMYK JPEG") << "jpeg_155B_timeout.jpg" << StatusCode::Ok << "" << 65059 << 3119;
    // Progressive: fewer bits than blocks cannot make the image.
    QTest::newRow("527-byte progressive JPEG")
        << "jpeg_16384_prog_rgb_trunc.jpg" << StatusCode::Truncated << "JPEG" << 0 << 0;
    QTest::newRow("490 scans in 16 KB") << "jpeg_prog_16384_gray_490scans.jpg" << StatusCode::Truncated << "JPEG"
                                        << 0 << 0;
    QTest::newRow("5000 scans in 170 KB") << "jpeg_prog_8192_gray_5000scans.jpg" << StatusCode::TooLarge << "JPEG"
                                          << 0 << 0;
    // The trailer is there; the frame's data ends before its first row does.
    QTest::newRow("GIF frame without data") << "gif_frame_65535x4096.gif" << StatusCode::BadData << "GIF" << 0 << 0;
    QTest::newRow("RLE8 BMP, one row") << "bmp_rle8_wide.bmp" << StatusCode::Ok << "" << (1 << 28) << 1;
    QTest::newRow("RLE8 BMP, one column") << "bmp_rle8_tall.bmp" << StatusCode::Ok << "" << 1 << (1 << 28);
}

void HostileTest::opensOrIsRefused()
{
    QFETCH(QString, file);
    QFETCH(StatusCode, code);
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, height);
    if (file.isEmpty())
        TANDREL_MISSING_TESTDATA("hostile");
    const QString path = HostileDir() + QLatin1Char('/') + file;
    QVERIFY2(QFile::exists(path), qPrintable(path));

    codecs::DecodedImage img;
    const codecs::Status status = codecs::DecodeFile(path.toStdString(), img);
    QCOMPARE(status.code(), code);
    if (code != StatusCode::Ok) {
        QVERIFY(!img.bitmap);
        const QString message = QString::fromStdString(status.Message());
        QVERIFY2(message.startsWith(format + QLatin1String(": ")) && message.size() > format.size() + 10,
                 qPrintable(message));
        return;
    }
    QVERIFY(img.bitmap);
    QCOMPARE(img.bitmap->Width(), width);
    QCOMPARE(img.bitmap->Height(), height);
}

QTEST_GUILESS_MAIN(HostileTest)
#include "hostile_test.moc"
