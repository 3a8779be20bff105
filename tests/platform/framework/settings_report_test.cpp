/*
 * Writes two settings through an Application in a program without a GUI while stderr goes to a
 * temporary file, then compares the captured text with the expected one. One row leaves the
 * settings folder writable and expects silence; the other takes write permission away first.
 */
#include "platform/framework/Application.h"
#include "support/NoPermissionOverride.h"
#include "support/TempConfig.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Without a GUI, a settings store that could not be written is told of on stderr, in one line.
class SettingsReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportedOnStderrWithoutGui_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("lines");
        QTest::newRow("writable folder") << false << 0;
        QTest::newRow("read-only folder") << true << 1;
    }

    void reportedOnStderrWithoutGui()
    {
        QFETCH(bool, readOnly);
        QFETCH(int, lines);
        test::TempConfig config;
        const QString folder = config.Path() + QStringLiteral("/config/Some company");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (readOnly)
            QVERIFY(::chmod(nativeFolder.constData(), 0555) == 0);
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Empties what is already buffered, so that earlier output does not land in the captured
        // file.
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(captured.handle(), STDERR_FILENO);
        {
            // Declared before app, so it is still there while app is destroyed. The block ends
            // before stderr is put back, so a report made by app's destructor is captured too.
            const test::NoPermissionOverride asUser;
            fw::Application app;
            app.SetAppName(QStringLiteral("Viewer"));
            app.SetRegistryKey(QStringLiteral("Some company"));
            app.WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("One"), 1);
            // A second failing write must not add a second line.
            app.WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Two"), 2);
        }
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::chmod(nativeFolder.constData(), 0755);
        // The duplicated descriptor shares its file offset with captured, so after the writes the
        // offset stands at the end of the text.
        captured.seek(0);
        const QString text = QString::fromLocal8Bit(captured.readAll());
        QCOMPARE(text.count(QLatin1Char('\n')), lines);
        if (lines)
            QCOMPARE(text, QStringLiteral("The settings could not be saved to %1/Viewer.conf. %2.\n")
                               .arg(folder, QString::fromStdString(std::generic_category().message(EACCES))));
    }
};

QTEST_GUILESS_MAIN(SettingsReportTest)
#include "settings_report_test.moc"
