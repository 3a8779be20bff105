/*
 * Shows an image at zoomFactor, follows its decoding and reports to the main window. The
 * document's hints arrive in OnUpdate, which adjusts the window and scroll extent and invalidates
 * what changed; OnDraw then chooses between decoded rows, a failure text and the whole image.
 * Scrolling, pointer moves and decode progress go up through Watcher, and marks come back through
 * SetMark. Pointer positions are client coordinates, while drawing uses content coordinates, which
 * add the scroll position. Invalidate discards the kept picture, whereas marks and new rows
 * invalidate only a rectangle.
 */
#include "document/TandrelView.h"

#include "document/FitFrame.h"
#include "document/PixelReadout.h"
#include "document/TandrelDoc.h"
#include "platform/framework/Ids.h"
#include "platform/framework/InvalidateRect.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/graphics/DC.h"
#include "res/Ids.h"
#include "zoom/ZoomedSize.h"

#include <algorithm>
#include <cstdint>

using namespace fw;

const MessageMap* TandrelView::Map()
{
    static const MessageMap map{ScrollView::Map(), {
        OnCommand(ID_FILE_PRINT, &View::OnFilePrint),
        OnCommand(ID_FILE_PRINT_DIRECT, &View::OnFilePrintDirect),
        OnCommand(ID_FILE_PRINT_PREVIEW, &View::OnFilePrintPreview),
        OnUpdateCommand(ID_FILE_PRINT, &TandrelView::OnUpdateFilePrint),
        OnUpdateCommand(ID_FILE_PRINT_DIRECT, &TandrelView::OnUpdateFilePrint),
        OnUpdateCommand(ID_FILE_PRINT_PREVIEW, &TandrelView::OnUpdateFilePrint),
    }};
    return &map;
}

// Null when there is no document or it is of another class, so callers test the result before use.
TandrelDoc* TandrelView::GetDocument() const
{
    return dynamic_cast<TandrelDoc*>(View::GetDocument());
}

void TandrelView::SetExtentToZoomedImage()
{
    // ImageSize also answers during a decode, so the scroll extent has its full size before the
    // rows have arrived.
    const TandrelDoc* doc = GetDocument();
    const QSize size = doc ? doc->ImageSize() : QSize();
    const ZoomedExtent z = ZoomedSize(size.width(), size.height(), zoomFactor);
    SetScrollSizes(MM_TEXT, QSize(z.width, z.height));
}

int TandrelView::ZoomedRowsOf(int rows) const
{
    const TandrelDoc* doc = GetDocument();
    const QSize size = doc ? doc->ImageSize() : QSize();
    // Also keeps the division below from dividing by zero.
    if (size.isEmpty())
        return 0;
    // The division rounds down: with 1000 image rows zoomed to 330, 100 rows give 33, 103 still
    // give 33 and 104 give 34. The product is taken in 64 bits because two large heights, such as
    // 50,000 each, would overflow an int.
    const ZoomedExtent z = ZoomedSize(size.width(), size.height(), zoomFactor);
    // A zoomed row is whole once every image row under it is.
    return int(std::int64_t(rows) * z.height / size.height());
}

void TandrelView::OnInitialUpdate()
{
    ScrollView::OnInitialUpdate();
    const TandrelDoc* doc = GetDocument();
    if (doc && !doc->ImageSize().isEmpty()) {
        // Remembered so that a later hint carrying the same size does not fit the window again.
        fittedFor = doc->ImageSize();
        FitFrameToImage(*this);
        SetExtentToZoomedImage();
    } else {
        // A placeholder extent that leaves nothing to scroll while there is no image or its size
        // is unknown.
        SetScrollSizes(MM_TEXT, QSize(1, 1));
    }
    // A view that opens on a running decode reports it at once instead of waiting for the next
    // hint.
    if (doc && doc->IsDecoding())
        if (ViewWatcher* w = Watcher())
            w->OnViewDecoding(*this);
}

void TandrelView::OnUpdate(View*, long hint, void*)
{
    switch (hint) {
    case kHintImageSized:
        FitToNewSize();
        SetExtentToZoomedImage();
        // The whole view is about to be repainted, so strips are counted from the top again.
        rowsShown = 0;
        Invalidate(true);
        break;
    case kHintRowsDecoded: {
        const TandrelDoc* doc = GetDocument();
        int rows = 0;
        if (doc)
            doc->DecodedRows(&rows);
        // With 400 image rows shown at half size, going from 100 to 160 decoded rows invalidates
        // zoomed rows 50 to 79. When the new rows complete no zoomed row, nothing is invalidated;
        // they are not lost, since both ends are worked out from total row counts and the next
        // strip starts where the last one ended.
        const int from = ZoomedRowsOf(rowsShown), to = ZoomedRowsOf(rows);
        if (to > from)
            fw::InvalidateRect(*this, QRect(0, from, GetTotalSize().width(), to - from).translated(-GetScrollPosition()));
        rowsShown = rows;
        break;
    }
    case kHintDecoded: {
        const TandrelDoc* doc = GetDocument();
        // A failed or stopped decode leaves no image. The extent then shrinks to the placeholder,
        // and OnDraw shows the reason in the client area.
        const bool whole = doc && !doc->image.IsNull();
        // A decoder that told no size on the way, or turned the image at the end.
        if (whole) {
            FitToNewSize();
            SetExtentToZoomedImage();
        } else {
            SetScrollSizes(MM_TEXT, QSize(1, 1));
        }
        Invalidate(true);
        break;
    }
    default:
        SetExtentToZoomedImage();
        Invalidate(true);
        break;
    }
    // Comes after the switch, so the watcher finds the view already brought up to date. Other
    // updates are not decode news and are not passed on.
    if (hint == kHintImageSized || hint == kHintRowsDecoded || hint == kHintDecoded)
        if (ViewWatcher* w = Watcher())
            w->OnViewDecoding(*this);
}

void TandrelView::FitToNewSize()
{
    const TandrelDoc* doc = GetDocument();
    const QSize size = doc ? doc->ImageSize() : QSize();
    // A size already fitted is left alone, so a window resized by the user during the decode is
    // not pulled back when it ends.
    if (size.isEmpty() || size == fittedFor)
        return;
    // As a window opening on the image would, leaving the active window as it is.
    fittedFor = size;
    FitFrameToImage(*this, false);
}

bool TandrelView::OnKeyDown(int key)
{
    TandrelDoc* doc = GetDocument();
    // False says the key was not used here. IsBusy covers both a decode and background work, so
    // both are cancelled below without asking which one runs; CancelDecode does nothing when there
    // is no load.
    if (key != Qt::Key_Escape || !doc || !doc->IsBusy())
        return false;
    doc->CancelDecode();
    doc->CancelWork();
    return true;
}

void TandrelView::OnUpdateFilePrint(CmdUI* ui)
{
    const TandrelDoc* doc = GetDocument();
    ui->Enable(!doc || !doc->IsBusy());
}

// Expects a document: OnDraw has checked for one before calling.
void TandrelView::DrawDecodedRows(gfx::DC& dc)
{
    const TandrelDoc* doc = GetDocument();
    int rows = 0;
    const gfx::Bitmap* partial = doc->DecodedRows(&rows);
    if (!partial || rows <= 0)
        return;
    const ZoomedExtent z = ZoomedSize(partial->Width(), partial->Height(), zoomFactor);
    // The whole bitmap is stretched and the clip hides the rows that are not final. Stretching
    // just the finished rows would round their height separately, and they could shift against the
    // picture drawn once the decode is complete.
    dc.IntersectClipRect(QRect(0, 0, z.width, ZoomedRowsOf(rows)));
    dc.StretchBlt(0, 0, z.width, z.height, *partial, 0, 0, partial->Width(), partial->Height());
}

void TandrelView::SetZoom(bool fit, double factor)
{
    // Set first, because both the fitting and the scroll extent read it.
    zoomFactor = factor;
    if (fit)
        FitFrameToImage(*this);
    SetExtentToZoomedImage();
    Invalidate(true);
}

// The kept picture is dropped along with the screen contents; otherwise the next paint could bring
// back the old image or zoom. To repaint from the kept picture, invalidate a rectangle instead, as
// SetMark does.
void TandrelView::Invalidate(bool erase)
{
    frame.Forget();
    ScrollView::Invalidate(erase);
}

void TandrelView::OnDraw(gfx::DC* dc)
{
    TandrelDoc* doc = GetDocument();
    if (!doc || !dc || !dc->HasOutput())
        return;
    // Comes before the test for a missing image, since image is null in both cases and this one is
    // not a failure. Printing at this point draws nothing.
    if (doc->image.IsNull() && doc->IsDecoding()) {
        if (!dc->IsPrinting()) {
            dc->SetStretchBltMode(gfx::HALFTONE);
            DrawDecodedRows(*dc);
        }
        return;
    }
    if (doc->image.IsNull()) {
        // Where the image would be, the window says why there is none.
        if (!dc->IsPrinting())
            dc->DrawText(doc->LoadFailureText(), GetClientRect().translated(-dc->GetViewportOrg()),
                         gfx::DT_CENTER | gfx::DT_VCENTER | gfx::DT_WORDBREAK | gfx::DT_NOPREFIX);
        return;
    }
    dc->SetStretchBltMode(gfx::HALFTONE);
    const gfx::Image& image = doc->image;
    const ZoomedExtent z = ZoomedSize(image.GetWidth(), image.GetHeight(), zoomFactor);
    const ViewWatcher* watcher = Watcher();
    const bool showTransparency = watcher && watcher->ShowsTransparency();
    dc->SetShowsTransparency(showTransparency);
    // Without linked views there are no marks to move, and a printer has no screen contents to
    // keep, so the image is drawn directly and the kept picture released.
    if (dc->IsPrinting() || !dc->Painter() || !watcher || !watcher->ViewsLinked()) {
        frame.Release();
        image.StretchBlt(*dc, 0, 0, z.width, z.height);
        return;
    }
    // While it may carry a mark, the view keeps what it drew on screen, so that a mark moving
    // draws no part of the image again.
    frame.ShowArea(QRect(GetScrollPosition(), GetClientRect().size()));
    const gfx::Rect zoomed{0, 0, z.width, z.height};
    frame.Paint(*dc, dc->GetClipBox() & QRect(0, 0, z.width, z.height), [&](gfx::Surface32& s) {
        return image.Draw(s, zoomed, colour::Target::Screen, showTransparency);
    });
    // Drawn on the device after the kept picture and not into it, so removing the outline takes
    // only a repaint from that picture.
    if (mark && QRect(0, 0, image.GetWidth(), image.GetHeight()).contains(*mark)) {
        // Black on light pixels, white on dark ones.
        const std::uint32_t c = PixelColour(image, *mark);
        // The weights add up to 1000, so the limit of 128000 stands for 128 on a scale of 0 to
        // 255. Pure green gives 149,685 and gets a black outline; pure red gives 76,245 and gets a
        // white one.
        const int luma = 299 * int((c >> 16) & 0xFF) + 587 * int((c >> 8) & 0xFF) + 114 * int(c & 0xFF);
        gfx::DrawOutline(*dc, MarkArea(), luma >= 128000 ? 0x000000u : 0xFFFFFFu);
    }
}

bool TandrelView::OnMouseWheel(unsigned flags, int delta, QPoint point)
{
    if (!(flags & MK_CONTROL))
        return ScrollView::OnMouseWheel(flags, delta, point);
    // This local is the MDI child window and hides the member frame, which keeps the drawn
    // picture.
    auto* frame = dynamic_cast<MDIChildWnd*>(GetParentFrame());
    MDIFrameWnd* main = frame ? frame->GetMDIFrame() : nullptr;
    if (!main)
        return true;
    // The zoom commands act on the active window, which is the one under the pointer.
    main->MDIActivate(frame);
    // Wheels may report parts of a notch, so the turns are added up. With a notch of 120, two
    // deltas of 80 make 160: one zoom step, with 40 carried over. Turning back first uses up that
    // remainder.
    wheelRemainder += delta;
    for (; wheelRemainder >= WHEEL_DELTA; wheelRemainder -= WHEEL_DELTA)
        main->ExecuteCommand(ID_VIEW_ZOOMIN);
    for (; wheelRemainder <= -WHEEL_DELTA; wheelRemainder += WHEEL_DELTA)
        main->ExecuteCommand(ID_VIEW_ZOOMOUT);
    return true;
}

ViewWatcher* TandrelView::Watcher() const
{
    auto* frame = dynamic_cast<MDIChildWnd*>(GetParentFrame());
    return frame ? dynamic_cast<ViewWatcher*>(frame->GetMDIFrame()) : nullptr;
}

void TandrelView::OnMouseMove(unsigned, QPoint point)
{
    // Stored before the watcher is told, so that PixelUnderPointer already answers for the new
    // position.
    pointer = point;
    if (ViewWatcher* w = Watcher())
        w->OnViewPointer(*this);
}

void TandrelView::OnMouseLeave()
{
    pointer.reset();
    if (ViewWatcher* w = Watcher())
        w->OnViewPointer(*this);
}

void TandrelView::OnScrolled(QPoint)
{
    if (ViewWatcher* w = Watcher())
        w->OnViewScrolled(*this);
}

std::optional<QPoint> TandrelView::PixelUnderPointer() const
{
    const TandrelDoc* doc = GetDocument();
    // The stored pointer can lie outside the client area, for instance after the window has
    // shrunk, and then it is over no pixel.
    if (!pointer || !doc || doc->image.IsNull() || !GetClientRect().contains(*pointer))
        return std::nullopt;
    // The scroll position is added at the time of asking, so scrolling under a resting pointer
    // changes the answer. At zoom 2, pointer (10, 20) with the view scrolled to (100, 0) is
    // content point (110, 20), which shows pixel (55, 10).
    return ImagePixelAt(*pointer + GetScrollPosition(), QSize(doc->image.GetWidth(), doc->image.GetHeight()),
                        zoomFactor);
}

QRect TandrelView::MarkArea() const
{
    const TandrelDoc* doc = GetDocument();
    if (!mark || !doc || doc->image.IsNull())
        return QRect();
    const QRect cell = ZoomedCell(*mark, QSize(doc->image.GetWidth(), doc->image.GetHeight()), zoomFactor);
    // At least 15 device pixels across, and never touching the cell itself.
    constexpr int kSide = 15;
    // Adding 1 rounds the margin up, so that even cell widths reach 15 too. A cell 1 wide gets 7
    // on each side, making 15; one 4 wide gets 6, making 16; one 40 wide gets the minimum of 2,
    // making 44.
    const int mx = std::max(2, (kSide - cell.width() + 1) / 2);
    const int my = std::max(2, (kSide - cell.height() + 1) / 2);
    return cell.adjusted(-mx, -my, mx, my);
}

QRect TandrelView::MarkRect() const
{
    return MarkArea().translated(-GetScrollPosition());
}

void TandrelView::SetMark(std::optional<QPoint> pixel)
{
    const TandrelDoc* doc = GetDocument();
    // A pixel outside this image counts as no mark, which matters when the linked images differ in
    // size.
    if (pixel && (!doc || !QRect(0, 0, doc->image.GetWidth(), doc->image.GetHeight()).contains(*pixel)))
        pixel.reset();
    if (pixel == mark)
        return;
    // MarkRect reads mark, so the old outline has to be invalidated before the assignment and the
    // new one after it. Leaving out the first call would leave the old outline on screen.
    fw::InvalidateRect(*this, MarkRect());
    mark = pixel;
    fw::InvalidateRect(*this, MarkRect());
}

bool TandrelView::OnPreparePrinting(PrintInfo* info)
{
    return DoPreparePrinting(info);
}
