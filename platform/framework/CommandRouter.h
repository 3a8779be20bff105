#pragma once

#include <memory>

class QObject;

namespace fw {

class CmdUI;
class MDIFrameWnd;

// Carries commands along the route of a main frame: the active view, its
// document, the active child frame, the main frame, the application; the first
// handler wins. It also keeps the bars' command states current. Nothing polls:
// whatever changes what an update handler reads says so, and every such change
// within one burst of events costs a single refresh once the burst is over.
class CommandRouter {
public:
    explicit CommandRouter(MDIFrameWnd& frame);
    ~CommandRouter();
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    bool Route(int id, int code, CmdUI* ui);
    // Brings ui up to date; a command nothing handles is disabled.
    void UpdateCmdUI(CmdUI& ui);
    // Runs a command from a menu, key or button, unless it is disabled.
    bool ExecuteCommand(int id);
    // A notification from a control of a bar.
    void OnControlNotify(int controlId, int code);

    // Something an update handler reads has changed: the bars catch up once the
    // events at hand have been handled.
    void StatesChanged();

private:
    void RefreshBars();

    MDIFrameWnd& frame_;
    // Receives the queued refresh and the clipboard's signal; a refresh still
    // queued when the router goes is dropped with it.
    std::unique_ptr<QObject> receiver_;
    bool pending_ = false;
};

// What the program's update handlers read has changed: the application's main
// frame brings its bars up to date, once for any number of calls in a row.
// Does nothing while there is no main frame.
void CommandStatesChanged();

} // namespace fw
