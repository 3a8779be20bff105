#pragma once

#include "platform/framework/MessageMap.h"

#include <QString>

#include <atomic>

#include <vector>

namespace fw {

class DocTemplate;
class FrameWnd;
class View;

// A document: path, title, modified flag and its views. Created and owned by
// its document type.
class Document : public CmdTarget {
public:
    Document() = default;
    ~Document() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    const QString& GetTitle() const { return title_; }
    virtual void SetTitle(const QString& title);
    const QString& GetPathName() const { return path_; }
    // Takes the path and its file name as title; with addToMRU the path goes
    // to the top of the recent-file list.
    virtual void SetPathName(const QString& path, bool addToMRU = true);

    virtual bool IsModified() { return modified_; }
    // A change refreshes the command states: update handlers may read the flag.
    virtual void SetModifiedFlag(bool modified = true);

    virtual void Serialize() {}
    virtual void DeleteContents() {}
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const QString& path);
    virtual bool OnSaveDocument(const QString& path);
    virtual void OnCloseDocument();
    // Still reading its file, or busy with work on another thread (RunInBackground); commands
    // that need all of it wait.
    virtual bool IsBusy() const { return IsWorking(); }
    bool IsWorking() const { return work_ != nullptr; }
    // Asks the work in hand to stop, when it is work that may be stopped.
    void CancelWork();
    // Set by RunInBackground while its work runs.
    void SetBackgroundWork(std::atomic<bool>* cancel, bool stoppable)
    {
        work_ = cancel;
        stoppable_ = stoppable;
    }
    // Handles events until the document is no longer busy.
    void WaitUntilReady();

    // Asks "Save changes to <title>?" for a modified document; false = Cancel
    // or a failed save.
    virtual bool SaveModified();
    virtual bool CanCloseFrame(FrameWnd* frame);
    // Saves to the current path; asks for a name when there is none, the file
    // is gone or read-only.
    virtual bool DoFileSave();
    // Empty path: asks for one. replace: the document takes the new path.
    virtual bool DoSave(const QString& path, bool replace = true);

    void UpdateAllViews(View* sender, long hint = 0, void* hintObject = nullptr);
    void AddView(View* view);
    void RemoveView(View* view);
    const std::vector<View*>& Views() const { return views_; }

    void SetDocTemplate(DocTemplate* t) { template_ = t; }

    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();

    // The framework's check before writing: the path can be opened for writing
    // without changing an existing file. Reports the cause and returns false.
    static bool CheckWritable(const QString& path);

private:
    QString title_;
    QString path_;
    bool modified_ = false;
    bool closing_ = false;
    std::vector<View*> views_;
    DocTemplate* template_ = nullptr;
    std::atomic<bool>* work_ = nullptr;
    bool stoppable_ = false;
};

// The framework's "file cannot be opened" report, in words for the cause.
QString FileErrorText(const QString& path, int errorNumber, bool forWriting);

} // namespace fw
