/*
 * Holds one document's image through opening, saving, resampling and bitmap swaps, and tells its
 * views of each change. Opening starts an ImageLoad whose events become view hints; a non-null
 * load is what marks a decode as running, so it is cleared before the views hear that the decode
 * ended. Saving and resampling hand their work to RunInBackground and act on the outcome only
 * after it returns. A changed bitmap goes in through ExchangeBitmap, which gives the old one back
 * so that it can be kept as a history step.
 */
#include "document/TandrelDoc.h"

#include "document/HistoryEntry.h"
#include "document/SaveFailure.h"
#include "platform/framework/BackgroundWork.h"
#include "platform/framework/Clipboard.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/FileDialog.h"
#include "platform/framework/FileFilter.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/Resources.h"
#include "platform/framework/WaitCursor.h"
#include "platform/codecs/DecodeMonitor.h"
#include "platform/graphics/Resample.h"
#include "platform/pixels/Bitmap.h"

#include <QFileInfo>

using namespace fw;

const char* const kSaveFilter =
    "Bitmap picture (*.bmp)|*.bmp|GIF image (*.gif)|*.gif|Jpeg image (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
    "PNG image (*.png)|*.png||";

namespace {

// Gives an empty string for Cancelled and Done; Resample deals with both itself and asks only
// about the other results. A request for 0 × 50, refused as BadSize, names that size and then adds
// the rule about at least 1 pixel.
QString ResampleRefusal(gfx::ResampleResult result, int width, int height)
{
    const QString size = QStringLiteral("The image cannot be resized to %1 \u00D7 %2 pixels.").arg(width).arg(height);
    switch (result) {
    case gfx::ResampleResult::NoImage:
        return QStringLiteral("This window holds no image, so there is nothing to resize.");
    case gfx::ResampleResult::BadSize:
        return size + QStringLiteral(" Width and height must each be at least 1 pixel.");
    case gfx::ResampleResult::TooLarge:
        return size + QLatin1Char(' ') + QString::fromStdString(gfx::BitmapCapText());
    case gfx::ResampleResult::NoMemory:
        return size + QStringLiteral(" There is not enough memory for an image of that size.");
    case gfx::ResampleResult::Cancelled:  // asked for: nothing to tell
    case gfx::ResampleResult::Done:
        break;
    }
    return QString();
}

} // namespace

// Save and Save As share one update handler, so both are disabled for as long as the document is
// busy. Copy has its own, which asks only whether there is an image.
const MessageMap* TandrelDoc::Map()
{
    static const MessageMap map{Document::Map(), {
        OnCommand(ID_FILE_SAVE, &TandrelDoc::OnFileSave),
        OnCommand(ID_FILE_SAVE_AS, &TandrelDoc::OnFileSaveAs),
        OnUpdateCommand(ID_FILE_SAVE, &TandrelDoc::OnUpdateFileSave),
        OnUpdateCommand(ID_FILE_SAVE_AS, &TandrelDoc::OnUpdateFileSave),
        OnCommand(ID_EDIT_COPY, &TandrelDoc::OnEditCopy),
        OnUpdateCommand(ID_EDIT_COPY, &TandrelDoc::OnUpdateEditCopy),
    }};
    return &map;
}

void TandrelDoc::DeleteContents()
{
    // The load was given a reference to image, so it has to go before the image is emptied.
    load.reset();
    image.Destroy();
    Document::DeleteContents();
}

bool TandrelDoc::OnNewDocument()
{
    return Document::OnNewDocument();
}

bool TandrelDoc::OnOpenDocument(const QString& path)
{
    if (!Document::OnOpenDocument(path))
        return false;
    // A file that does not decode still opens, as a window without an image.
    // Every way of opening comes through here (dialog, command line, recent files); the window
    // opens at once and fills in as the decode goes.
    image.Destroy();
    // Clears what an earlier open left behind. While the new decode runs the status therefore
    // reads as success, and LoadFailureText stays empty.
    loadStatus = codecs::Status::Ok();
    gfx::ImageLoad::Events events;
    events.sized = [this] { UpdateAllViews(nullptr, kHintImageSized); };
    events.progress = [this] { UpdateAllViews(nullptr, kHintRowsDecoded); };
    // The status is stored and load cleared before the views are told: they ask IsDecoding, which
    // tests load, and LoadFailureText, which reads the status. In the other order they would still
    // see a running decode and no reason for a missing image.
    events.finished = [this](const codecs::Status& status) {
        loadStatus = status;
        load.reset();
        UpdateAllViews(nullptr, kHintDecoded);
        // Save, Resize, Print and the rest may now be enabled.
        CommandStatesChanged();
    };
    load = std::make_unique<gfx::ImageLoad>(image, path, std::move(events));
    return true;
}

void TandrelDoc::OnCloseDocument()
{
    // With load already gone, IsDecoding is false by the time the hint passes through the views to
    // their ViewWatcher. The base class's closing comes last, while the views above could still be
    // told.
    if (load) {
        load.reset();
        UpdateAllViews(nullptr, kHintDecoded);
    }
    Document::OnCloseDocument();
}

// Only passes the request on: load stays set, and IsDecoding true, until the finished event, a
// close or DeleteContents clears it.
void TandrelDoc::CancelDecode()
{
    if (load)
        load->Cancel();
}

QSize TandrelDoc::ImageSize() const
{
    // A finished image takes precedence. Opening destroys the old image before the load is made,
    // so its size cannot stand in for that of the file being decoded.
    if (!image.IsNull())
        return QSize(image.GetWidth(), image.GetHeight());
    return load ? load->Size() : QSize();
}

const gfx::Bitmap* TandrelDoc::DecodedRows(int* rows) const
{
    if (load)
        return load->Partial(rows);
    // Without a decode the count is set to zero, so a caller never goes on with a stale number of
    // rows. rows may be null here.
    if (rows)
        *rows = 0;
    return nullptr;
}

double TandrelDoc::DecodeFraction() const
{
    return load ? load->Fraction() : 1.0;
}

QString TandrelDoc::LoadFailureText() const
{
    // Success is also the initial value, so a document that never loaded a file gives no text
    // either.
    if (loadStatus.ok())
        return QString();
    if (codecs::IsCancelled(loadStatus))
        return GetTitle() + QStringLiteral("\nOpening was stopped.");
    return GetTitle() + QLatin1Char('\n') + QString::fromStdString(loadStatus.Message());
}

bool TandrelDoc::OnSaveDocument(const QString& path)
{
    if (!CheckWritable(path))
        return false;
    bool saved = false;
    QString reason;
    // Without an image, or with an extension no encoder handles, this block is skipped: saved
    // stays false and reason empty, which leads to the plain failure message below.
    if (!image.IsNull() && gfx::EncoderForExtension(gfx::FileExtension(path))) {
        codecs::Status status = codecs::Status::Ok();
        bool cancelled = false;
        // The lambda writes status and cancelled by reference, and both are read straight after
        // the call, so this relies on RunInBackground returning only once the work is over.
        saved = RunInBackground(*this, QStringLiteral("Saving %1").arg(QFileInfo(path).fileName()), false,
                                [&](const std::atomic<bool>& cancel) {
                                    status = image.Save(path, &cancel);
                                    cancelled = cancel.load();
                                    return status.ok();
                                });
        // Stopped by Exit or by closing the window: the old file is as it was, nothing to tell.
        if (cancelled)
            return false;
        // Reached only when nobody stopped the save; a cancelled one has returned above, before it
        // could be reported as a failure.
        reason = SaveFailureReason(status);
    }
    if (!saved) {
        if (reason.isEmpty())
            MessageBoxById(IDP_FAILED_TO_SAVE_DOC, MB_OK | MB_ICONEXCLAMATION);
        else
            MessageBox(Resources::String(IDP_FAILED_TO_SAVE_DOC) + QLatin1Char('\n') + reason, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Cleared only after success, so a failed or stopped save leaves the document marked as
    // modified. The path is not changed here: OnFileSaveAs does that.
    SetModifiedFlag(false);
    return true;
}

void TandrelDoc::OnFileSave()
{
    if (GetPathName().isEmpty())
        OnFileSaveAs();
    else
        DoFileSave();
}

void TandrelDoc::OnFileSaveAs()
{
    // An untitled window (pasted, a difference) offers its title as the name.
    FileDialog dialog(false, QStringLiteral("bmp"), GetPathName().isEmpty() ? GetTitle() : GetPathName(),
                      OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_ENABLESIZING, QString::fromUtf8(kSaveFilter));
    // Paths longer than the classic 259 characters are legal here and save like any other.
    dialog.m_ofn.nMaxFile = kMaxSavePath;
    // A file of one of the listed types keeps its type unless the user picks another.
    const QString filter = QString::fromUtf8(kSaveFilter);
    // Zero means that no entry lists the extension, as for an untitled document, and the dialog
    // then keeps its default entry. A path ending in png selects the fourth entry.
    if (const unsigned index = FilterIndexForExtension(filter, gfx::FileExtension(GetPathName())))
        dialog.m_ofn.nFilterIndex = index;
    if (dialog.DoModal() != IDOK)
        return;
    const QString path = dialog.GetPathName();
    // The document takes the new path only after the file has been written; a failed Save As
    // leaves it tied to its old one.
    if (OnSaveDocument(path))
        SetPathName(path, true);
}

void TandrelDoc::OnUpdateFileSave(CmdUI* ui)
{
    // A save now would write the rows decoded so far, or nothing; or race the work in hand.
    ui->Enable(!IsBusy());
}

void TandrelDoc::OnEditCopy()
{
    // Without an image this does nothing and shows no message; the update handler disables the
    // command in that case.
    if (!image.IsNull() && !SetClipboardImage(image))
        MessageBox(QStringLiteral("The image could not be put on the Clipboard."), MB_OK | MB_ICONEXCLAMATION);
}

void TandrelDoc::OnUpdateEditCopy(CmdUI* ui)
{
    ui->Enable(!image.IsNull());
}

std::unique_ptr<HistoryEntry> TandrelDoc::Resample(int width, int height)
{
    // The result is built in an image of its own and swapped in only after the work has succeeded.
    // Until then the document's bitmap is just read, which is why a refusal or a cancel needs
    // nothing undone.
    gfx::Image resampled;
    gfx::ResampleResult result = gfx::ResampleResult::Done;
    RunInBackground(*this, QStringLiteral("Resizing %1").arg(GetTitle()), true, [&](const std::atomic<bool>& cancel) {
        result = gfx::ResampleImage(image, width, height, resampled, &cancel);
        return result == gfx::ResampleResult::Done;
    });
    // Esc, closing the window or Exit: nothing changes.
    if (result == gfx::ResampleResult::Cancelled)
        return nullptr;
    if (result != gfx::ResampleResult::Done) {
        MessageBox(ResampleRefusal(result, width, height), MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    // Detach gives up the new bitmap, ExchangeBitmap returns the one it displaced, and the entry
    // takes ownership of that.
    auto entry = std::make_unique<HistoryEntry>(ExchangeBitmap(resampled.Detach()));
    SetModifiedFlag(true);
    return entry;
}

// Handing the returned bitmap back in a second call restores the former image, so the same swap
// serves in either direction. The views are told without a hint, which makes them work out their
// scroll extent afresh: going from 800 × 600 to 400 × 300 changes it even at an unchanged zoom.
gfx::BitmapHandle TandrelDoc::ExchangeBitmap(gfx::BitmapHandle bitmap)
{
    gfx::BitmapHandle held = image.Detach();
    image.Attach(std::move(bitmap));
    UpdateAllViews(nullptr);
    return held;
}
