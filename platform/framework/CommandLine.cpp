/*
 * Sorts the arguments into flags and plain ones, then settles on one command. Registering wins
 * over all else, printing wins over opening, and without any argument the default FileNew stands.
 */
#include "platform/framework/CommandLine.h"

namespace fw {

namespace {

// Strips a single leading mark and compares all that is left: "-PT" matches "pt", while "/print"
// and "--p" do not match "p".
bool isFlag(const QString& arg, const char* name)
{
    if (arg.size() < 2 || (arg[0] != QLatin1Char('/') && arg[0] != QLatin1Char('-')))
        return false;
    return arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

CommandLineInfo ParseCommandLine(const QStringList& arguments)
{
    CommandLineInfo info;
    bool print = false;
    bool printTo = false;
    QStringList plain;
    for (const QString& arg : arguments) {
        if (isFlag(arg, "p"))
            print = true;
        else if (isFlag(arg, "pt"))
            printTo = true;
        else if (isFlag(arg, "register") || isFlag(arg, "regserver"))
            info.m_nShellCommand = CommandLineInfo::AppRegister;
        else if (isFlag(arg, "unregister") || isFlag(arg, "unregserver"))
            info.m_nShellCommand = CommandLineInfo::AppUnregister;
        else
            plain.append(arg);
    }
    // Files and print flags are ignored here; when both kinds of flag are given, the last one
    // decides.
    if (info.m_nShellCommand == CommandLineInfo::AppRegister
        || info.m_nShellCommand == CommandLineInfo::AppUnregister)
        return info;

    // The first plain argument is the file; /pt takes printer, driver and port after it.
    if (!plain.isEmpty()) {
        info.m_strFileName = plain[0];
        info.m_fileNames = plain;
        info.m_nShellCommand = CommandLineInfo::FileOpen;
    }
    if (print || printTo)
        info.m_fileNames = plain.mid(0, 1);
    // With both flags present /pt wins. value() gives an empty string for a printer, driver or
    // port left out.
    if (printTo) {
        info.m_nShellCommand = CommandLineInfo::FilePrintTo;
        info.m_strPrinterName = plain.value(1);
        info.m_strDriverName = plain.value(2);
        info.m_strPortName = plain.value(3);
    } else if (print) {
        info.m_nShellCommand = CommandLineInfo::FilePrint;
    }
    // Printing without a file must not fall back to FileNew, the default command.
    if ((print || printTo) && info.m_strFileName.isEmpty())
        info.m_nShellCommand = CommandLineInfo::FileNothing;
    return info;
}

} // namespace fw
