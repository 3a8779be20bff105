#pragma once

#include "platform/framework/MessageMap.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace fw {

class Document;
class FrameWnd;
class MDIChildWnd;
class View;

// A document type: which document, child frame and view classes make one
// document window, under one resource id (menu, icon, document string).
class DocTemplate : public CmdTarget {
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

    DocTemplate(int resourceId, std::function<std::unique_ptr<Document>()> newDocument,
                std::function<std::unique_ptr<MDIChildWnd>()> newFrame,
                std::function<std::unique_ptr<View>()> newView);
    ~DocTemplate() override;

    QString GetDocString(DocStringIndex index) const;

    // path empty: a new untitled document. Returns null when it cannot open.
    Document* OpenDocumentFile(const QString& path, bool addToMRU = true, bool makeVisible = true);
    Document* FindOpenDocument(const QString& normalizedPath) const;
    // A new untitled document that prepare fills (its content, its title) before its
    // window first shows it; null when prepare or the window fails.
    Document* OpenNewDocument(const std::function<bool(Document&)>& prepare, bool makeVisible = true);

    Document* CreateNewDocument();
    MDIChildWnd* CreateNewFrame(Document* document);
    void InitialUpdateFrame(FrameWnd* frame, Document* document, bool makeVisible = true);
    void SetDefaultTitle(Document* document);
    void RemoveDocument(Document* document);  // destroys it

    std::vector<Document*> Documents() const;
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);

private:
    int resourceId_;
    std::function<std::unique_ptr<Document>()> newDocument_;
    std::function<std::unique_ptr<MDIChildWnd>()> newFrame_;
    std::function<std::unique_ptr<View>()> newView_;
    std::vector<std::unique_ptr<Document>> documents_;
    int untitledCount_ = 0;
};

// The path the framework keeps for a document: quotes dropped (a leading one
// and everything from the last one), made absolute, symbolic links resolved.
QString NormalizeDocumentPath(const QString& path);

} // namespace fw
