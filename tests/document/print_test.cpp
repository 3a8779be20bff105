/*
 * Drives the program's print, print set-up and preview commands and checks what reaches the page.
 * Output goes to a PDF at 600 dpi, which the poppler command-line tools turn back into pixels,
 * page counts, page sizes and stored images to be measured. Commands that open a dialog do not
 * return until it closes, so a handler that answers the dialog is registered before the command is
 * run. Page layouts are read from the application's one printer, which set-up changes and which
 * print and preview then use.
 */
#include "platform/framework/Ids.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImageReader>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using test::ProgramRun;

namespace {

// Passed to ProgramRun as its set-up step, so the printer already points at the file when the
// program handles its command line. The 600 dpi must match the resolution used by rasterize() and
// paintRectPixels(600), or dots could not be compared one to one.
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
    // With -singlefile only one page is written and its name gets no page number, so the result is
    // exactly the prefix plus .png.
    const int rc = QProcess::execute(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-png"), QStringLiteral("-gray"),
                                      QStringLiteral("-singlefile"), pdf, prefix});
    if (rc != 0)
        return QImage();
    QImageReader::setAllocationLimit(1024);  // a 600 dpi page is larger than Qt's default limit
    return QImage(prefix + QStringLiteral(".png"));
}

// The smallest rectangle around the pixels darker than mid-grey; lighter edge pixels from
// anti-aliasing do not count. A blank or null page gives a null rectangle.
QRect inkBounds(const QImage& page)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The value after "key:" in pdfinfo's output. The colon is part of the match, so a key cannot
// match a longer one that merely begins with it. Empty if the tool fails or has no such line.
QByteArray pdfInfo(const QString& pdf, const QByteArray& key)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished();
    for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed();
    return QByteArray();
}

int pageCount(const QString& pdf)
{
    const QByteArray pages = pdfInfo(pdf, "Pages");
    // A file that cannot be read gives -1, so it is not mistaken for a document of zero pages.
    return pages.isEmpty() ? -1 : pages.toInt();
}

// "595.276 x 419.528 pts (A5)" as points.
QSizeF pageSizePoints(const QString& pdf)
{
    // Split at spaces, the width is word 0, the "x" word 1 and the height word 2. Fewer words give
    // an invalid size, which fails the caller's comparison.
    const QList<QByteArray> words = pdfInfo(pdf, "Page size").split(' ');
    return words.size() >= 3 ? QSizeF(words[0].toDouble(), words[2].toDouble()) : QSizeF();
}

// Page sizes are compared by id and margins in millimetres. The 0.01 mm tolerance absorbs rounding
// from unit conversion, so the two layouts may be held in different units.
bool sameLayout(const QPageLayout& a, const QPageLayout& b)
{
    const QMarginsF d = a.margins(QPageLayout::Millimeter) - b.margins(QPageLayout::Millimeter);
    return a.pageSize().id() == b.pageSize().id() && a.orientation() == b.orientation()
        && std::abs(d.left()) < 0.01 && std::abs(d.top()) < 0.01 && std::abs(d.right()) < 0.01 && std::abs(d.bottom()) < 0.01;
}

QString describe(const QPageLayout& l)
{
    const QMarginsF m = l.margins(QPageLayout::Millimeter);
    return QStringLiteral("%1 %2 margins %3 %4 %5 %6 mm")
        .arg(l.pageSize().name(), l.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"))
        .arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}

// Fills in the page set-up dialog as a user would, then confirms or cancels it. With a
// printer file it first goes through Printer... to print to that file instead.
void answerPageSetup(const QPageLayout& wanted, bool accept, const QString& printerFile, QString* seen)
{
    // The handler runs after this function has returned, so it copies its arguments. The string
    // behind seen belongs to the caller and must outlive the dialogs; it collects the class names
    // of the windows in the order they appear.
    test::WhenModal([=](QWidget* w) {
        *seen += QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ');
        auto* dialog = qobject_cast<QDialog*>(w);
        // An unexpected window is dismissed so that the command can return; its class name in seen
        // then fails the test.
        if (!qobject_cast<QPageSetupDialog*>(w)) {
            if (dialog)
                dialog->reject();
            return;
        }
        if (!printerFile.isEmpty()) {
            QPushButton* other = nullptr;
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("&Printer..."))
                    other = b;
            if (!other) {
                dialog->reject();
                return;
            }
            // Registered before the click, so it is in place when the click opens the printer
            // dialog.
            test::WhenModal([=](QWidget* choice) {
                *seen += QString::fromLatin1(choice->metaObject()->className()) + QLatin1Char(' ');
                if (auto* file = choice->findChild<QLineEdit*>(QStringLiteral("filename")))
                    file->setText(printerFile);
                // The page set-up dialog comes back after the printer dialog, so its answer is
                // prepared before this one closes. The empty file name sends that second round
                // straight to the page fields and ends the recursion.
                answerPageSetup(wanted, accept, QString(), seen);
                // The printer choice is confirmed even when accept is false: what gets cancelled
                // is the page set-up that follows, which must then undo this choice as well.
                if (auto* d = qobject_cast<QDialog*>(choice))
                    qobject_cast<QPrintDialog*>(choice) ? d->accept() : d->reject();
            });
            other->click();
            return;
        }
        // The unit is switched first, because the margin boxes take numbers in the current unit
        // and the values below are millimetres.
        auto* units = w->findChild<QComboBox*>(QStringLiteral("unitCombo"));
        for (int i = 0; units && i < units->count(); ++i)
            if (units->itemData(i).toInt() == QPageLayout::Millimeter)
                units->setCurrentIndex(i);
        // Sizes are found by their displayed name; a name not in the list gives index -1, which
        // selects nothing.
        if (auto* sizes = w->findChild<QComboBox*>(QStringLiteral("pageSizeCombo")))
            sizes->setCurrentIndex(sizes->findText(wanted.pageSize().name()));
        const bool landscape = wanted.orientation() == QPageLayout::Landscape;
        if (auto* button = w->findChild<QRadioButton*>(landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")))
            button->click();
        const QMarginsF m = wanted.margins(QPageLayout::Millimeter);
        const std::pair<const char*, double> margins[] = {
            {"leftMargin", m.left()}, {"topMargin", m.top()}, {"rightMargin", m.right()}, {"bottomMargin", m.bottom()}};
        for (const auto& [name, value] : margins)
            if (auto* box = w->findChild<QDoubleSpinBox*>(QLatin1String(name)))
                box->setValue(value);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// What the preview showed, or the class of the window that came instead.
struct PreviewSeen {
    // Stays empty if no modal window appeared, so comparing it with the expected class also
    // catches a preview that did not open.
    QString window;
    // True only if the preview works on the very printer object passed in, not on another one with
    // equal settings.
    bool ownPrinter = false;
    QPageLayout layout;
    int pages = 0;
};

// Must be called before the preview command and read after it. Handler and caller share the
// result, so it stays valid whichever of them finishes first.
std::shared_ptr<PreviewSeen> watchPreview(QPrinter* appPrinter)
{
    auto seen = std::make_shared<PreviewSeen>();
    test::WhenModal([seen, appPrinter](QWidget* w) {
        seen->window = QString::fromLatin1(w->metaObject()->className());
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w)) {
            seen->ownPrinter = preview->printer() == appPrinter;
            seen->layout = preview->printer()->pageLayout();
            if (auto* pages = preview->findChild<QPrintPreviewWidget*>())
                seen->pages = pages->pageCount();
        }
        // Closes whatever dialog came, the preview included; otherwise the command would wait for
        // a user.
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    return seen;
}

} // namespace

// Every test runs the program against its own temporary folder, which holds the configuration, the
// images and the PDFs.
class PrintTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips the whole class. One check is enough for pdfinfo and pdfimages too,
        // since they come in the same package.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed; scripts/setup installs it");
    }
    // Runs before each data row as well, so files and settings from one row cannot reach the next.
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    void oneDotPerPixelAtTheTopLeft_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("dots");
        // At 600 dpi the expected dots are the 600 x 300 pixels times the zoom: a third gives 200
        // x 100.
        QTest::newRow("100%: 600 x 300 pixels is 1 x 0.5 inch") << 1.0 << QSize(600, 300);
        QTest::newRow("200%") << 2.0 << QSize(1200, 600);
        QTest::newRow("a third") << 1.0 / 3.0 << QSize(200, 100);
    }

    void oneDotPerPixelAtTheTopLeft()
    {
        QFETCH(double, factor);
        QFETCH(QSize, dots);
        // A solid black image makes the ink bounds equal to the image's outline.
        const QString image = test::WriteFlatImage(config->Path(), QStringLiteral("black.png"), QSize(600, 300), Qt::black);
        const QString pdf = config->Path() + QStringLiteral("/out.pdf");
        ProgramRun run({image}, [&](TandrelApp& app) { printToPdf(app, pdf); });
        run.ActiveView()->SetZoom(false, factor);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT_DIRECT));
        QCOMPARE(pageCount(pdf), 1);
        const QImage page = rasterize(pdf, config->Path());
        QVERIFY(!page.isNull());
        // The page less its margins, in dots; its top-left corner is where the image must start.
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
        // pdfimages extracts the embedded images without rendering the page, so scaling or
        // smoothing by a renderer cannot hide or cause a difference. It numbers its files from
        // 000.
        QCOMPARE(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix}), 0);
        // Brought to one format because the extracted file may be stored as grey or palette. A
        // missing file gives a null image, and the size check below then ends the test before
        // pixels are read.
        const QImage stored = QImage(prefix + QStringLiteral("-000.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(stored.size(), board.size());
        // Counted rather than compared one by one, so a failure tells how many pixels are off.
        int wrong = 0;
        for (int y = 0; y < board.height(); ++y)
            for (int x = 0; x < board.width(); ++x)
                wrong += stored.pixel(x, y) != board.pixel(x, y);
        QCOMPARE(wrong, 0);
    }

    // Preview shows the pages at once, on the printer as it stands, even one never set up.
    void previewOpensWithoutThePrintDialog()
    {
        const QString image = test::WriteFlatImage(config->Path(), QStringLiteral("v.png"), QSize(120, 60), Qt::black);
        // Sets the format alone: no file name, resolution or page layout has been chosen when the
        // preview opens.
        ProgramRun run({image}, [](TandrelApp& app) { app.Printer()->setOutputFormat(QPrinter::PdfFormat); });
        const auto seen = watchPreview(run.app->Printer());
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT_PREVIEW));
        QCOMPARE(seen->window, QStringLiteral("QPrintPreviewDialog"));
        QVERIFY(seen->ownPrinter);
        QCOMPARE(seen->pages, 1);
    }

    void printSetupChoosesThePageOfPrintAndPreview_data()
    {
        QTest::addColumn<QPageLayout>("wanted");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("printerFile");  // chosen through Printer...; empty: the printer stays
        const auto layout = [](QPageSize::PageSizeId size, QPageLayout::Orientation orientation, QMarginsF margins) {
            return QPageLayout(QPageSize(size), orientation, margins, QPageLayout::Millimeter);
        };
        // The four margins differ from one another, so a swapped side would show.
        const QPageLayout a5 = layout(QPageSize::A5, QPageLayout::Landscape, {10, 15, 20, 25});
        QTest::newRow("landscape A5") << a5 << true << QString();
        QTest::newRow("portrait Letter") << layout(QPageSize::Letter, QPageLayout::Portrait, {30, 5, 5, 40}) << true << QString();
        QTest::newRow("cancelled") << a5 << false << QString();
        QTest::newRow("another printer, landscape A5") << a5 << true << QStringLiteral("other.pdf");
        QTest::newRow("another printer, cancelled") << a5 << false << QStringLiteral("other.pdf");
    }

    // One program run goes through set-up, print and preview in turn, because the page chosen in
    // the first must carry over to the other two.
    void printSetupChoosesThePageOfPrintAndPreview()
    {
        QFETCH(QPageLayout, wanted);
        QFETCH(bool, accept);
        QFETCH(QString, printerFile);
        const QString image = test::WriteFlatImage(config->Path(), QStringLiteral("s.png"), QSize(120, 60), Qt::black);
        const QString first = config->Path() + QStringLiteral("/setup.pdf");
        const QString other = printerFile.isEmpty() ? QString() : config->Path() + QLatin1Char('/') + printerFile;
        ProgramRun run({image}, [&](TandrelApp& app) { printToPdf(app, first); });
        QPrinter* printer = run.app->Printer();
        const QPageLayout before = printer->pageLayout();
        const QPageLayout expected = accept ? wanted : before;
        // Output moves to the other file only if another printer was chosen and the set-up
        // confirmed. With other.pdf chosen but cancelled, printing must still go to setup.pdf.
        const QString pdf = accept && !other.isEmpty() ? other : first;

        QString setup;
        answerPageSetup(wanted, accept, other, &setup);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT_SETUP));
        // Choosing another printer shows the page set-up twice, before and after the printer
        // dialog.
        QCOMPARE(setup, other.isEmpty() ? QStringLiteral("QPageSetupDialog ") : QStringLiteral("QPageSetupDialog QPrintDialog QPageSetupDialog "));
        QVERIFY2(sameLayout(printer->pageLayout(), expected), qPrintable(describe(printer->pageLayout())));
        QCOMPARE(printer->outputFileName(), pdf);

        // Confirms the print dialog untouched, so the page comes from the set-up alone. Any other
        // dialog is refused, and no page would be printed.
        test::WhenModal([](QWidget* w) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                qobject_cast<QPrintDialog*>(w) ? dialog->accept() : dialog->reject();
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT));
        QCOMPARE(pageCount(pdf), 1);
        if (!accept && !other.isEmpty())
            QVERIFY(!QFile::exists(other));
        const QSizeF points = pageSizePoints(pdf);
        // The full page in points, already turned for orientation: landscape A5 is 595 x 420. The
        // comparison allows under one point, as these are whole numbers and pdfinfo's are not.
        const QSizeF wantedPoints = expected.fullRectPoints().size();
        QVERIFY2(std::abs(points.width() - wantedPoints.width()) < 1 && std::abs(points.height() - wantedPoints.height()) < 1,
                 qPrintable(QStringLiteral("page %1 x %2 pt").arg(points.width()).arg(points.height())));
        // The image sits at the top-left corner inside the chosen margins.
        const QRect ink = inkBounds(rasterize(pdf, config->Path()));
        // For the landscape A5 row, margins of 10 mm left and 15 mm top put the corner near dot
        // 236, 354.
        const QRect printable = expected.paintRectPixels(600);
        QVERIFY2(std::abs(ink.left() - printable.left()) <= 1 && std::abs(ink.top() - printable.top()) <= 1,
                 qPrintable(QStringLiteral("ink at %1,%2").arg(ink.left()).arg(ink.top())));

        const auto seen = watchPreview(printer);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_PRINT_PREVIEW));
        QCOMPARE(seen->window, QStringLiteral("QPrintPreviewDialog"));
        QVERIFY2(sameLayout(seen->layout, expected), qPrintable(describe(seen->layout)));
    }

    void commandLinePrintEndsTheProgram()
    {
        const QString image = test::WriteFlatImage(config->Path(), QStringLiteral("p.png"), QSize(120, 60), Qt::black);
        const QString pdf = config->Path() + QStringLiteral("/cmd.pdf");
        ProgramRun run({QStringLiteral("/p"), image}, [&](TandrelApp& app) { printToPdf(app, pdf); });
        // With /p the printing is done while ProgramRun starts the program, and the program
        // reports that it did not go on to run.
        QVERIFY(!run.started);
        QCOMPARE(pageCount(pdf), 1);
        const QSize ink = inkBounds(rasterize(pdf, config->Path())).size();
        // No zoom is set here, so the 120 x 60 pixels must come out as that many dots.
        QVERIFY2(std::abs(ink.width() - 120) <= 1 && std::abs(ink.height() - 60) <= 1,
                 qPrintable(QStringLiteral("ink %1x%2").arg(ink.width()).arg(ink.height())));
        // The image opened for printing must not leave its window behind.
        QCOMPARE(run.Main()->ChildCount(), 0);
    }
};

// The dialogs are widgets and need the full QApplication that this macro creates.
QTEST_MAIN(PrintTest)
#include "print_test.moc"
