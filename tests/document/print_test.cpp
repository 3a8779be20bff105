#include "platform/framework/Ids.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QImageReader>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using test::ProgramRun;

namespace {

void printToPdf(fw::Application& app, const QString& pdf)
{
    QPrinter* printer = app.Printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setResolution(600);
}

// The page rendered at 600 dpi, as a printer would put it on paper. Edges may
// land a dot either way, since the page's margins are not whole dots.
QImage rasterize(const QString& pdf, const QString& dir)
{
    const QString prefix = dir + QStringLiteral("/page");
    const int rc = QProcess::execute(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-png"), QStringLiteral("-gray"),
                                      QStringLiteral("-singlefile"), pdf, prefix});
    if (rc != 0)
        return QImage();
    QImageReader::setAllocationLimit(1024);  // a 600 dpi page is larger than Qt's default limit
    return QImage(prefix + QStringLiteral(".png"));
}

QRect inkBounds(const QImage& page)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

int pageCount(const QString& pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished();
    for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace

class PrintTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed; scripts/setup installs it");
    }
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    void oneDotPerPixelAtTheTopLeft_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("dots");
        QTest::newRow("100%: 600 x 300 pixels is 1 x 0.5 inch") << 1.0 << QSize(600, 300);
        QTest::newRow("200%") << 2.0 << QSize(1200, 600);
        QTest::newRow("a third") << 1.0 / 3.0 << QSize(200, 100);
    }

    void oneDotPerPixelAtTheTopLeft()
    {
        QFETCH(double, factor);
        QFETCH(QSize, dots);
        const QString image = test::WriteFlatImage(config->Path(), QStringLiteral("black.png"), QSize(600, 300), Qt::black);
        const QString pdf = config->Path() + QStringLiteral("/out.pdf");
        ProgramRun run({image}, [&](TandrelApp& app) { printToPdf(app, pdf); });
        run.ActiveView()->SetZoom(false, factor);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT_DIRECT));
        QCOMPARE(pageCount(pdf), 1);
        const QImage page = rasterize(pdf, config->Path());
        QVERIFY(!page.isNull());
        const QRect printable = run.app->Printer()->pageLayout().paintRectPixels(600);
        const QRect ink = inkBounds(page);
        QVERIFY2(std::abs(ink.width() - dots.width()) <= 1 && std::abs(ink.height() - dots.height()) <= 1,
                 qPrintable(QStringLiteral("ink %1x%2").arg(ink.width()).arg(ink.height())));
        QVERIFY(std::abs(ink.left() - printable.left()) <= 1);
        QVERIFY(std::abs(ink.top() - printable.top()) <= 1);
    }

    // Printed images are stored losslessly: a checkerboard of single pixels, which JPEG would
    // smear, comes out of the page exact.
    void imagesReachThePageLosslessly()
    {
        QImage board(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < board.height(); ++y)
            for (int x = 0; x < board.width(); ++x)
                board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QString image = test::WriteImage(config->Path(), QStringLiteral("board.png"), board);
        const QString pdf = config->Path() + QStringLiteral("/board.pdf");
        ProgramRun run({image}, [&](TandrelApp& app) { printToPdf(app, pdf); });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT_DIRECT));
        // The image as the page holds it, taken out of the PDF as it is stored.
        const QString prefix = config->Path() + QStringLiteral("/stored");
        QCOMPARE(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix}), 0);
        const QImage stored = QImage(prefix + QStringLiteral("-000.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(stored.size(), board.size());
        int wrong = 0;
        for (int y = 0; y < board.height(); ++y)
            for (int x = 0; x < board.width(); ++x)
                wrong += stored.pixel(x, y) != board.pixel(x, y);
        QCOMPARE(wrong, 0);
    }

    void commandLinePrintEndsTheProgram()
    {
        const QString image = test::WriteFlatImage(config->Path(), QStringLiteral("p.png"), QSize(120, 60), Qt::black);
        const QString pdf = config->Path() + QStringLiteral("/cmd.pdf");
        ProgramRun run({QStringLiteral("/p"), image}, [&](TandrelApp& app) { printToPdf(app, pdf); });
        QVERIFY(!run.started);
        QCOMPARE(pageCount(pdf), 1);
        const QSize ink = inkBounds(rasterize(pdf, config->Path())).size();
        QVERIFY2(std::abs(ink.width() - 120) <= 1 && std::abs(ink.height() - 60) <= 1,
                 qPrintable(QStringLiteral("ink %1x%2").arg(ink.width()).arg(ink.height())));
        QCOMPARE(run.Main()->ChildCount(), 0);
    }
};

QTEST_MAIN(PrintTest)
#include "print_test.moc"
