#pragma once

#include "document/HistoryEntry.h"
#include "platform/framework/MDIChildWnd.h"

#include <deque>
#include <memory>

class TandrelDoc;

// The window of one image, with the undo and redo histories of its image.
class ChildFrame : public fw::MDIChildWnd {
public:
    ~ChildFrame() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    void OnChildActivate();
    void OnEditResize();
    void OnEditUndo();
    void OnEditRedo();
    void OnUpdateEditUndo(fw::CmdUI* ui);
    void OnUpdateEditRedo(fw::CmdUI* ui);

    // Pushes entry and discards the whole redo history.
    void PushUndo(std::unique_ptr<HistoryEntry> entry);

    // Used as stacks: the most recent entry at the back.
    std::deque<std::unique_ptr<HistoryEntry>> undoStack;
    std::deque<std::unique_ptr<HistoryEntry>> redoStack;

private:
    using History = std::deque<std::unique_ptr<HistoryEntry>>;

    TandrelDoc* ActiveImageDocument();
    // Moves the newest entry of from onto to, exchanging its bitmap with the document's.
    void Step(History& from, History& to);
};
