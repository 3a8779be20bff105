#pragma once

#include "app/TandrelApp.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/MessageMap.h"
#include "platform/graphics/ImageLoad.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QColor>
#include <QImage>
#include <QString>

#include <memory>

namespace test {

// Handles events until every file being opened has decoded, as a user waiting would; false
// when that takes longer than a minute.
inline bool WaitForDecodes()
{
    QDeadlineTimer deadline(60000);
    while (gfx::ImageLoad::Pending() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The windows' own updates after the last decode.
    QCoreApplication::processEvents();
    return gfx::ImageLoad::Pending() == 0;
}

// One run of the program's start-up and shut-down, without the event loop.
struct ProgramRun {
    // waitForDecodes: handles events until the files named have decoded, as a user would wait.
    explicit ProgramRun(const QStringList& args, const std::function<void(TandrelApp&)>& before = {},
                        bool waitForDecodes = true)
    {
        app = std::make_unique<TandrelApp>();
        app->SetArguments(args);
        if (before)
            before(*app);
        started = app->InitInstance();
        if (waitForDecodes)
            WaitForDecodes();
    }
    // A test that stopped half-way leaves no question open at exit.
    ~ProgramRun()
    {
        if (!app)
            return;
        for (const auto& t : app->DocTemplates())
            for (fw::Document* doc : t->Documents())
                doc->SetModifiedFlag(false);
        End();
    }
    fw::MDIFrameWnd* Main() const { return dynamic_cast<fw::MDIFrameWnd*>(app->GetMainWnd()); }
    fw::MDIChildWnd* ActiveChild() const { return Main() ? Main()->MDIGetActive() : nullptr; }
    TandrelView* ActiveView() const
    {
        return ActiveChild() ? dynamic_cast<TandrelView*>(ActiveChild()->GetActiveView()) : nullptr;
    }
    TandrelDoc* ActiveDoc() const { return ActiveView() ? ActiveView()->GetDocument() : nullptr; }
    // Whether command id is enabled, as its menu item and toolbar button show it.
    bool Enabled(int id) const
    {
        fw::CmdUI ui(id);
        Main()->Router().UpdateCmdUI(ui);
        return ui.enabled;
    }

    // What the end of the process does: Exit (when running), the exit step, the destructor.
    void End()
    {
        if (started && app->GetMainWnd())
            app->OnAppExit();
        else
            app->DestroyMainWnd();
        app->ExitInstance();
        app.reset();
    }
    std::unique_ptr<TandrelApp> app;
    bool started = false;
};

inline QString WriteImage(const QString& dir, const QString& name, const QImage& image)
{
    const QString path = dir + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

inline QString WriteFlatImage(const QString& dir, const QString& name, QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return WriteImage(dir, name, img);
}

} // namespace test
