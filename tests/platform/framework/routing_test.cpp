/*
 * Drives a small test program through its main frame and checks which handler gets a command, when
 * control bars are refreshed, how menus follow the open windows, and what closing and opening
 * documents do. Each test gets its own settings and TestApp from init, and cleanup takes them down
 * again. Handlers leave their name in LastHandler(), and GuardEnabled() decides whether the
 * "Guarded" command is available; both outlive a test, so init resets them. Message boxes are
 * answered by a reply that must be set up before the step that raises them.
 */
#include "TestProgram.h"

#include "platform/framework/CommandRouter.h"
#include "platform/framework/ControlBar.h"
#include "platform/framework/RecentFileList.h"
#include "support/Modal.h"
#include "support/TempConfig.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

using namespace test;

namespace {

// Looks one level deep, in the menus directly on the menu bar, and compares the whole text
// including the ampersand. The first match wins. A null result tells callers that the present menu
// has no such item, and owner is then left untouched.
QAction* findAction(QMainWindow* window, const QString& text, QMenu** owner = nullptr)
{
    for (QAction* top : window->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                if (owner)
                    *owner = menu;
                return a;
            }
    }
    return nullptr;
}

// Opens the pop-up as the user would, so its items are brought up to date.
void openPopup(QMenu* menu)
{
    Q_EMIT menu->aboutToShow();
}

// A bar of the main frame that counts how often its command states are brought up to date.
class CountingBar : public fw::ControlBar {
public:
    explicit CountingBar(fw::FrameWnd* frame) { Register(frame, nullptr, 42000); }
    void OnUpdateCmdUI(fw::CommandRouter&) override { ++refreshes; }
    int refreshes = 0;
};

} // namespace

class RoutingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempConfig> config;
    // Declared after config so that it is destroyed first, the same order cleanup uses.
    std::unique_ptr<TestApp> app;

private Q_SLOTS:
    // The temporary settings are set up before the program starts. The shared handler record is
    // cleared only after InitInstance, so nothing that ran during the start can be taken for a
    // test's result.
    void init()
    {
        config = std::make_unique<TempConfig>();
        app = std::make_unique<TestApp>();
        QVERIFY(app->InitInstance());
        LastHandler().clear();
        GuardEnabled() = false;
    }

    // Documents go first, then the main window, the application and its settings. The "Exit" rows
    // may already have closed the main window, so these calls must also work when nothing is left
    // to close.
    void cleanup()
    {
        app->CloseAllDocuments(false);
        app->DestroyMainWnd();
        app.reset();
        config.reset();
    }

    // The mask has one bit for each target that handles the command. The route is view, document,
    // child frame, main frame, application, and the first target with its bit set must run.
    // Without a document window the first three cannot be reached, so their bits count for
    // nothing.
    void firstHandlerOnTheRouteWins_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("expected");  // empty: disabled, nothing runs
        const int v = 1 << ViewT, d = 1 << DocT, c = 1 << ChildT, m = 1 << MainT, a = 1 << AppT;
        QTest::newRow("view only") << v << true << "view";
        QTest::newRow("view before document") << (v | d | c | m | a) << true << "view";
        QTest::newRow("document before child frame") << (d | c | m | a) << true << "document";
        QTest::newRow("child frame before main frame") << (c | m | a) << true << "child";
        QTest::newRow("main frame before application") << (m | a) << true << "main";
        QTest::newRow("application last") << a << true << "application";
        // View, document and child frame have their bits set too, but with no window open the
        // command must pass on to the main frame.
        QTest::newRow("no window: main frame") << (v | d | c | m) << false << "main";
        QTest::newRow("no window: application") << (d | a) << false << "application";
        QTest::newRow("no window: document only is disabled") << d << false << "";
        QTest::newRow("no window: view and child only is disabled") << (v | c) << false << "";
    }

    void firstHandlerOnTheRouteWins()
    {
        QFETCH(int, mask);
        QFETCH(bool, withDocument);
        QFETCH(QString, expected);
        if (withDocument)
            QVERIFY(app->NewDocument());
        // The mask is added to the base id, so each combination of targets has a command id of its
        // own.
        const int id = kRouted + mask;
        fw::CmdUI ui(id);
        // The enabled state must agree with the route: enabled exactly when some reachable target
        // handles the id. The command is then executed even if disabled, and in that case must
        // leave the record empty.
        app->Main()->Router().UpdateCmdUI(ui);
        QCOMPARE(ui.enabled, !expected.isEmpty());
        app->Main()->ExecuteCommand(id);
        QCOMPARE(LastHandler(), expected);
    }

    // Each change the update handlers may read refreshes the bars once, after
    // the events at hand; nothing else does.
    void barsFollowStateChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("nothing") << "nothing" << 0;
        QTest::newRow("window opened") << "open" << 1;
        QTest::newRow("window closed") << "close" << 1;
        QTest::newRow("other window activated") << "activate" << 1;
        QTest::newRow("document modified") << "modify" << 1;
        QTest::newRow("modified flag set as it was") << "unmodify" << 0;
        QTest::newRow("bar hidden") << "hide bar" << 1;
        QTest::newRow("clipboard") << "clipboard" << 1;
        QTest::newRow("program says so") << "told" << 1;
        QTest::newRow("a thousand changes") << "thousand" << 1;
    }

    void barsFollowStateChanges()
    {
        QFETCH(QString, change);
        QFETCH(int, refreshes);
        CountingBar bar(app->Main());
        TestDoc* first = app->NewDocument();
        TestDoc* second = app->NewDocument();
        QVERIFY(first && second);
        // Opening the two documents has queued a refresh of its own. It is let through here and
        // the count set back, so that only the change under test is counted.
        QCoreApplication::processEvents();
        bar.refreshes = 0;
        if (change == QLatin1String("open")) {
            QVERIFY(app->NewDocument());
        } else if (change == QLatin1String("close")) {
            second->OnCloseDocument();
        } else if (change == QLatin1String("activate")) {
            // The document opened last is the active one, so the front child is the other window
            // and this is a real change.
            app->Main()->MDIActivate(app->Main()->Children().front().get());
        } else if (change == QLatin1String("modify")) {
            second->SetModifiedFlag(true);
        } else if (change == QLatin1String("unmodify")) {
            // A new document is not modified, so this sets the flag to the value it already has.
            second->SetModifiedFlag(false);
        } else if (change == QLatin1String("hide bar")) {
            bar.SetVisible(false);
        } else if (change == QLatin1String("clipboard")) {
            QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
        } else if (change == QLatin1String("told")) {
            fw::CommandStatesChanged();
        } else if (change == QLatin1String("thousand")) {
            // The flag flips on each pass, starting from unmodified, so with the explicit calls
            // there are 2000 announcements. They must still end in one refresh.
            for (int i = 0; i < 1000; ++i) {
                second->SetModifiedFlag(i % 2 == 0);
                fw::CommandStatesChanged();
            }
        }
        // Still zero here: a change only queues the refresh, and it runs when events are
        // processed.
        QCOMPARE(bar.refreshes, 0);
        QCoreApplication::processEvents();
        QCOMPARE(bar.refreshes, refreshes);
    }

    void updateHandlerDecides_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::newRow("enabled: runs") << true;
        QTest::newRow("disabled: never runs") << false;
    }

    // Tries the same command from the menu and from the keyboard, since both ways must ask the
    // update handler before running it.
    void updateHandlerDecides()
    {
        QFETCH(bool, enable);
        QVERIFY(app->NewDocument());
        GuardEnabled() = enable;
        QMainWindow* window = app->Main()->MainWindow();

        QMenu* popup = nullptr;
        QAction* item = findAction(window, QStringLiteral("Guarded"), &popup);
        QVERIFY(item);
        // The item's enabled state is brought up to date as the pop-up opens, so it can be checked
        // only after this.
        openPopup(popup);
        QCOMPARE(item->isEnabled(), enable);
        item->setEnabled(true);  // even a stale item must not run a disabled command
        item->trigger();
        QCOMPARE(LastHandler(), enable ? QStringLiteral("guarded") : QString());

        // Without this, the name left by the menu item would make the enabled row pass even if
        // Ctrl+G did nothing.
        LastHandler().clear();
        QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(LastHandler(), enable ? QStringLiteral("guarded") : QString());
    }

    // After the key press the record must be as empty as init left it: no recording handler may
    // have run, whether through the key's command or by another way.
    void disabledKeyIsUsedUp()
    {
        QVERIFY(app->NewDocument());
        QMainWindow* window = app->Main()->MainWindow();
        QTest::keyClick(window, Qt::Key_Plus, Qt::NoModifier, '+');
        QCOMPARE(LastHandler(), QString());
    }

    // The "&Close" item is there only while a document window is open, so it serves to tell which
    // menu the main window shows. It must survive closing the first of two documents and go with
    // the last.
    void menuFollowsDocumentWindows()
    {
        QMainWindow* window = app->Main()->MainWindow();
        QVERIFY(!findAction(window, QStringLiteral("&Close")));
        fw::Document* first = app->NewDocument();
        fw::Document* second = app->NewDocument();
        QVERIFY(findAction(window, QStringLiteral("&Close")));
        QMenu* windows = nullptr;
        // The window menu is found through an item known to be in it, and the pop-up is handed
        // back through the third argument.
        findAction(window, QStringLiteral("&Cascade"), &windows);
        openPopup(windows);
        QStringList listed;
        // The checkable items are the entries for the open windows, and the checked one, marked
        // here with a star, is the active window.
        for (QAction* a : windows->actions())
            if (a->isCheckable())
                listed << a->text() + (a->isChecked() ? QStringLiteral("*") : QString());
        QCOMPARE(listed, (QStringList{QStringLiteral("&1 Doc1"), QStringLiteral("&2 Doc2*")}));
        first->OnCloseDocument();
        QVERIFY(findAction(window, QStringLiteral("&Close")));
        second->OnCloseDocument();
        QVERIFY(!findAction(window, QStringLiteral("&Close")));
        QCOMPARE(app->Main()->ChildCount(), 0);
    }

    void saveQuestionBeforeClosing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveSucceeds");
        QTest::addColumn<QString>("via");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("saves");
        // Three ways of closing times four outcomes give twelve rows, so that each way is shown to
        // ask the same question and obey the answer.
        for (const char* via : {"File Close", "close box", "Exit"}) {
            const QByteArray v(via);
            QTest::newRow(v + ": Yes saves and closes") << int(QMessageBox::Yes) << true << via << true << 1;
            QTest::newRow(v + ": No closes unsaved") << int(QMessageBox::No) << true << via << true << 0;
            QTest::newRow(v + ": Cancel keeps it open") << int(QMessageBox::Cancel) << true << via << false << 0;
            // Saving was tried once but did not succeed, so closing now would lose the changes.
            QTest::newRow(v + ": failed save keeps it open") << int(QMessageBox::Yes) << false << via << false << 1;
        }
    }

    void saveQuestionBeforeClosing()
    {
        QFETCH(int, answer);
        QFETCH(bool, saveSucceeds);
        QFETCH(QString, via);
        QFETCH(bool, closed);
        QFETCH(int, saves);
        // The document is opened from a real file so that it has a name for the question to show.
        const QString path = config->Path() + QStringLiteral("/kept.img");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto* doc = static_cast<TestDoc*>(app->DocTemplates().front()->OpenDocumentFile(path));
        QVERIFY(doc);
        doc->SetModifiedFlag(true);
        doc->saveSucceeds = saveSucceeds;
        // Set up before closing, because the question appears during the close call and has to be
        // answered there.
        auto reply = AnswerMessageBox(QMessageBox::StandardButton(answer));
        if (via == QLatin1String("File Close")) {
            app->Main()->ExecuteCommand(fw::ID_FILE_CLOSE);
        } else if (via == QLatin1String("close box")) {
            app->Main()->Children().front()->SubWindow()->close();
        } else {
            app->Main()->ExecuteCommand(fw::ID_APP_EXIT);
        }
        QVERIFY(reply->seen);
        QCOMPARE(reply->text, QStringLiteral("Save changes to kept.img?"));
        QCOMPARE(reply->title, QStringLiteral("Test"));
        // After a completed exit the template list may be empty, and front() must not be called on
        // an empty list.
        const std::vector<fw::Document*> docs =
            app->DocTemplates().empty() ? std::vector<fw::Document*>() : app->DocTemplates().front()->Documents();
        QCOMPARE(docs.empty(), closed);
        // A closed document must not be touched any more, so doc is used only if it is still open.
        // It must then still count as modified.
        if (!closed) {
            QCOMPARE(doc->saves, saves);
            QVERIFY(doc->IsModified());
        }
        // Keeping the document open has to keep the program open as well; only a completed exit
        // removes the main window.
        if (via == QLatin1String("Exit"))
            QCOMPARE(app->GetMainWnd() == nullptr, closed);
    }

    // No reply is set up here, because an unmodified document must close without a message box.
    void unmodifiedClosesWithoutQuestion()
    {
        fw::Document* doc = app->NewDocument();
        QVERIFY(doc);
        app->Main()->ExecuteCommand(fw::ID_FILE_CLOSE);
        QVERIFY(app->DocTemplates().front()->Documents().empty());
    }

    void openingTheSamePathTwiceActivates()
    {
        const QString path = config->Path() + QStringLiteral("/same.img");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString link = config->Path() + QStringLiteral("/link.img");
        QVERIFY(QFile::link(path, link));
        // The quotes are those of a command-line path and must be gone before the file is looked
        // up.
        fw::Document* first = app->OpenDocumentFile(QLatin1Char('"') + path + QLatin1Char('"'));
        QVERIFY(first);
        // The document keeps the canonical path, so a link and its target come out as the same
        // file.
        QCOMPARE(first->GetPathName(), QFileInfo(path).canonicalFilePath());
        // Takes the active place away from the first document, so that the last check shows it was
        // really brought back to the front.
        app->NewDocument();
        QCOMPARE(app->OpenDocumentFile(link), first);
        // The first document and the new one; a third window would mean the link had been opened
        // as a separate document.
        QCOMPARE(app->Main()->ChildCount(), 2);
        QCOMPARE(app->Main()->MDIGetActive()->GetActiveDocument(), first);
    }

    void recentFileThatNoLongerOpensIsDropped()
    {
        const QString kept = config->Path() + QStringLiteral("/kept.img");
        const QString gone = config->Path() + QStringLiteral("/gone.img");
        // Both files must exist at first, because they enter the recent list by being opened
        // successfully.
        for (const QString& p : {kept, gone}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(app->OpenDocumentFile(kept));
        QVERIFY(app->OpenDocumentFile(gone));
        // If gone.img were still open, choosing its entry could simply activate that window and
        // never touch the missing file.
        app->CloseAllDocuments(false);
        QVERIFY(QFile::remove(gone));
        QCOMPARE(app->GetRecentFileList()->Count(), 2);
        auto reply = AnswerMessageBox(QMessageBox::Ok);
        app->Main()->ExecuteCommand(fw::ID_FILE_MRU_FILE1);  // the newest entry: gone.img
        QVERIFY(reply->seen);
        QVERIFY(reply->text.contains(QStringLiteral("gone.img")));
        // Only the failed entry goes. The other stays, in its canonical form.
        QCOMPARE(app->GetRecentFileList()->Paths(), QStringList{QFileInfo(kept).canonicalFilePath()});
    }
};

QTEST_MAIN(RoutingTest)
#include "routing_test.moc"
