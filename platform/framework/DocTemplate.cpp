/*
 * Opens and creates documents of one type, together with their child windows, and owns the
 * documents. A path is normalized first and compared with the open documents; on a match that
 * document is returned instead of a second one. Otherwise the document and its frame are made
 * before the content is loaded, and the window gets its initial update last. Once a frame exists,
 * a failure is undone by destroying the frame, because a document goes when its last view does.
 */
#include "platform/framework/DocTemplate.h"

#include "platform/codecs/FilePath.h"
#include "platform/framework/Application.h"
#include "platform/framework/Document.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/Resources.h"
#include "platform/framework/View.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace fw {

namespace {

// The working folder by its bytes: QDir::current() loses those that are not UTF-8.
QString CurrentFolder()
{
    // A null buffer makes getcwd allocate one of the needed size, which must be released with
    // free.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return QDir::currentPath();
    const QString folder = codecs::DecodePath(cwd);
    std::free(cwd);
    return folder;
}

} // namespace

QString NormalizeDocumentPath(const QString& path)
{
    QString p = path;
    // A path given in double quotes loses them. Only then: here a double quote
    // may be part of a file name, and cutting there would name another file.
    if (p.startsWith(QLatin1Char('"'))) {
        p.remove(0, 1);
        // The last quote closes the name, so "/a/x"y.txt" in its outer quotes gives /a/x"y.txt.
        // Without a closing quote the rest is taken whole.
        const int closing = p.lastIndexOf(QLatin1Char('"'));
        if (closing >= 0)
            p.truncate(closing);
    }
    // Empty must stay empty, as OpenDocumentFile takes it to mean a new untitled document; going
    // on would turn it into the working folder.
    if (p.isEmpty())
        return p;
    const QFileInfo info(QDir::isAbsolutePath(p) ? p : CurrentFolder() + QLatin1Char('/') + p);
    // Links lead to their target, so one file never opens twice under two names.
    // By the name's bytes, which QFileInfo would lose where they are not UTF-8.
    const QString canonical = codecs::CanonicalPath(info.absoluteFilePath());
    // Without a canonical path the text is merely tidied: /a/./b/../c becomes /a/c, and links stay
    // in it.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

DocTemplate::DocTemplate(int resourceId, std::function<std::unique_ptr<Document>()> newDocument,
                         std::function<std::unique_ptr<MDIChildWnd>()> newFrame,
                         std::function<std::unique_ptr<View>()> newView)
    : resourceId_(resourceId), newDocument_(std::move(newDocument)), newFrame_(std::move(newFrame)),
      newView_(std::move(newView))
{
}

DocTemplate::~DocTemplate() = default;

QString DocTemplate::GetDocString(DocStringIndex index) const
{
    // The enum's values serve as field indexes, so their order must match the resource string.
    return SubString(Resources::String(resourceId_), int(index));
}

// Returns a separate list, so a caller can close documents while looping over it. The pointers do
// not own the documents.
std::vector<Document*> DocTemplate::Documents() const
{
    std::vector<Document*> docs;
    for (const auto& d : documents_)
        docs.push_back(d.get());
    return docs;
}

Document* DocTemplate::FindOpenDocument(const QString& normalizedPath) const
{
    // The comparison is exact, so the argument must already be normalized. Untitled documents have
    // no path and are skipped.
    for (const auto& d : documents_)
        if (!d->GetPathName().isEmpty() && d->GetPathName() == normalizedPath)
            return d.get();
    return nullptr;
}

Document* DocTemplate::CreateNewDocument()
{
    std::unique_ptr<Document> doc = newDocument_();
    if (!doc)
        return nullptr;
    // The document needs its template to have itself removed when its last view goes.
    doc->SetDocTemplate(this);
    documents_.push_back(std::move(doc));
    return documents_.back().get();
}

MDIChildWnd* DocTemplate::CreateNewFrame(Document* document)
{
    Application* app = Application::Get();
    auto* main = app ? dynamic_cast<MDIFrameWnd*>(app->GetMainWnd()) : nullptr;
    if (!main)
        return nullptr;
    std::unique_ptr<MDIChildWnd> frame = newFrame_();
    if (!frame)
        return nullptr;
    CreateContext context;
    context.document = document;
    context.docTemplate = this;
    context.newView = newView_;
    MDIChildWnd* raw = frame.get();
    // The main window takes the frame over before it loads, so a failed load has to end in
    // DestroyWindow rather than in dropping a pointer.
    main->AdoptChild(std::move(frame));
    if (!raw->LoadFrame(resourceId_, WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, main, &context)) {
        raw->DestroyWindow();
        return nullptr;
    }
    return raw;
}

void DocTemplate::InitialUpdateFrame(FrameWnd* frame, Document* document, bool makeVisible)
{
    frame->InitialUpdateFrame(document, makeVisible);
}

void DocTemplate::SetDefaultTitle(Document* document)
{
    // The number rises with each call and is not given back, so a name "Doc" yields Doc1, Doc2 and
    // so on, even if Doc1 failed to open.
    document->SetTitle(GetDocString(docName) + QString::number(++untitledCount_));
}

Document* DocTemplate::OpenDocumentFile(const QString& path, bool addToMRU, bool makeVisible)
{
    const QString normalized = NormalizeDocumentPath(path);
    if (!normalized.isEmpty()) {
        if (Document* open = FindOpenDocument(normalized)) {
            if (!open->Views().empty())
                if (FrameWnd* frame = open->Views().front()->GetParentFrame())
                    frame->ActivateFrame();
            return open;
        }
    }
    Document* doc = CreateNewDocument();
    if (!doc)
        return nullptr;
    MDIChildWnd* frame = CreateNewFrame(doc);
    if (!frame) {
        RemoveDocument(doc);
        return nullptr;
    }
    if (normalized.isEmpty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow();  // takes the document with it
            return nullptr;
        }
    } else {
        // Loading comes before SetPathName, so a file that fails to open does not enter the recent
        // list.
        if (!doc->OnOpenDocument(normalized)) {
            frame->DestroyWindow();
            return nullptr;
        }
        doc->SetPathName(normalized, addToMRU);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

Document* DocTemplate::OpenNewDocument(const std::function<bool(Document&)>& prepare, bool makeVisible)
{
    Document* doc = CreateNewDocument();
    if (!doc)
        return nullptr;
    MDIChildWnd* frame = CreateNewFrame(doc);
    if (!frame) {
        RemoveDocument(doc);
        return nullptr;
    }
    SetDefaultTitle(doc);
    // prepare must follow OnNewDocument, which empties the document, and follow the default title,
    // which it may replace. It is not called when OnNewDocument fails.
    if (!doc->OnNewDocument() || !prepare(*doc)) {
        frame->DestroyWindow();
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

void DocTemplate::RemoveDocument(Document* document)
{
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [document](const auto& d) { return d.get() == document; });
    if (it == documents_.end())
        return;
    // Taking the document out first means its destructor runs on return, when the list no longer
    // holds it. An address that is not in the list is ignored.
    std::unique_ptr<Document> doomed = std::move(*it);
    documents_.erase(it);
}

// Stops at the first document whose save fails or is cancelled; those saved before it stay saved.
bool DocTemplate::SaveAllModified()
{
    for (Document* doc : Documents())
        if (!doc->SaveModified())
            return false;
    return true;
}

void DocTemplate::CloseAllDocuments(bool)
{
    // Closing does not ask about changes, so SaveAllModified has to come first where they matter.
    for (Document* doc : Documents())
        doc->OnCloseDocument();
}

} // namespace fw
