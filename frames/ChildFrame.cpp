/*
 * Carries out resize, undo and redo for one image window and holds the bitmaps that resizes have
 * replaced. A resize runs the dialog, lets the document resample, and puts the entry it gets back
 * on the undo stack. Undo and redo are one step with the two stacks swapped, and each entry's
 * bitmap is exchanged with the document's on the way. When the window is activated, its view's
 * zoom goes to the main frame's zoom box.
 */
#include "frames/ChildFrame.h"

#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "edit/ResizeDlg.h"
#include "frames/MainFrame.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"
#include "settings/Settings.h"

using namespace fw;

namespace {

// Releases the entries oldest first, then the container.
void Discard(std::deque<std::unique_ptr<HistoryEntry>>& history)
{
    for (auto& entry : history)
        entry.reset();
    history.clear();
}

} // namespace

const MessageMap* ChildFrame::Map()
{
    static const MessageMap map{MDIChildWnd::Map(), {
        OnMessage(WM_CHILDACTIVATE, &ChildFrame::OnChildActivate),
        OnCommand(ID_EDIT_RESIZE, &ChildFrame::OnEditResize),
        OnUpdateCommand(ID_EDIT_RESIZE, &ChildFrame::OnUpdateEditResize),
        OnCommand(ID_EDIT_UNDO, &ChildFrame::OnEditUndo),
        OnCommand(ID_EDIT_REDO, &ChildFrame::OnEditRedo),
        OnUpdateCommand(ID_EDIT_UNDO, &ChildFrame::OnUpdateEditUndo),
        OnUpdateCommand(ID_EDIT_REDO, &ChildFrame::OnUpdateEditRedo),
    }};
    return &map;
}

ChildFrame::ChildFrame(Settings& settings) : settings(settings) {}

ChildFrame::~ChildFrame()
{
    Discard(undoStack);
    Discard(redoStack);
}

void ChildFrame::OnChildActivate()
{
    // The framework has already made this window the active one.
    auto* view = dynamic_cast<TandrelView*>(GetActiveView());
    if (!view)
        return;
    if (auto* main = dynamic_cast<MainFrame*>(GetParentFrame()))
        main->UpdateZoomBox(view->zoomFactor);
}

TandrelDoc* ChildFrame::ActiveImageDocument()
{
    return dynamic_cast<TandrelDoc*>(GetActiveDocument());
}

void ChildFrame::RecordResize(std::unique_ptr<HistoryEntry> entry)
{
    undoStack.push_back(std::move(entry));
    // The redo entries belong to the image that was just replaced, so they cannot follow the new
    // one.
    Discard(redoStack);
    fw::CommandStatesChanged();
}

void ChildFrame::OnUpdateEditResize(CmdUI* ui)
{
    const TandrelDoc* doc = ActiveImageDocument();
    // Without an image document the command stays enabled, and OnEditResize returns on its own
    // null check.
    ui->Enable(!doc || !doc->IsBusy());
}

void ChildFrame::OnEditResize()
{
    TandrelDoc* doc = ActiveImageDocument();
    if (!doc)
        return;
    ResizeDlg dialog(settings);
    dialog.oldWidth = doc->image.GetWidth();
    dialog.oldHeight = doc->image.GetHeight();
    // The new size starts from the last one accepted with OK, not from this image's size. OnOK
    // stores it before Resample runs, so a size that is then refused is still remembered.
    dialog.newWidth = settings.resizeWidth;
    dialog.newHeight = settings.resizeHeight;
    dialog.lockAspect = settings.resizeLockAspect;
    if (dialog.DoModal() != IDOK)
        return;
    // Null when the size was refused; Resample has told the user why.
    std::unique_ptr<HistoryEntry> entry = doc->Resample(dialog.newWidth, dialog.newHeight);
    if (!entry)
        return;
    // The window keeps its size; only the views' extents followed the new image.
    RecordResize(std::move(entry));
}

void ChildFrame::Step(History& from, History& to)
{
    TandrelDoc* doc = ActiveImageDocument();
    if (!doc || from.empty())
        return;
    // push_back either succeeds or changes nothing, so no entry is lost if it runs out of memory.
    to.push_back(std::move(from.back()));
    // The move left a null pointer at the back; this drops that empty slot.
    from.pop_back();
    HistoryEntry& entry = *to.back();
    // If A was resized to B, the entry holds A. Undo gives A to the document and leaves B in the
    // entry, ready for redo.
    entry.bitmap = doc->ExchangeBitmap(std::move(entry.bitmap));
    fw::CommandStatesChanged();
}

void ChildFrame::OnEditUndo()
{
    Step(undoStack, redoStack);
}

void ChildFrame::OnEditRedo()
{
    Step(redoStack, undoStack);
}

void ChildFrame::OnUpdateEditUndo(CmdUI* ui)
{
    ui->Enable(!undoStack.empty() && !Busy());
}

void ChildFrame::OnUpdateEditRedo(CmdUI* ui)
{
    ui->Enable(!redoStack.empty() && !Busy());
}

bool ChildFrame::Busy()
{
    const TandrelDoc* doc = ActiveImageDocument();
    return doc && doc->IsBusy();
}
