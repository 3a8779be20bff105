#include "platform/framework/Application.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/PrintInfo.h"
#include "platform/framework/View.h"
#include "platform/graphics/DC.h"

#include <QDialogButtonBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

namespace fw {

bool Application::HasPrinter()
{
    QPrinter* printer = Printer();
    if (printer->outputFormat() == QPrinter::PdfFormat)
        return !printer->outputFileName().isEmpty();
    return !printer->printerName().isEmpty() || !QPrinterInfo::availablePrinters().isEmpty();
}

namespace {

// What a cancelled Print Setup puts back once it has gone on to choose a printer.
struct PrinterState {
    explicit PrinterState(const QPrinter& p)
        : format(p.outputFormat()), name(p.printerName()), file(p.outputFileName()), layout(p.pageLayout()),
          copies(p.copyCount()), duplex(p.duplex()), colour(p.colorMode())
    {
    }
    void RestoreTo(QPrinter& p) const
    {
        // In this order: a file name sets the format, a printer its own page defaults.
        p.setOutputFileName(file);
        p.setOutputFormat(format);
        if (format == QPrinter::NativeFormat)
            p.setPrinterName(name);
        p.setPageLayout(layout);
        p.setCopyCount(copies);
        p.setDuplex(duplex);
        p.setColorMode(colour);
    }
    QPrinter::OutputFormat format;
    QString name;
    QString file;
    QPageLayout layout;
    int copies;
    QPrinter::DuplexMode duplex;
    QPrinter::ColorMode colour;
};

} // namespace

// The page set-up, with a way to another printer: Print, Print Preview and /p all use
// the one printer it sets up.
void Application::OnFilePrintSetup()
{
    QPrinter* printer = Printer();
    QWidget* parent = mainWnd_ ? mainWnd_->GetSafeHwnd() : nullptr;
    const PrinterState before(*printer);
    bool written = false;  // by a page confirmed on the way to choosing a printer
    for (;;) {
        QPageSetupDialog page(printer, parent);
        page.setWindowTitle(QStringLiteral("Print Setup"));
        bool choosePrinter = false;
        // The page's choices so far are kept, then the page is set up again for the new printer.
        if (auto* buttons = page.findChild<QDialogButtonBox*>()) {
            QPushButton* other = buttons->addButton(QStringLiteral("&Printer..."), QDialogButtonBox::ActionRole);
            QObject::connect(other, &QPushButton::clicked, &page, [&page, &choosePrinter] {
                choosePrinter = true;
                page.accept();
            });
        }
        if (page.exec() != QDialog::Accepted) {
            if (written)
                before.RestoreTo(*printer);
            return;
        }
        if (!choosePrinter)
            return;
        written = true;
        QPrintDialog choice(printer, parent);
        choice.setWindowTitle(QStringLiteral("Printer"));
        choice.setOptions(QAbstractPrintDialog::PrintToFile);
        if (auto* buttons = choice.findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
        choice.exec();
    }
}

bool View::OnPreparePrinting(PrintInfo* info)
{
    return DoPreparePrinting(info);
}

void View::OnBeginPrinting(gfx::DC*, PrintInfo*) {}
void View::OnEndPrinting(gfx::DC*, PrintInfo*) {}

void View::OnPrint(gfx::DC* dc, PrintInfo*)
{
    OnDraw(dc);
}

bool View::DoPreparePrinting(PrintInfo* info)
{
    Application* app = Application::Get();
    if (!app)
        return false;
    info->printer = app->Printer();
    // Preview needs no device: it lays the pages out on the printer as set up, which its
    // own toolbar can still change.
    if (info->preview || (info->direct && app->HasPrinter()))
        return true;
    QPrintDialog dialog(info->printer, GetSafeHwnd() ? GetSafeHwnd()->window() : nullptr);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialog.exec() == QDialog::Accepted;
}

namespace {

// Prints the one page of a view: printer dots are its logical units, the
// origin the top-left corner of the printable area.
void printPages(View& view, PrintInfo& info)
{
    QPainter painter;
    if (!painter.begin(info.printer))
        return;
    // Qt's PDF engine would otherwise store images as JPEG: every pixel must reach the page.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const QRect page = info.printer->pageLayout().paintRectPixels(info.printer->resolution());
    gfx::DC dc(&painter, QRect(QPoint(0, 0), page.size()), true);
    view.OnBeginPrinting(&dc, &info);
    const int last = info.maxPage > 0 ? info.maxPage : info.minPage;
    for (info.currentPage = info.minPage; info.currentPage <= last; ++info.currentPage) {
        if (info.currentPage > info.minPage)
            info.printer->newPage();
        view.OnPrepareDC(&dc, &info);
        view.OnPrint(&dc, &info);
    }
    view.OnEndPrinting(&dc, &info);
    painter.end();
}

} // namespace

void View::OnFilePrint()
{
    PrintInfo info;
    if (OnPreparePrinting(&info))
        printPages(*this, info);
}

void View::OnFilePrintDirect()
{
    PrintInfo info;
    info.direct = true;
    if (OnPreparePrinting(&info))
        printPages(*this, info);
}

void View::OnFilePrintPreview()
{
    PrintInfo info;
    info.preview = true;
    if (!OnPreparePrinting(&info))
        return;
    QPrintPreviewDialog preview(info.printer, GetSafeHwnd() ? GetSafeHwnd()->window() : nullptr);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [this, &info](QPrinter* printer) {
        PrintInfo page = info;
        page.printer = printer;
        printPages(*this, page);
    });
    preview.exec();
}

} // namespace fw
