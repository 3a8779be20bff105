/*
 * Carries a document through opening, saving and closing, while overrides of Serialize and
 * DeleteContents supply the content. Opening and saving first probe the file with a real open, and
 * report any failure before contents or flags change. The save commands run through DoSave to
 * OnSaveDocument, which checks the target, serializes and clears the modified flag. Closing
 * destroys the windows first and then has the document type destroy the document, so no member may
 * be touched after that call.
 */
#include "platform/framework/Document.h"

#include "platform/codecs/FilePath.h"
#include "platform/codecs/RegularFile.h"
#include "platform/framework/Application.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/FileDialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/View.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw {

// Only closing is routed here; OnFileSave and OnFileSaveAs are reached by command only through a
// map that lists them.
const MessageMap* Document::Map()
{
    static const MessageMap map{CmdTarget::Map(), {
        OnCommand(ID_FILE_CLOSE, &Document::OnFileClose),
    }};
    return &map;
}

Document::~Document() = default;

void Document::SetTitle(const QString& title)
{
    title_ = title;
    for (View* view : views_)
        if (FrameWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle(true);
}

void Document::SetModifiedFlag(bool modified)
{
    // Setting the same value again announces nothing, so repeated edits do not refresh the
    // commands each time.
    if (modified == modified_)
        return;
    modified_ = modified;
    CommandStatesChanged();
}

void Document::SetPathName(const QString& path, bool addToMRU)
{
    path_ = path;
    SetTitle(codecs::DisplayName(QFileInfo(path).fileName()));
    if (addToMRU)
        if (Application* app = Application::Get())
            app->AddToRecentFileList(path);
}

bool Document::OnNewDocument()
{
    DeleteContents();
    path_.clear();
    SetModifiedFlag(false);
    return true;
}

QString FileErrorText(const QString& path, int errorNumber, bool forWriting)
{
    const QString name = codecs::DisplayName(path);
    switch (errorNumber) {
    // When writing, CheckWritable has already tried to create a missing file, so ENOENT there
    // means that the folder is missing.
    case ENOENT:
        return forWriting ? QStringLiteral("The folder of %1 does not exist.").arg(name)
                          : QStringLiteral("%1 was not found.").arg(name);
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("Access to %1 was denied.").arg(name);
    case EISDIR:
        return QStringLiteral("%1 is a folder, not a file.").arg(name);
    case ENAMETOOLONG:
    case ENOTDIR:
        return QStringLiteral("%1 contains an incorrect path.").arg(name);
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("%1 is in use by another program.").arg(name);
    default:
        return QStringLiteral("An unexpected error occurred while %1 %2: %3.")
            .arg(forWriting ? QStringLiteral("writing") : QStringLiteral("reading"), name,
                 QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

namespace {

// A pipe, device or socket named as a document: said at once, where opening it could wait forever.
QString SpecialFileText(const QString& path, codecs::FileKind kind)
{
    return QStringLiteral("%1 is %2, not a file.").arg(codecs::DisplayName(path), QString::fromLatin1(codecs::KindName(kind)));
}

} // namespace

bool Document::OnOpenDocument(const QString& path)
{
    const QByteArray native = codecs::EncodePath(path);
    codecs::FileKind kind = codecs::FileKind::Missing;
    const int fd = codecs::OpenRegularFile(native.constData(), O_RDONLY | O_CLOEXEC, &kind);
    // errno is copied at once, because later calls may overwrite it.
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (fd < 0) {
        MessageBox(codecs::IsSpecial(kind) ? SpecialFileText(path, kind) : FileErrorText(path, error, false),
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Reached only after the probe succeeded, so a failed open leaves the old contents and flag
    // alone. The path is not stored here.
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool Document::CheckWritable(const QString& path)
{
    const QByteArray native = codecs::EncodePath(path);
    // Opening without O_TRUNC or O_CREAT leaves an existing file as it was.
    codecs::FileKind kind = codecs::FileKind::Missing;
    int fd = codecs::OpenRegularFile(native.constData(), O_WRONLY | O_CLOEXEC, &kind);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        ::close(fd);
    } else if (codecs::IsSpecial(kind)) {
        MessageBox(SpecialFileText(path, kind), MB_OK | MB_ICONEXCLAMATION);
        return false;
    } else if (error == ENOENT) {
        // A new file: the folder must let us create it. The probe is removed at once.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a file that appeared since the first try, so the unlink below removes
        // only a file created here.
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(native.constData());
        }
    }
    // Zero when either the plain open or the creation probe succeeded.
    if (error) {
        MessageBox(FileErrorText(path, error, true), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool Document::OnSaveDocument(const QString& path)
{
    if (!CheckWritable(path))
        return false;
    Serialize();
    SetModifiedFlag(false);
    return true;
}

void Document::CancelWork()
{
    // This only raises the flag; the document stays busy until work_ is reset. Work that may not
    // be stopped, such as a save, is left to finish.
    if (work_ && stoppable_)
        *work_ = true;
}

void Document::WaitUntilReady()
{
    // Key and mouse events stay queued meanwhile, so the user cannot start another command in the
    // middle of the wait.
    while (IsBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents, 50);
}

void Document::OnCloseDocument()
{
    // Must be set before the frames go: otherwise RemoveView would delete the document with its
    // last view, while this method is still running.
    closing_ = true;
    // Copy: destroying a frame removes its view from views_.
    const std::vector<View*> views = views_;
    for (View* view : views)
        if (FrameWnd* frame = view->GetParentFrame())
            frame->DestroyWindow();
    DeleteContents();
    if (template_)
        template_->RemoveDocument(this);  // deletes this
}

// Answering No returns true and leaves the flag set. Answering Yes may lead on to a name prompt,
// and cancelling that also returns false.
bool Document::SaveModified()
{
    if (!IsModified())
        return true;
    QString name = title_;
    if (name.isEmpty() && template_)
        name = template_->GetDocString(DocTemplate::docName);
    switch (MessageBoxById(IDP_ASK_TO_SAVE, MB_YESNOCANCEL | MB_ICONEXCLAMATION, name)) {
    case IDCANCEL:
        return false;
    case IDYES:
        return DoFileSave();
    default:
        return true;
    }
}

bool Document::CanCloseFrame(FrameWnd* frame)
{
    // A resize under way is stopped, a save finishes; the window closes at the next asking.
    if (IsWorking()) {
        // The refusal holds even when the work cannot be stopped, since it may still be using the
        // document.
        CancelWork();
        return false;
    }
    // Only the last window of a document asks.
    const auto others = std::count_if(views_.begin(), views_.end(),
                                      [frame](View* v) { return v->GetParentFrame() != frame; });
    // Views are counted by frame: two views that share this frame give 0 others, so the user is
    // asked; one view in another frame gives 1 and the window closes unasked.
    return others > 0 || SaveModified();
}

bool Document::DoFileSave()
{
    // By the name's bytes, which QFileInfo would lose where they are not UTF-8.
    const QByteArray native = codecs::EncodePath(path_);
    struct stat st {};
    // An empty path, a vanished file or a read-only one all lead to the name prompt instead of an
    // error.
    if (path_.isEmpty() || ::stat(native.constData(), &st) != 0 || ::access(native.constData(), W_OK) != 0)
        return DoSave(QString());
    return DoSave(path_);
}

bool Document::DoSave(const QString& path, bool replace)
{
    QString target = path;
    if (target.isEmpty()) {
        // An untitled document offers its title as the suggested name.
        QString initial = path_.isEmpty() ? title_ : path_;
        if (!PromptForSaveName(initial, target))
            return false;
    }
    if (!OnSaveDocument(target))
        return false;
    // The new path is taken only after the save succeeded, so a failed or cancelled one keeps the
    // old path and title.
    if (replace)
        SetPathName(target, true);
    return true;
}

void Document::UpdateAllViews(View* sender, long hint, void* hintObject)
{
    // Walks the live list, so an OnUpdate handler must not add or remove views. A null sender
    // reaches every view.
    for (View* view : views_)
        if (view != sender)
            view->OnUpdate(sender, hint, hintObject);
}

void Document::AddView(View* view)
{
    views_.push_back(view);
    view->SetDocument(this);
}

// Removing the last view can destroy the document, so a caller must not use it afterwards.
void Document::RemoveView(View* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    // A document lives as long as one of its windows.
    if (views_.empty() && !closing_ && template_)
        template_->RemoveDocument(this);
}

void Document::OnFileClose()
{
    if (!SaveModified())
        return;
    OnCloseDocument();
}

void Document::OnFileSave()
{
    DoFileSave();
}

void Document::OnFileSaveAs()
{
    // The empty path forces the name prompt, even when the document already has a path.
    DoSave(QString());
}

} // namespace fw
