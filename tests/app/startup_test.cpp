/*
 * Runs the whole application inside the test process, from its argument list to its exit, and
 * checks the windows, settings, messages and desktop entry it leaves. Each test makes a TempConfig
 * first, fills it if needed, and only then builds a ProgramRun, because startup reads the store.
 * The run's started flag tells whether startup went through, and End() carries out the exit.
 * Settings are written at exit, so stored values are checked after End(). A modal box blocks the
 * call that opens it, so its handler has to be registered before that call.
 */
#include "app/TandrelApp.h"
#include "document/TandrelDoc.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/RecentFileList.h"
#include "settings/Settings.h"
#include "support/Modal.h"
#include "support/NoPermissionOverride.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include "platform/framework/Ids.h"
#include "res/Ids.h"

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace {

// The colour is fixed because these tests look at names, sizes and windows, not at pixels. The
// returned path is what goes into the argument list or OpenDocumentFile.
QString writeImage(const QString& dir, const QString& name, QSize size)
{
    return test::WriteFlatImage(dir, name, size, QColor(200, 40, 40));
}

} // namespace

using test::ProgramRun;

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without the ending, and that one runs once per row.
class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A value's position in either list is its index in SettingDefinitions(). A stored list may be
    // shorter than six; the settings past its end are not stored and are expected at their
    // defaults of 640, 480, 1, 1, 0, 0.
    void settingsFromStore_data()
    {
        QTest::addColumn<QVariantList>("stored");  // empty: nothing stored
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("empty store gives defaults") << QVariantList() << QList<int>{640, 480, 1, 1, 0, 0};
        QTest::newRow("zero and negative used unchanged") << QVariantList{0, -5, 0, 0, 0, 0}
                                                          << QList<int>{0, -5, 0, 0, 0, 0};
        // The third and fourth settings keep 2 and -1 here, so the rule of 0 or 1 holds only for
        // the last two, which the rows below cover.
        QTest::newRow("no range check") << QVariantList{100000, 7, 2, -1, 1, 1} << QList<int>{100000, 7, 2, -1, 1, 1};
        // An on-off setting keeps only 0 and 1.
        QTest::newRow("link views 2 reads as 0") << QVariantList{640, 480, 1, 1, 2} << QList<int>{640, 480, 1, 1, 0, 0};
        QTest::newRow("link views -1 reads as 0") << QVariantList{640, 480, 1, 1, -1} << QList<int>{640, 480, 1, 1, 0, 0};
        QTest::newRow("link views text reads as 0") << QVariantList{640, 480, 1, 1, QStringLiteral("yes")}
                                                    << QList<int>{640, 480, 1, 1, 0, 0};
        QTest::newRow("show transparency 3 reads as 0") << QVariantList{640, 480, 1, 1, 0, 3}
                                                        << QList<int>{640, 480, 1, 1, 0, 0};
    }

    // Checks the values twice: in memory after startup and in the store after exit. The second
    // pass shows that a corrected value is also written back corrected: a stored 2 for the fifth
    // setting is 0 in memory and 0 in the store afterwards.
    void settingsFromStore()
    {
        QFETCH(QVariantList, stored);
        QFETCH(QList<int>, expected);
        test::TempConfig config;
        const auto& defs = SettingDefinitions();
        // The bound is the length of the row, not the number of definitions. With five stored
        // values the sixth key stays absent, which is how a row tests a missing setting.
        for (int i = 0; i < stored.size(); ++i)
            config.Store(QStringLiteral("Settings/") + QLatin1String(defs[std::size_t(i)].name), stored[i]);

        ProgramRun run({});
        QVERIFY(run.started);
        // Each definition holds a pointer to a member of the settings object, so one loop reaches
        // all the fields without naming them.
        for (std::size_t i = 0; i < defs.size(); ++i)
            QCOMPARE(run.app->settings.*defs[i].value, expected[int(i)]);
        run.End();
        for (std::size_t i = 0; i < defs.size(); ++i)
            QCOMPARE(config.Value(QStringLiteral("Settings/") + QLatin1String(defs[i].name)).toInt(), expected[int(i)]);
    }

    void writtenOnlyAtExit()
    {
        test::TempConfig config;
        const QString image = writeImage(config.Path(), QStringLiteral("a.png"), QSize(20, 10));
        ProgramRun run({image});
        QVERIFY(run.started);
        // Changed directly in memory, so that the values expected after exit differ from the
        // defaults. The two settings left alone must be written too, as 480 and 1.
        run.app->settings.resizeWindowOnZoom = 0;
        run.app->settings.resizeWidth = 321;
        // By now an image has been opened and two settings have changed, so a write at either
        // moment would already show as an existing file.
        QVERIFY2(!config.SettingsExist(), "settings must not be written during the run");
        run.End();
        QVERIFY(config.SettingsExist());
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeWidth")).toInt(), 321);
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeHeight")).toInt(), 480);
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeLockAspect")).toInt(), 1);
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeWindowOnZoom")).toInt(), 0);
        // The recent list keeps the canonical path. If the temporary folder is reached through a
        // symbolic link, the plain path in image would not match.
        QCOMPARE(config.Value(QStringLiteral("Recent File List/File1")).toString(), QFileInfo(image).canonicalFilePath());
    }

    void noArgumentOpensNothing()
    {
        test::TempConfig config;
        ProgramRun run({});
        QVERIFY(run.started);
        fw::MDIFrameWnd* main = run.Main();
        QVERIFY(main);
        QVERIFY(main->MainWindow()->isVisible());
        // The window state is a set of flags, so the maximized bit is tested by itself and other
        // bits may be set as well.
        QVERIFY(main->MainWindow()->windowState() & Qt::WindowMaximized);
        QCOMPARE(main->MainWindow()->windowTitle(), QStringLiteral("Tandrel"));
        QCOMPARE(main->ChildCount(), 0);
        run.End();
    }

    void imageArgumentOpensIt()
    {
        test::TempConfig config;
        const QString image = writeImage(config.Path(), QStringLiteral("picture.png"), QSize(30, 20));
        ProgramRun run({image});
        QVERIFY(run.started);
        fw::MDIFrameWnd* main = run.Main();
        QCOMPARE(main->ChildCount(), 1);
        // The cast gives null for a document of another class, so the check after it has to come
        // before the first use of doc.
        auto* doc = dynamic_cast<TandrelDoc*>(main->Children().front()->GetActiveDocument());
        QVERIFY(doc);
        QCOMPARE(doc->GetTitle(), QStringLiteral("picture.png"));
        QCOMPARE(doc->image.GetWidth(), 30);
        QCOMPARE(doc->image.GetHeight(), 20);
        QCOMPARE((*run.app->GetRecentFileList())[0], QFileInfo(image).canonicalFilePath());
        QCOMPARE(main->MainWindow()->windowTitle(), QStringLiteral("Tandrel - picture.png"));
        run.End();
    }

    // An existing file with unusable content does not stop startup: it gets a window with its name
    // as title and a null image. A file that does not exist ends the program instead, as the next
    // test shows.
    void fileThatDoesNotDecodeOpensEmpty()
    {
        test::TempConfig config;
        const QString path = config.Path() + QStringLiteral("/notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image");
        // Closing flushes QFile's buffer, so the program finds the full text on disk.
        f.close();
        ProgramRun run({path});
        QVERIFY(run.started);
        QCOMPARE(run.Main()->ChildCount(), 1);
        auto* doc = dynamic_cast<TandrelDoc*>(run.Main()->Children().front()->GetActiveDocument());
        QVERIFY(doc->image.IsNull());
        QCOMPARE(doc->GetTitle(), QStringLiteral("notes.txt"));
        run.End();
    }

    void missingArgumentEndsTheProgram()
    {
        test::TempConfig config;
        config.Store(QStringLiteral("Settings/ResizeWidth"), 123);
        // The message box appears while ProgramRun is being constructed, so the answer has to be
        // in place before the next line.
        auto answer = test::AnswerMessageBox(QMessageBox::Ok);
        ProgramRun run({config.Path() + QStringLiteral("/missing.png")});
        QVERIFY(!run.started);
        QVERIFY(answer->seen);
        QVERIFY2(answer->text.contains(QStringLiteral("missing.png")), qPrintable(answer->text));
        QCOMPARE(answer->title, QStringLiteral("Tandrel"));
        // The main window object exists even after a failed start; it is just not shown.
        QVERIFY(!run.Main()->MainWindow()->isVisible());
        run.End();
        // Exit writes the settings on this path too. The stored 123 survives, and the keys that
        // were absent get their defaults, 480 and 1.
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeWidth")).toInt(), 123);
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeHeight")).toInt(), 480);
        QCOMPARE(config.Value(QStringLiteral("Settings/ResizeWindowOnZoom")).toInt(), 1);
    }

    void aboutBoxRunsModally()
    {
        test::TempConfig config;
        ProgramRun run({});
        QString caption;
        QStringList texts;
        // The handler runs inside ExecuteCommand below, which returns once the dialog has closed.
        // That is why it can fill the local variables by reference, and why it must close the
        // dialog itself.
        test::WhenModal([&](QWidget* w) {
            caption = w->windowTitle();
            for (QLabel* l : w->findChildren<QLabel*>())
                texts << l->text();
            static_cast<QDialog*>(w)->accept();
        });
        run.Main()->ExecuteCommand(fw::ID_APP_ABOUT);
        QCOMPARE(caption, QStringLiteral("About Tandrel"));
        QVERIFY(texts.contains(QStringLiteral("Tandrel Version 1.1.1")));
        run.End();
    }

    void statusBarToggleCarriesCheckMark()
    {
        test::TempConfig config;
        ProgramRun run({});
        QStatusBar* bar = run.Main()->MainWindow()->statusBar();
        // Each pass checks the present state and then toggles it: shown, hidden, shown again. The
        // last toggle leaves the bar hidden.
        for (bool visible : {true, false, true}) {
            fw::CmdUI ui(fw::ID_VIEW_STATUS_BAR);
            run.Main()->Router().UpdateCmdUI(ui);
            QVERIFY(ui.enabled);
            QCOMPARE(ui.check, visible ? 1 : 0);
            // isHidden() reports the bar's own state, whereas isVisible() would also depend on
            // whether its parent windows are shown.
            QCOMPARE(!bar->isHidden(), visible);
            run.Main()->ExecuteCommand(fw::ID_VIEW_STATUS_BAR);
        }
    }

    void windowArrangement()
    {
        test::TempConfig config;
        QStringList images;
        for (int i = 0; i < 3; ++i)
            images << writeImage(config.Path(), QStringLiteral("%1.png").arg(i), QSize(50, 40));
        ProgramRun run({});
        for (const QString& image : images)
            QVERIFY(run.app->OpenDocumentFile(image));
        QVERIFY(test::WaitForDecodes());
        fw::MDIFrameWnd* main = run.Main();
        QVERIFY(main->ExecuteCommand(fw::ID_WINDOW_TILE_HORZ));
        const int width = main->MdiArea()->viewport()->width();
        int bottom = 0;
        for (const auto& child : main->Children()) {
            const QRect r = child->SubWindow()->geometry();
            QCOMPARE(r.left(), 0);
            QCOMPARE(r.width(), width);
            QCOMPARE(r.top(), bottom);  // one above the other, no gaps
            // QRect::bottom() is top + height - 1. A window of height 100 at top 0 has bottom()
            // 99, so the next one must start at 100. After the loop, the same sum must equal the
            // viewport height, which proves that the tiles fill it.
            bottom = r.bottom() + 1;
        }
        QCOMPARE(bottom, main->MdiArea()->viewport()->height());

        QVERIFY(main->ExecuteCommand(fw::ID_WINDOW_CASCADE));
        const QPoint first = main->Children()[0]->SubWindow()->pos();
        const QPoint second = main->Children()[1]->SubWindow()->pos();
        QVERIFY(second.x() > first.x() && second.y() > first.y());

        for (const auto& child : main->Children())
            child->SubWindow()->showMinimized();
        // Minimized windows must end flush with the lower edge of the area; the + 1 below is again
        // due to QRect's inclusive bottom.
        QVERIFY(main->ExecuteCommand(fw::ID_WINDOW_ARRANGE));
        const int areaBottom = main->MdiArea()->viewport()->height();
        for (const auto& child : main->Children())
            QCOMPARE(child->SubWindow()->geometry().bottom() + 1, areaBottom);
    }

    void closeAllImagesStopsAtCancel()
    {
        test::TempConfig config;
        ProgramRun run({});
        QStringList names;
        for (int i = 0; i < 3; ++i)
            QVERIFY(run.app->OpenDocumentFile(writeImage(config.Path(), QStringLiteral("%1.png").arg(i), QSize(8, 8))));
        QVERIFY(test::WaitForDecodes());
        fw::MDIFrameWnd* main = run.Main();
        // The active window is the last opened; mark the middle one modified.
        main->Children()[1]->GetActiveDocument()->SetModifiedFlag(true);
        auto reply = test::AnswerMessageBox(QMessageBox::Cancel);
        // Closing starts at the active window: 2.png goes without a question, 1.png asks, and
        // Cancel stops the command before it reaches 0.png. The command still counts as handled
        // and returns true.
        QVERIFY(main->ExecuteCommand(ID_WINDOW_CLOSEALL));
        QVERIFY(reply->seen);
        QCOMPARE(reply->text, QStringLiteral("Save changes to 1.png?"));
        QCOMPARE(main->ChildCount(), 2);  // 2.png closed, then the question for 1.png was cancelled

        // The second round needs its own answer. No drops the changes to 1.png, so both remaining
        // windows close.
        reply = test::AnswerMessageBox(QMessageBox::No);
        QVERIFY(main->ExecuteCommand(ID_WINDOW_CLOSEALL));
        QCOMPARE(main->ChildCount(), 0);
        QVERIFY(main->ExecuteCommand(ID_WINDOW_CLOSEALL));  // nothing open: does nothing
    }

    // A settings file that cannot be read, or a folder it cannot be written in, is told of once,
    // at exit, naming the file and why; the run ends as ever and the file stays as it was.
    void unusableSettingsReportedOnceAtExit_data()
    {
        QTest::addColumn<QString>("make");  // what is taken away before the run
        QTest::addColumn<int>("reports");
        QTest::newRow("a normal run") << "" << 0;
        QTest::newRow("settings file of mode 000") << "file" << 1;
        QTest::newRow("read-only settings folder") << "folder" << 1;
    }

    void unusableSettingsReportedOnceAtExit()
    {
        QFETCH(QString, make);
        QFETCH(int, reports);
        test::TempConfig config;
        config.Store(QStringLiteral("Settings/ResizeWidth"), 321);
        const QString before = config.Text();
        const QByteArray file = QFile::encodeName(config.SettingsFile());
        const QByteArray folder = QFile::encodeName(QFileInfo(config.SettingsFile()).absolutePath());
        // Mode 0 makes the file itself unreadable. Mode 0555 on the folder leaves the file
        // readable but lets nothing be created or replaced beside it.
        if (make == QLatin1String("file"))
            QVERIFY(::chmod(file.constData(), 0) == 0);
        if (make == QLatin1String("folder"))
            QVERIFY(::chmod(folder.constData(), 0555) == 0);
        auto seen = std::make_shared<QStringList>();
        auto watching = std::make_shared<bool>(true);
        // Counts message boxes by registering itself again before it clicks Ok, so a second report
        // would be seen too. A handler still waiting after the run owns seen and watching through
        // shared pointers, and tests the flag before it touches watch, which it holds only by
        // reference.
        std::function<void()> watch = [seen, watching, &watch] {
            test::WhenModal([seen, watching, &watch](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!*watching || !box)
                    return;
                seen->append(box->text());
                watch();
                box->button(QMessageBox::Ok)->click();
            });
        };
        watch();
        {
            // Mode bits do not bind a privileged user such as root, for whom no report would
            // appear. The guard is declared before the run, so it is also destroyed after it.
            const test::NoPermissionOverride asUser;
            ProgramRun run({});
            QVERIFY(run.started);
            // Gives the exit a new value to write: 123 must reach the store in the normal run and
            // must not reach it in the other two.
            run.app->settings.resizeHeight = 123;
            run.End();
        }
        *watching = false;
        ::chmod(file.constData(), 0644);
        ::chmod(folder.constData(), 0755);
        // The modes have been restored above, since a file of mode 000 could not be read for the
        // comparisons below.
        QCOMPARE(seen->size(), reports);
        if (reports == 0) {
            QCOMPARE(config.Value(QStringLiteral("Settings/ResizeHeight")).toInt(), 123);
            return;
        }
        // Both failures have the same reason, EACCES. Its text comes from the standard library, so
        // the test does not depend on the platform's wording.
        const QString why = QString::fromStdString(std::generic_category().message(EACCES)) + QLatin1Char('.');
        QCOMPARE(seen->first().split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("The settings could not be saved to %1.").arg(config.SettingsFile()), why}));
        QCOMPARE(config.Text(), before);
    }

    void registerInstallsDesktopEntry()
    {
        test::TempConfig config;
        const QString entry = config.Path() + QStringLiteral("/data/applications/Tandrel.Document.desktop");
        // The switch does its work during startup and then ends the program, so started is false
        // although the registration succeeded.
        ProgramRun reg({QStringLiteral("/Register")});
        QVERIFY(!reg.started);
        reg.End();
        QFile written(entry);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // The semicolon belongs to the match: it ends each entry of a desktop file's type list, so
        // a longer type name that merely begins the same way does not count.
        for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/heic", "image/x-adobe-dng"})
            QVERIFY2(text.contains(QLatin1String(type) + QLatin1Char(';')), type);
        written.close();
        ProgramRun unreg({QStringLiteral("/Unregister")});
        QVERIFY(!unreg.started);
        unreg.End();
        QVERIFY(!QFile::exists(entry));
    }
};

// The generated .moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
