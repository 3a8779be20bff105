/*
 * Runs a task on a worker thread while the caller waits in a nested event loop, then returns the
 * task's outcome. The mutex guards done and result, and the cancel flag is atomic. g_running lists
 * the flags of calls still in progress; it has no lock, so these functions belong on one thread.
 */
#include "platform/framework/BackgroundWork.h"

#include "platform/framework/Application.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/ControlBar.h"
#include "platform/framework/Document.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/Ids.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {

namespace {

// Past this a user wonders whether anything is happening.
constexpr int kPaneDelayMs = 300;

std::vector<std::atomic<bool>*> g_running;

StatusBar* MainStatusBar()
{
    Application* app = Application::Get();
    FrameWnd* main = app ? app->GetMainWnd() : nullptr;
    return main ? dynamic_cast<StatusBar*>(main->GetControlBar(AFX_IDW_STATUS_BAR)) : nullptr;
}

} // namespace

bool RunInBackground(Document& doc, const QString& what, bool stoppable,
                     const std::function<bool(const std::atomic<bool>& cancel)>& work)
{
    std::atomic<bool> cancel{false};
    doc.SetBackgroundWork(&cancel, stoppable);
    g_running.push_back(&cancel);
    CommandStatesChanged();

    QEventLoop loop;
    std::mutex mutex;
    bool done = false;
    bool result = false;
    std::thread worker([&] {
        const bool ok = work(cancel);
        std::lock_guard lock(mutex);
        result = ok;
        done = true;
        // The quit is queued because a direct one arriving before exec starts would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer pane;
    pane.setSingleShot(true);
    QObject::connect(&pane, &QTimer::timeout, [&] {
        if (StatusBar* bar = MainStatusBar())
            bar->ShowProgress(what, -1);
    });
    pane.start(kPaneDelayMs);
    // Checking done under the lock means a false answer guarantees that the quit is still to come.
    // The loop goes round again if exec returns for another reason.
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (done)
                break;
        }
        loop.exec();
    }
    worker.join();
    // A timer still active never showed the pane, so there is nothing to hide.
    if (pane.isActive())
        pane.stop();
    else if (StatusBar* bar = MainStatusBar())
        bar->HideProgress();

    // The flag lives on this call's stack and must leave the list before returning.
    g_running.erase(std::find(g_running.begin(), g_running.end(), &cancel));
    doc.SetBackgroundWork(nullptr, false);
    CommandStatesChanged();
    return result && !cancel.load();
}

bool AnyBackgroundWork()
{
    return !g_running.empty();
}

void CancelAllBackgroundWork()
{
    // This only raises the flags, for unstoppable work too, and does not wait.
    for (std::atomic<bool>* cancel : g_running)
        *cancel = true;
}

} // namespace fw
