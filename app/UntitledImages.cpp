/*
 * Makes new untitled documents out of bitmaps that come from the clipboard or from comparing two
 * open images. Both commands obtain the bitmap first, report a failure in a message box, and pass
 * ownership of a good one to OpenUntitled. The difference command and its enabling share
 * DifferencePair, so the menu state and the action follow the same rule.
 */
#include "app/TandrelApp.h"

#include "document/DifferenceReport.h"
#include "document/TandrelDoc.h"
#include "platform/framework/Clipboard.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/WaitCursor.h"
#include "platform/graphics/Difference.h"

using namespace fw;

namespace {

// Opens bitmap in a new untitled window called title; false when no window could be made.
bool OpenUntitled(Application& app, gfx::BitmapHandle bitmap, bool hasAlpha, const QString& title)
{
    return app.OpenNewDocument([&](Document& doc) {
        auto* image = dynamic_cast<TandrelDoc*>(&doc);
        if (!image)
            return false;
        // The bitmap is captured by reference and moved away here, so the callback can fill one
        // document only.
        image->image.Attach(std::move(bitmap), hasAlpha);
        image->SetTitle(title);
        return true;
    }) != nullptr;
}

} // namespace

void TandrelApp::OnUpdateEditPaste(CmdUI* ui)
{
    ui->Enable(ClipboardHasImage());
}

void TandrelApp::OnEditPaste()
{
    ClipboardImage pasted = GetClipboardImage();
    // An empty clipboard is passed over silently; other failures give their reason below.
    if (pasted.result == ClipboardImageResult::Nothing)
        return;
    if (pasted.result != ClipboardImageResult::Done) {
        MessageBox(pasted.reason, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The number rises only once an image has been obtained, so the first is Pasted 1 and a failed
    // paste uses none up.
    OpenUntitled(*this, std::move(pasted.bitmap), pasted.hasAlpha, QStringLiteral("Pasted %1").arg(++pastedCount));
}

std::vector<TandrelDoc*> TandrelApp::DifferencePair() const
{
    std::vector<TandrelDoc*> pair;
    const auto* main = dynamic_cast<const MDIFrameWnd*>(GetMainWnd());
    if (!main)
        return pair;
    for (MDIChildWnd* child : main->RecentlyActive()) {
        auto* doc = dynamic_cast<TandrelDoc*>(child->GetActiveDocument());
        // A document open in several windows counts once: with windows on A, A and B, the pair is
        // A and B. Documents without an image are skipped.
        if (doc && !doc->image.IsNull() && std::find(pair.begin(), pair.end(), doc) == pair.end())
            pair.push_back(doc);
        if (pair.size() == 2)
            break;
    }
    return pair;
}

void TandrelApp::OnUpdateWindowDifference(CmdUI* ui)
{
    ui->Enable(DifferencePair().size() == 2);
}

void TandrelApp::OnWindowDifference()
{
    const std::vector<TandrelDoc*> pair = DifferencePair();
    // The pair is looked up afresh, so the command does not rely on the menu state still being
    // true.
    if (pair.size() != 2)
        return;
    gfx::DifferenceResult result;
    {
        // The inner scope ends the wait cursor before a message box can appear.
        const WaitCursor busy;
        result = gfx::ComputeDifference(*pair[0]->image.GetBitmap(), *pair[1]->image.GetBitmap());
    }
    if (!result.bitmap) {
        MessageBox(result.refusal == gfx::BitmapRefusal::NoMemory
                       ? QStringLiteral("There is not enough memory to compare these images.")
                       : QString::fromStdString(gfx::BitmapCapText()),
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!OpenUntitled(*this, std::move(result.bitmap), false, DifferenceWindowTitle(++differenceCount)))
        return;
    // After the new window's own activation has set the message pane.
    if (auto* main = dynamic_cast<MDIFrameWnd*>(GetMainWnd()))
        main->SetMessageText(DifferenceReportText(result.stats));
}
