#pragma once

#include <QString>
#include <QStringList>

namespace fw {

// What the command line asks the application to do.
struct CommandLineInfo {
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, AppRegister, AppUnregister, FileNothing };

    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    // Every file to open, m_strFileName first; printing takes one file only.
    QStringList m_fileNames;
    QString m_strPrinterName;
    QString m_strDriverName;
    QString m_strPortName;
};

// arguments excludes the program name. Only the exact flags /p, /pt,
// /Register, /Regserver, /Unregister and /Unregserver (also with "-", any case)
// are flags; everything else is a path, so "/home/..." stays a file.
CommandLineInfo ParseCommandLine(const QStringList& arguments);

} // namespace fw
