#pragma once

// For the benchmarks that run the program itself (they link tandrel_program).

#include "app/TandrelApp.h"
#include "bench/BenchUtil.h"
#include "document/TandrelView.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

namespace bench {

// Settings in a folder of their own, set before the program is made and gone after it.
struct ConfigDir {
    ConfigDir() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path())); }
    QTemporaryDir dir;
};

// The program, made after the QApplication, with its main window at width x height; it exits
// as Exit would, so that a child's time to its end is the whole program's.
class Program {
public:
    explicit Program(int width = 1920, int height = 1080)
    {
        ok_ = app.InitInstance();
        if (ok_) {
            main = dynamic_cast<fw::MDIFrameWnd*>(app.GetMainWnd());
            main->MainWindow()->setGeometry(0, 0, width, height);
            QApplication::processEvents();
        }
    }
    ~Program()
    {
        if (!ok_)
            return;
        // Nothing is edited, but no question may stop the exit.
        for (const auto& t : app.DocTemplates())
            for (fw::Document* d : t->Documents())
                d->SetModifiedFlag(false);
        app.OnAppExit();
        app.ExitInstance();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Ok() const { return ok_; }
    TandrelView* ActiveView() const
    {
        fw::MDIChildWnd* child = main->MDIGetActive();
        return child ? dynamic_cast<TandrelView*>(child->GetActiveView()) : nullptr;
    }

    ConfigDir config; // before app: made first, gone last
    TandrelApp app;
    fw::MDIFrameWnd* main = nullptr;

private:
    bool ok_ = false;
};

} // namespace bench
