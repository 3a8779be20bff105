#pragma once

#include "document/HistoryEntry.h"
#include "platform/framework/MDIChildWnd.h"

#include <deque>
#include <memory>

struct Settings;
class TandrelDoc;

// The window of one image, with the undo and redo histories of its image.
class ChildFrame : public fw::MDIChildWnd {
public:
    // Oldest entry at the front, most recent at the back.
    using History = std::deque<std::unique_ptr<HistoryEntry>>;

    explicit ChildFrame(Settings& settings);
    ~ChildFrame() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    void OnChildActivate();
    void OnEditResize();
    // Resizing waits until the file has decoded.
    void OnUpdateEditResize(fw::CmdUI* ui);
    // The image is decoding, saving or resizing: nothing may change it meanwhile.
    bool Busy();
    void OnEditUndo();
    void OnEditRedo();
    void OnUpdateEditUndo(fw::CmdUI* ui);
    void OnUpdateEditRedo(fw::CmdUI* ui);

    // A resize has replaced the image: entry holds the bitmap it replaced. Whatever could be
    // redone is discarded.
    void RecordResize(std::unique_ptr<HistoryEntry> entry);
    bool CanUndo() const { return !undoStack.empty(); }
    bool CanRedo() const { return !redoStack.empty(); }
    const History& UndoHistory() const { return undoStack; }
    const History& RedoHistory() const { return redoStack; }

private:
    TandrelDoc* ActiveImageDocument();
    // Moves the newest entry of from onto to, exchanging its bitmap with the document's.
    void Step(History& from, History& to);

    Settings& settings;
    History undoStack;
    History redoStack;
};
