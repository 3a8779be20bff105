/*
 * Sets the application up, decides at start whether this process runs on or passes its files to
 * one already running, and answers the application-wide commands. InitInstance prepares the
 * settings, the Open filter and the document template first, because both the handover and the
 * main window come after them. Files from the command line and from the Open dialog end in
 * OpenDocumentFile, which uses that template. One Settings object is shared by reference with the
 * frames, read during InitInstance and written back in the destructor.
 */
#include "app/TandrelApp.h"

#include "app/AboutDlg.h"
#include "app/FECFileDialog.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "frames/ChildFrame.h"
#include "frames/MainFrame.h"
#include "platform/codecs/Formats.h"
#include "platform/framework/compat/CommonControls.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/Ids.h"
#include "platform/framework/WaitCursor.h"
#include "res/Ids.h"

#include <QDir>

#include <string>

using namespace fw;

const char* const kCompanyKey = "Korvath's programs";
const char* const kServiceName = "org.korvath.Tandrel";

// Commands without an entry here fall to the map of Application, given as the parent. The map is a
// function-local static, so the returned pointer stays valid.
const MessageMap* TandrelApp::Map()
{
    static const MessageMap map{Application::Map(), {
        OnCommand(ID_APP_ABOUT, &TandrelApp::OnAppAbout),
        OnCommand(ID_FILE_NEW, &Application::OnFileNew),
        OnCommand(ID_FILE_OPEN, &TandrelApp::OnFileOpen),
        OnCommand(ID_FILE_PRINT_SETUP, &Application::OnFilePrintSetup),
        OnCommand(ID_EDIT_PASTE, &TandrelApp::OnEditPaste),
        OnUpdateCommand(ID_EDIT_PASTE, &TandrelApp::OnUpdateEditPaste),
        OnCommand(ID_WINDOW_DIFFERENCE, &TandrelApp::OnWindowDifference),
        OnUpdateCommand(ID_WINDOW_DIFFERENCE, &TandrelApp::OnUpdateWindowDifference),
    }};
    return &map;
}

TandrelApp::TandrelApp()
{
    RegisterResources();
}

TandrelApp::~TandrelApp()
{
    settings.Write(*this);
}

bool TandrelApp::InitInstance()
{
    InitCommonControlsEx(8, ICC_WIN95_CLASSES);
    Application::InitInstance();
    // The key has to be set before the two reads below, which look under it for what was stored.
    SetRegistryKey(QString::fromUtf8(kCompanyKey));
    LoadStdProfileSettings(15);
    // Before the main window: creating it reads ResizeWindowOnZoom.
    settings.Read(*this);
    // Labels and patterns alternate between bars, and a double bar closes the list. This part is
    // kept apart because the format table's entry is worked out against it.
    const std::string listed =
        "All image files (*.bmp, *.gif, *.jpg, *.jpeg, *.png)|*.bmp;*.gif;*.jpg;*.jpeg;*.png|"
        "Bitmap picture (*.bmp)|*.bmp|GIF image (*.gif)|*.gif|Jpeg image (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
        "PNG image (*.png)|*.png|";
    // The formats read beyond the classic four share one entry, made from the format table.
    openFilter = QString::fromStdString(listed + codecs::UnlistedReadableEntry("Other image files", listed)
                                        + "All files (*.*)|*.*||");

    AddDocTemplate(std::make_unique<DocTemplate>(
        IDR_IMAGETYPE, [] { return std::make_unique<TandrelDoc>(); },
        [this] { return std::make_unique<ChildFrame>(settings); }, [] { return std::make_unique<TandrelView>(); }));

    CommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    // Asked before the frame exists, so a start that is handed over never shows a window.
    if (HandedToRunningInstance(cmdInfo))
        return false;

    auto frame = std::make_unique<MainFrame>(settings);
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr))
        return false;
    // SetMainWnd takes the ownership, so a plain pointer is kept for the calls further down.
    MainFrame* main = frame.get();
    SetMainWnd(std::move(frame));

    // A start with FileNew skips this and comes up without an empty document.
    if (cmdInfo.m_nShellCommand != CommandLineInfo::FileNew && !ProcessShellCommand(cmdInfo))
        return false;
    // The first file opened above; the others follow in their order.
    for (qsizetype i = 1; i < cmdInfo.m_fileNames.size(); ++i)
        OpenDocumentFile(cmdInfo.m_fileNames[i]);

    // Files dragged in from a file manager open as File > Open would open them.
    main->DragAcceptFiles();
    main->ShowWindow(SW_SHOWMAXIMIZED);
    main->UpdateWindow();
    return true;
}

bool TandrelApp::HandedToRunningInstance(const CommandLineInfo& cmdInfo)
{
    // Printing and registering always run in a process of their own.
    if (cmdInfo.m_nShellCommand != CommandLineInfo::FileNew && cmdInfo.m_nShellCommand != CommandLineInfo::FileOpen)
        return false;
    // Relative names are resolved here, since the running instance may have another working
    // directory: "a.png" started from /tmp/x goes over as "/tmp/x/a.png".
    QStringList files;
    for (const QString& name : cmdInfo.m_fileNames)
        files.append(QDir::isAbsolutePath(name) ? name : QDir::current().absoluteFilePath(name));
    const auto open = [this](const QStringList& paths) {
        const WaitCursor busy;
        for (const QString& path : paths)
            OpenDocumentFile(path);
    };
    // The main window can still be null, as Claim is called before InitInstance creates it.
    const auto activate = [this] {
        if (Wnd* main = GetMainWnd())
            main->SetForegroundWindow();
    };
    return instance.Claim(QString::fromUtf8(kServiceName), files, open, activate) == SingleInstance::Start::HandedOver;
}

void TandrelApp::OnFileOpen()
{
    CFECFileDialog dialog(true, QString(), QString(), OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_ENABLESIZING,
                          openFilter);
    if (dialog.DoModal() != IDOK)
        return;
    const WaitCursor busy;
    // GetNextPathName moves position on itself and the loop ends when it turns null. The result of
    // each open is not looked at, so a file that fails to open does not keep the next from being
    // tried.
    for (Position position = dialog.GetStartPosition(); position;)
        OpenDocumentFile(dialog.GetNextPathName(position));
}

void TandrelApp::OnAppAbout()
{
    CAboutDlg about;
    about.DoModal();
}
