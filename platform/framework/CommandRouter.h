#pragma once

namespace fw {

class CmdUI;
class MDIFrameWnd;

// Carries commands along the route of a main frame: the active view, its
// document, the active child frame, the main frame, the application; the first
// handler wins. It also brings the bars' command states up to date.
class CommandRouter {
public:
    explicit CommandRouter(MDIFrameWnd& frame);
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    bool Route(int id, int code, CmdUI* ui);
    // Brings ui up to date; a command nothing handles is disabled.
    void UpdateCmdUI(CmdUI& ui);
    // Runs a command from a menu, key or button, unless it is disabled.
    bool ExecuteCommand(int id);
    // A notification from a control of a bar.
    void OnControlNotify(int controlId, int code);

    // Every bar of the frame catches up with the commands' states.
    void RefreshBars();

private:
    MDIFrameWnd& frame_;
};

} // namespace fw
