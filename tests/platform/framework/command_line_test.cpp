/*
 * Feeds argument lists to ParseCommandLine and compares the shell command, file name, printer name
 * and path list it returns. The rows come from parse_data and parse runs once per row, stopping at
 * the first value that differs. The argument lists start with the first real argument, without the
 * program name.
 */
#include "platform/framework/CommandLine.h"

#include <QtTest>

using namespace fw;
using Info = CommandLineInfo;

// QTest keeps column values as QVariant, so the enum must be a known meta type before addColumn
// and QFETCH can carry it.
Q_DECLARE_METATYPE(CommandLineInfo::ShellCommand)

class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Info::ShellCommand>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("nothing") << QStringList{} << Info::FileNew << "" << "" << QStringList{};
        QTest::newRow("one path") << QStringList{"a.png"} << Info::FileOpen << "a.png" << "" << QStringList{"a.png"};
        // The order given is kept, not sorted: c.png stays first in the list and is also the
        // single file name.
        QTest::newRow("several paths, in order")
            << QStringList{"c.png", "a.png", "b.png"} << Info::FileOpen << "c.png" << ""
            << QStringList{"c.png", "a.png", "b.png"};
        // A slash starts both flags and absolute paths. "/pt.png" begins with the letters of the
        // /pt flag, so matching flags by prefix would turn this file into a print request.
        QTest::newRow("absolute path is no flag")
            << QStringList{"/pt.png"} << Info::FileOpen << "/pt.png" << "" << QStringList{"/pt.png"};
        QTest::newRow("home path") << QStringList{"/home/u/x.jpg"} << Info::FileOpen << "/home/u/x.jpg" << ""
                                   << QStringList{"/home/u/x.jpg"};
        QTest::newRow("print") << QStringList{"/p", "x.png"} << Info::FilePrint << "x.png" << ""
                               << QStringList{"x.png"};
        // A dash works like a slash and case does not matter, so "-P" gives the same result as
        // "/p".
        QTest::newRow("print with dash") << QStringList{"-P", "x.png"} << Info::FilePrint << "x.png" << ""
                                         << QStringList{"x.png"};
        // Of the arguments after the file, "Office" becomes the printer name; "drv" and "port"
        // must not be taken for further files.
        QTest::newRow("print to") << QStringList{"/pt", "x.png", "Office", "drv", "port"} << Info::FilePrintTo
                                  << "x.png" << "Office" << QStringList{"x.png"};
        QTest::newRow("register") << QStringList{"/Register"} << Info::AppRegister << "" << "" << QStringList{};
        QTest::newRow("unregister") << QStringList{"/unregserver"} << Info::AppUnregister << "" << ""
                                    << QStringList{};
        // Must not fall back to FileNew, the result for an empty list.
        QTest::newRow("print without file does nothing")
            << QStringList{"/p"} << Info::FileNothing << "" << "" << QStringList{};
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(Info::ShellCommand, command);
        QFETCH(QString, file);
        QFETCH(QString, printer);
        QFETCH(QStringList, files);
        const Info info = ParseCommandLine(args);
        QCOMPARE(info.m_nShellCommand, command);
        QCOMPARE(info.m_strFileName, file);
        QCOMPARE(info.m_strPrinterName, printer);
        QCOMPARE(info.m_fileNames, files);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
