/*
 * Builds a small MDI program in which a test can see who handled a command and whether it was
 * enabled. TestApp's constructor fills the resource tables, and InitInstance then registers the
 * document template and shows the main frame, so it must succeed before Main or NewDocument is
 * used. Every target class adds its own entries to its base class's message map, and its handlers
 * write a name into LastHandler. That name and GuardEnabled are shared by the whole process and
 * keep their values from one test to the next.
 */
#pragma once

// A minimal program on the framework alone: one document type whose view,
// document and child frame, the main frame and the application can each be
// given handlers, to watch routing and enabling without the real program.

#include "platform/framework/Application.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/Resources.h"
#include "platform/framework/ScrollView.h"

#include <QString>

namespace test {

enum : int {
    kMainMenu = 1,
    kDocMenu = 2,
    // The mask has bit 1 << target set for each handling target. 40010 is 40000 + 2 + 8, so the
    // document and the main frame have entries for it and the other three don't.
    kRouted = 40000,      // + a mask of the targets that handle the command
    kGuarded = 41000,     // handled by the document; the main frame's update handler decides
    kDisabledByKey = 41001,
};

// Targets on the route, in route order.
enum Target { ViewT, DocT, ChildT, MainT, AppT, TargetCount };

// Being a static in an inline function, the string is one object for all sources that include this
// header. Nothing here empties it, so a test must do so before sending a command if it wants to
// see that nobody handled it.
inline QString& LastHandler()
{
    static QString name;
    return name;
}
// Starts false, so kGuarded is disabled until a test turns this on.
inline bool& GuardEnabled()
{
    static bool on = false;
    return on;
}

template <class T>
fw::MessageMap RoutedMap(const fw::MessageMap* base, Target target)
{
    fw::MessageMap map{base, {}};
    // Masks run from 1 to 31, and each target gets the 16 that contain its bit, each as a range of
    // a single command. Mask 0 is left out, so kRouted itself has no entry.
    for (int mask = 1; mask < (1 << TargetCount); ++mask)
        if (mask & (1 << target))
            map.entries.push_back(fw::OnCommandRange(kRouted + mask, kRouted + mask, &T::Record));
    return map;
}

class TestView : public fw::ScrollView {
public:
    // The map is built on the first call and lives until the program ends, so the pointer handed
    // out stays valid. It links to the base class's map, which keeps the inherited handlers
    // reachable.
    static const fw::MessageMap* Map()
    {
        static const fw::MessageMap map = RoutedMap<TestView>(fw::ScrollView::Map(), ViewT);
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }
    void Record(int) { LastHandler() = QStringLiteral("view"); }
    void OnDraw(gfx::DC*) override {}
};

class TestDoc : public fw::Document {
public:
    static const fw::MessageMap* Map()
    {
        // Built in a lambda because the finished map is const and entries can only be added before
        // that.
        static const fw::MessageMap map = [] {
            fw::MessageMap m = RoutedMap<TestDoc>(fw::Document::Map(), DocT);
            m.entries.push_back(fw::OnCommand(kGuarded, &TestDoc::OnGuarded));
            // Shares the handler with kGuarded, so a disabled command that got through would show
            // up as "guarded".
            m.entries.push_back(fw::OnCommand(kDisabledByKey, &TestDoc::OnGuarded));
            return m;
        }();
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }
    void Record(int) { LastHandler() = QStringLiteral("document"); }
    void OnGuarded() { LastHandler() = QStringLiteral("guarded"); }

    bool OnSaveDocument(const QString& path) override
    {
        // Counted before the outcome is known, so saves includes failed attempts. A failure
        // returns early and leaves both the modified flag and savedTo as they were.
        ++saves;
        if (!saveSucceeds)
            return false;
        SetModifiedFlag(false);
        savedTo = path;
        return true;
    }
    int saves = 0;
    bool saveSucceeds = true;
    QString savedTo;
};

class TestChild : public fw::MDIChildWnd {
public:
    static const fw::MessageMap* Map()
    {
        static const fw::MessageMap map = RoutedMap<TestChild>(fw::MDIChildWnd::Map(), ChildT);
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }
    void Record(int) { LastHandler() = QStringLiteral("child"); }
};

class TestMain : public fw::MDIFrameWnd {
public:
    static const fw::MessageMap* Map()
    {
        static const fw::MessageMap map = [] {
            fw::MessageMap m = RoutedMap<TestMain>(fw::MDIFrameWnd::Map(), MainT);
            // The main frame has only the update handler and the document only the command
            // handler, so enabling depends on a different target from the one that does the work.
            m.entries.push_back(fw::OnUpdateCommand(kGuarded, &TestMain::OnUpdateGuarded));
            m.entries.push_back(fw::OnUpdateCommand(kDisabledByKey, &TestMain::OnUpdateDisabled));
            return m;
        }();
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }
    void Record(int) { LastHandler() = QStringLiteral("main"); }
    void OnUpdateGuarded(fw::CmdUI* ui) { ui->Enable(GuardEnabled()); }
    void OnUpdateDisabled(fw::CmdUI* ui) { ui->Enable(false); }
};

class TestApp : public fw::Application {
public:
    static const fw::MessageMap* Map()
    {
        static const fw::MessageMap map = RoutedMap<TestApp>(fw::Application::Map(), AppT);
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }
    void Record(int) { LastHandler() = QStringLiteral("application"); }

    TestApp()
    {
        using namespace fw;
        // The tables are static, so entries from an earlier TestApp are cleared before these are
        // added.
        Resources::Clear();
        Resources::AddString(IDS_APP_TITLE, QStringLiteral("Test"));
        Resources::AddString(kMainMenu, QStringLiteral("Test"));
        // Seven fields separated by newlines, of which the first, fourth and fifth are empty.
        Resources::AddString(kDocMenu, QStringLiteral("\nDoc\nDoc\n\n\nTest.Document\nDoc"));
        const MenuItemRes guarded = MenuCommand("Guarded", kGuarded);
        Resources::AddMenu(kMainMenu, {MenuPopup("&File", {MenuCommand("Recent File", ID_FILE_MRU_FILE1, MF_GRAYED),
                                                            MenuCommand("E&xit", ID_APP_EXIT)})});
        Resources::AddMenu(kDocMenu, {MenuPopup("&File", {MenuCommand("&Close", ID_FILE_CLOSE), guarded,
                                                           MenuCommand("Recent File", ID_FILE_MRU_FILE1, MF_GRAYED)}),
                                      MenuPopup("&Window", {MenuCommand("&Cascade", ID_WINDOW_CASCADE)})});
        // Ctrl+G is matched as a key, '+' as a character. kDisabledByKey is in neither menu, so of
        // these resources only the accelerator leads to it.
        Resources::AddAccelerators(kMainMenu, {{AccelRes::Kind::VirtKey, Qt::Key_G, Qt::ControlModifier, kGuarded},
                                               {AccelRes::Kind::Char, '+', 0, kDisabledByKey}});
    }

    bool InitInstance() override
    {
        SetRegistryKey(QStringLiteral("Test company"));
        // Comes after SetRegistryKey, which decides where the settings are kept.
        LoadStdProfileSettings(15);
        // The template is given factories, not objects, so each document opened can have its own
        // document, child frame and view.
        AddDocTemplate(std::make_unique<fw::DocTemplate>(
            kDocMenu, [] { return std::make_unique<TestDoc>(); }, [] { return std::make_unique<TestChild>(); },
            [] { return std::make_unique<TestView>(); }));
        auto frame = std::make_unique<TestMain>();
        // On failure the frame is still owned here and is destroyed on return, and no main window
        // is set.
        if (!frame->LoadFrame(kMainMenu, fw::WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE, nullptr, nullptr))
            return false;
        frame->ShowWindow(fw::SW_SHOW);
        // Ownership moves to the application, leaving frame null, so loading and showing must come
        // first.
        SetMainWnd(std::move(frame));
        return true;
    }

    TestMain* Main() const { return static_cast<TestMain*>(GetMainWnd()); }
    // An empty path asks for a new document. front() needs the template that InitInstance
    // registers.
    TestDoc* NewDocument() { return static_cast<TestDoc*>(DocTemplates().front()->OpenDocumentFile(QString())); }
};

} // namespace test
