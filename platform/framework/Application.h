#pragma once

#include "platform/framework/CommandLine.h"
#include "platform/framework/MessageMap.h"
#include "platform/framework/ProfileStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QPrinter;

namespace fw {

class DocTemplate;
class Document;
class FrameWnd;
class RecentFileList;

// The one application object: start-up hook, message loop, exit step,
// settings, recent files and document types.
class Application : public CmdTarget {
public:
    Application();
    ~Application() override;

    static Application* Get() { return instance_; }

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    // Makes the Qt application, runs InitInstance, then the message loop and
    // ExitInstance; when InitInstance fails it destroys the main window and
    // runs ExitInstance at once. Returns the process exit code.
    int WinMain(int argc, char** argv);
    virtual bool InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    // The title string of the resources unless set otherwise.
    QString AppName() const;
    void SetAppName(const QString& name) { appName_ = name; }

    void SetRegistryKey(const QString& company);
    int GetProfileInt(const QString& section, const QString& key, int defaultValue) const;
    bool WriteProfileInt(const QString& section, const QString& key, int value);

    void LoadStdProfileSettings(int maxMRU = 4);
    void SaveStdProfileSettings();
    RecentFileList* GetRecentFileList() const { return recentFiles_.get(); }
    virtual void AddToRecentFileList(const QString& path);
    int PreviewPages() const { return previewPages_; }

    void AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate);
    const std::vector<std::unique_ptr<DocTemplate>>& DocTemplates() const { return templates_; }
    virtual Document* OpenDocumentFile(const QString& path, bool addToMRU = true);
    // A new untitled document of the first template, filled by prepare; see DocTemplate.
    Document* OpenNewDocument(const std::function<bool(Document&)>& prepare);
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);

    FrameWnd* GetMainWnd() const { return mainWnd_.get(); }
    void SetMainWnd(std::unique_ptr<FrameWnd> frame);
    // Deletes the main frame object (its window goes with it).
    void DestroyMainWnd();

    void ParseCommandLine(CommandLineInfo& info) const;
    // Carries out what the command line asked; false ends the program.
    bool ProcessShellCommand(CommandLineInfo& info);

    QPrinter* Printer();  // the current printer, made on first use
    bool HasPrinter();    // whether a printer is set up or can be found

    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();
    void OnOpenRecentFile(int id);
    void OnUpdateRecentFileMenu(CmdUI* ui);

    // The arguments the program was started with (without the program name).
    void SetArguments(const QStringList& arguments) { arguments_ = arguments; }

private:
    bool RegisterDesktopEntry(bool install);
    // A settings file that could not be read or written: a message box, or a
    // line on stderr without a GUI.
    void ReportProfileFailure() const;

    static Application* instance_;
    std::unique_ptr<QApplication> qapp_;
    QStringList arguments_;
    QString appName_;
    ProfileStore profile_;
    std::unique_ptr<RecentFileList> recentFiles_;
    int previewPages_ = 0;
    std::vector<std::unique_ptr<DocTemplate>> templates_;
    std::unique_ptr<FrameWnd> mainWnd_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace fw
