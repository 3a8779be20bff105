#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace fw {

class Document;

// Runs work on a thread of its own while the event loop goes on, and returns when it ends:
// windows repaint and the program answers meanwhile. The document is busy for that time (its
// commands that would touch it wait, its window does not close), and past 0.3 s the status
// bar's progress pane says `what`. work is handed a cancel flag to look at: Exit sets it, and
// so do Esc in the document's view and closing its window when the work is stoppable (a
// resize); work that is not (a save) runs to its end while the window stays. True when work
// returned true and was not cancelled.
bool RunInBackground(Document& doc, const QString& what, bool stoppable,
                     const std::function<bool(const std::atomic<bool>& cancel)>& work);

// Whether any document is busy with such work, and the cancel of all of them.
bool AnyBackgroundWork();
void CancelAllBackgroundWork();

} // namespace fw
