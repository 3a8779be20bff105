/*
 * Carries a desktop program from start to exit and holds what outlives a single window: settings,
 * recent files, document templates, the main frame and the printer. WinMain creates the Qt
 * application or uses an existing one, collects the arguments, sets the screen profile and calls
 * InitInstance before the message loop. Paths from the command line, the open dialog and the
 * recent list all go through OpenDocumentFile, which hands them to the first template.
 * ExitInstance saves the settings, and the destructor reports a failed store while Qt can still
 * show a message.
 */
#include "platform/framework/Application.h"

#include "platform/codecs/FilePath.h"
#include "platform/codecs/Formats.h"
#include "platform/colour/DisplayTransform.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"
#include "platform/framework/FileDialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/RecentFileList.h"
#include "platform/framework/Resources.h"
#include "platform/framework/ScreenProfile.h"
#include "platform/framework/View.h"
#include "platform/graphics/ImageLoad.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QSaveFile>

#include <cstdio>

namespace fw {

namespace {

const QString kSettingsSection = QStringLiteral("Settings");
const QString kRecentSection = QStringLiteral("Recent File List");

// One argument of a desktop entry's Exec key, quoted as that format wants.
QString quoteExecArgument(QString arg)
{
    // Inside the quotes a backslash guards characters special to a shell, and a percent sign is
    // doubled because Exec uses it for field codes: a$5% becomes "a\$5%%".
    QString out;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString dataHome()
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, as the base directory rules demand.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

} // namespace

Application* Application::instance_ = nullptr;

// File New and File Open have no entry here; ProcessShellCommand calls OnFileNew itself when no
// handler on the route takes the command.
const MessageMap* Application::Map()
{
    static const MessageMap map{CmdTarget::Map(), {
        OnCommand(ID_APP_EXIT, &Application::OnAppExit),
        OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, &Application::OnOpenRecentFile),
        OnUpdateCommand(ID_FILE_MRU_FILE1, &Application::OnUpdateRecentFileMenu),
    }};
    return &map;
}

Application::Application()
{
    instance_ = this;
}

Application::~Application()
{
    // Last, after every write of the run, so that a store that failed is told of once.
    ReportProfileFailure();
    // Windows and printer go while the QApplication still exists, since Qt widgets must not
    // outlive it; hence qapp_ is reset last. It is null when WinMain found an application already
    // made, and that one lives on.
    mainWnd_.reset();
    templates_.clear();
    // The documents have stopped their decodes; the threads still running them end soon.
    gfx::ImageLoad::StopAll();
    printer_.reset();
    qapp_.reset();
    if (instance_ == this)
        instance_ = nullptr;
}

int Application::WinMain(int argc, char** argv)
{
    // QApplication keeps a reference to argc, so the variable must live as long as the application
    // object does.
    static int qtArgc;
    qtArgc = argc;
    if (!QApplication::instance())
        qapp_ = std::make_unique<QApplication>(qtArgc, argv);
    // Closing the last window does not end the message loop by itself; something has to quit it
    // explicitly.
    qApp->setQuitOnLastWindowClosed(false);
    if (qapp_) {
        // From the bytes, which Qt's list would have decoded lossily; Qt has taken its own options out.
        arguments_.clear();
        for (int i = 1; i < qtArgc; ++i)
            arguments_.append(codecs::DecodePath(argv[i]));
    } else {
        // Either branch replaces whatever SetArguments stored earlier, and drops the program name.
        arguments_ = QCoreApplication::arguments().mid(1);
    }
    // Images are drawn for the screen's colours, as a colour manager has described them.
    colour::SetScreenProfile(ReadScreenProfile());
    // After a failed start the message loop is never entered, but ExitInstance still saves the
    // settings and supplies the exit code.
    if (!InitInstance()) {
        DestroyMainWnd();
        return ExitInstance();
    }
    return Run();
}

bool Application::InitInstance()
{
    return true;
}

QString Application::AppName() const
{
    return appName_.isEmpty() ? Resources::String(IDS_APP_TITLE) : appName_;
}

int Application::Run()
{
    // The loop's own return code is dropped; the process exit code comes from ExitInstance.
    QApplication::exec();
    return ExitInstance();
}

int Application::ExitInstance()
{
    // An override of ExitInstance has to call this one, or save by itself, for the recent files
    // and preview pages to be kept.
    SaveStdProfileSettings();
    return 0;
}

void Application::SetRegistryKey(const QString& company)
{
    // The store is replaced under the name valid now, so SetAppName belongs before this call and
    // LoadStdProfileSettings after it.
    profile_ = ProfileStore(company, AppName());
}

int Application::GetProfileInt(const QString& section, const QString& key, int defaultValue) const
{
    return profile_.GetInt(section, key, defaultValue);
}

bool Application::WriteProfileInt(const QString& section, const QString& key, int value)
{
    return profile_.WriteInt(section, key, value);
}

void Application::ReportProfileFailure() const
{
    QString why = profile_.Failure();
    if (why.isEmpty())
        return;
    if (!why.endsWith(QLatin1Char('.')))
        why += QLatin1Char('.');
    const QString text = QStringLiteral("The settings could not be saved to %1.\n%2").arg(profile_.Path(), why);
    // A message box needs a full QApplication; with a plain QCoreApplication or none, the text
    // goes to stderr, its line break folded into a space.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        MessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    else
        std::fprintf(stderr, "%s\n", text.simplified().toLocal8Bit().constData());
}

void Application::LoadStdProfileSettings(int maxMRU)
{
    // With maxMRU at zero or below no list is made, which is why each user of recentFiles_ tests
    // it first.
    if (maxMRU > 0) {
        recentFiles_ = std::make_unique<RecentFileList>(kRecentSection, QStringLiteral("File%1"), maxMRU, 30);
        recentFiles_->ReadList(profile_);
    }
    previewPages_ = GetProfileInt(kSettingsSection, QStringLiteral("PreviewPages"), 0);
}

void Application::SaveStdProfileSettings()
{
    if (recentFiles_)
        recentFiles_->WriteList(profile_);
    // Zero is not written, as a missing key reads back as 0 anyway.
    if (previewPages_ != 0)
        WriteProfileInt(kSettingsSection, QStringLiteral("PreviewPages"), previewPages_);
}

void Application::AddToRecentFileList(const QString& path)
{
    if (recentFiles_)
        recentFiles_->Add(path);
}

void Application::AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate)
{
    templates_.push_back(std::move(docTemplate));
}

Document* Application::OpenNewDocument(const std::function<bool(Document&)>& prepare)
{
    return templates_.empty() ? nullptr : templates_.front()->OpenNewDocument(prepare);
}

Document* Application::OpenDocumentFile(const QString& path, bool addToMRU)
{
    // The first template gets every path; further templates take part only in saving and closing.
    return templates_.empty() ? nullptr : templates_.front()->OpenDocumentFile(path, addToMRU);
}

bool Application::SaveAllModified()
{
    // The first template that answers false ends the round, and the later ones are not asked.
    for (const auto& t : templates_)
        if (!t->SaveAllModified())
            return false;
    return true;
}

void Application::CloseAllDocuments(bool endSession)
{
    for (const auto& t : templates_)
        t->CloseAllDocuments(endSession);
}

void Application::SetMainWnd(std::unique_ptr<FrameWnd> frame)
{
    mainWnd_ = std::move(frame);
}

void Application::DestroyMainWnd()
{
    // Moving the frame out first makes GetMainWnd answer null while the frame is being deleted, so
    // code run from its destructor finds no main frame.
    std::unique_ptr<FrameWnd> doomed = std::move(mainWnd_);
}

void Application::ParseCommandLine(CommandLineInfo& info) const
{
    info = fw::ParseCommandLine(arguments_);
}

bool Application::ProcessShellCommand(CommandLineInfo& info)
{
    switch (info.m_nShellCommand) {
    case CommandLineInfo::FileNew:
        // The command route gets the first chance, so a handler there can replace the default
        // OnFileNew.
        if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr))
            OnFileNew();
        return GetMainWnd() != nullptr;
    case CommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName) != nullptr;
    case CommandLineInfo::FilePrint:
    case CommandLineInfo::FilePrintTo: {
        if (info.m_nShellCommand == CommandLineInfo::FilePrintTo && !info.m_strPrinterName.isEmpty())
            Printer()->setPrinterName(info.m_strPrinterName);
        // A file opened just for printing stays out of the recent list. The wait comes before the
        // print command so that the view does not print an unfinished document.
        if (Document* doc = OpenDocumentFile(info.m_strFileName, false)) {
            doc->WaitUntilReady();
            if (!doc->Views().empty())
                doc->Views().front()->OnCmdMsg(ID_FILE_PRINT_DIRECT, CN_COMMAND, nullptr);
            doc->OnCloseDocument();
        }
        return false;  // printed: the program ends
    }
    case CommandLineInfo::AppRegister:
    case CommandLineInfo::AppUnregister:
        RegisterDesktopEntry(info.m_nShellCommand == CommandLineInfo::AppRegister);
        return false;
    case CommandLineInfo::FileNothing:
        return true;
    }
    return true;
}

bool Application::RegisterDesktopEntry(bool install)
{
    QString id;
    if (!templates_.empty())
        id = templates_.front()->GetDocString(DocTemplate::regFileTypeId);
    if (id.isEmpty())
        id = AppName();
    const QString dir = dataHome() + QStringLiteral("/applications");
    const QString path = dir + QLatin1Char('/') + id + QStringLiteral(".desktop");
    // Removing an entry that does not exist counts as success.
    if (!install)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(dir))
        return false;
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failure
    // leaves an existing entry intact. commit also reports earlier write errors, so the result of
    // write needs no check.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file manager offers the program for every type it reads.
    QString types;
    for (const std::string& type : codecs::ReadableMimeTypes())
        types += QString::fromStdString(type) + QLatin1Char(';');
    // The three values go into one arg call, which fills them in a single pass; chained calls
    // would also replace a "%1" occurring inside a value. The %f stays, as it is no numbered
    // marker.
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\nTerminal=false\n"
                                   "Categories=Graphics;Viewer;\nMimeType=%3\n")
                        .arg(AppName(), quoteExecArgument(QCoreApplication::applicationFilePath()), types);
    file.write(entry.toUtf8());
    return file.commit();
}

QPrinter* Application::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

void Application::OnFileNew()
{
    // An empty path asks the template for a new document.
    if (!templates_.empty())
        templates_.front()->OpenDocumentFile(QString());
}

void Application::OnFileOpen()
{
    FileDialog dialog(true, QString(), QString(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                      QStringLiteral("All Files (*.*)|*|"));
    if (dialog.DoModal() == IDOK)
        OpenDocumentFile(dialog.GetPathName());
}

void Application::OnAppExit()
{
    // The frame decides whether to close, so the command may end with the program still running.
    if (mainWnd_)
        mainWnd_->OnClose();
}

void Application::OnOpenRecentFile(int id)
{
    if (!recentFiles_)
        return;
    const int index = id - ID_FILE_MRU_FILE1;
    // The path is copied because opening the file may reorder the list. The index comes from the
    // command's offset: ID_FILE_MRU_FILE1 + 2 gives 2.
    const QString path = (*recentFiles_)[index];
    if (path.isEmpty())
        return;
    if (!OpenDocumentFile(path)) {
        // The entry is looked up again by path, since the old index may by now belong to another
        // file.
        const int now = int(recentFiles_->Paths().indexOf(path));
        recentFiles_->Remove(now);
    }
}

void Application::OnUpdateRecentFileMenu(CmdUI* ui)
{
    ui->Enable(recentFiles_ && recentFiles_->Count() > 0);
}

} // namespace fw
