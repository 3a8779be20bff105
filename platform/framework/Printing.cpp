#include "platform/framework/Application.h"
#include "platform/framework/PrintInfo.h"
#include "platform/framework/View.h"
#include "platform/graphics/DC.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace fw {

bool Application::HasPrinter()
{
    QPrinter* printer = Printer();
    if (printer->outputFormat() == QPrinter::PdfFormat)
        return !printer->outputFileName().isEmpty();
    return !printer->printerName().isEmpty() || !QPrinterInfo::availablePrinters().isEmpty();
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
