/*
 * Offers each command to a chain of targets until one takes it, and uses the same chain to find
 * out whether a command is enabled. Refreshes of the bars are queued on receiver_, with pending_
 * folding repeated requests into one.
 */
#include "platform/framework/CommandRouter.h"

#include "platform/framework/Application.h"
#include "platform/framework/ControlBar.h"
#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/View.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>

namespace fw {

CommandRouter::CommandRouter(MDIFrameWnd& frame) : frame_(frame), receiver_(std::make_unique<QObject>())
{
    // Paste and its kind read the clipboard, which any program may change.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app->clipboard(), &QClipboard::dataChanged, receiver_.get(), [this] { StatesChanged(); });
}

CommandRouter::~CommandRouter() = default;

bool CommandRouter::Route(int id, int code, CmdUI* ui)
{
    FrameWnd* active = frame_.GetActiveFrame();
    // When the main frame is itself the active one it is skipped here, so that it isn't asked
    // twice.
    if (active != &frame_) {
        if (View* view = active->GetActiveView()) {
            if (view->OnCmdMsg(id, code, ui))
                return true;
            if (Document* doc = view->GetDocument(); doc && doc->OnCmdMsg(id, code, ui))
                return true;
        }
        if (active->OnCmdMsg(id, code, ui))
            return true;
    }
    if (frame_.OnCmdMsg(id, code, ui))
        return true;
    Application* app = Application::Get();
    return app && app->OnCmdMsg(id, code, ui);
}

void CommandRouter::UpdateCmdUI(CmdUI& ui)
{
    // An update handler that sets the enabled state has the last word. Otherwise the route is
    // asked with CN_COMMAND and a ui, and whether anything answers decides; ExecuteCommand passes
    // no ui when the command is to run.
    if (Route(ui.m_nID, CN_UPDATE_COMMAND_UI, &ui) && ui.enableChanged)
        return;
    const bool handled = Route(ui.m_nID, CN_COMMAND, &ui);
    if (!ui.enableChanged)
        ui.Enable(handled);
}

bool CommandRouter::ExecuteCommand(int id)
{
    CmdUI ui(id);
    // Asks afresh, since a bar's state may lag behind until the queued refresh.
    UpdateCmdUI(ui);
    if (!ui.enabled)
        return false;
    return Route(id, CN_COMMAND, nullptr);
}

void CommandRouter::OnControlNotify(int controlId, int code)
{
    Route(controlId, code, nullptr);
}

void CommandRouter::StatesChanged()
{
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(receiver_.get(), [this] { RefreshBars(); }, Qt::QueuedConnection);
}

void CommandRouter::RefreshBars()
{
    // Cleared before the bars update, so a change reported during the refresh queues another one
    // instead of being lost.
    pending_ = false;
    for (ControlBar* bar : frame_.ControlBars())
        bar->OnUpdateCmdUI(*this);
}

void CommandStatesChanged()
{
    Application* app = Application::Get();
    if (auto* main = app ? dynamic_cast<MDIFrameWnd*>(app->GetMainWnd()) : nullptr)
        main->Router().StatesChanged();
}

} // namespace fw
