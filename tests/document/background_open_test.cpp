// Files decode on other threads while their windows are already open: what the windows, the
// commands and the progress pane do meanwhile, and how a decode ends early. A reservation the
// test holds against the decodes' memory budget keeps them waiting, after their header and
// before their first pixel, for as long as a step needs.
#include "document/TandrelDoc.h"
#include "frames/MainFrame.h"
#include "platform/codecs/DecodeMonitor.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QtTest>

#include <atomic>
#include <memory>

using test::ProgramRun;

namespace {

constexpr std::uint64_t kBudget = std::uint64_t(64) << 20;

MainFrame* Frame(const ProgramRun& run)
{
    return dynamic_cast<MainFrame*>(run.Main());
}

// Holds the whole budget, so that every decode waits for room until Release.
struct BudgetHold {
    BudgetHold()
    {
        codecs::SetDecodeMemoryLimit(kBudget);
        const std::atomic<bool> never{false};
        ok = bool(codecs::MemoryReservation::Take(kBudget, never, held));
    }
    ~BudgetHold()
    {
        held.Release();
        codecs::SetDecodeMemoryLimit(0);
    }
    void Release() { held.Release(); }
    codecs::MemoryReservation held;
    bool ok = false;
};

TandrelDoc* DocOf(const fw::MDIChildWnd& child)
{
    return dynamic_cast<TandrelDoc*>(const_cast<fw::MDIChildWnd&>(child).GetActiveDocument());
}

} // namespace

class BackgroundOpenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

    QString Image(const QString& name, QSize size)
    {
        return test::WriteFlatImage(config->Path(), name, size, QColor(200, 30, 90));
    }

private Q_SLOTS:
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup()
    {
        config.reset();
        QVERIFY(test::WaitForDecodes());
    }

    // While the image decodes its window has its size, the commands that would see part of it
    // wait, and the progress pane names it; all of them come back when it has decoded.
    void commandsWaitForTheWholeImage()
    {
        BudgetHold hold;
        QVERIFY(hold.ok);
        ProgramRun run({Image(QStringLiteral("slow.png"), QSize(300, 200))}, {}, false);
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(doc && doc->IsDecoding());
        QCOMPARE(doc->ImageSize(), QSize(300, 200));
        QCOMPARE(run.ActiveView()->GetTotalSize(), QSize(300, 200));
        const int waiting[] = {fw::ID_FILE_SAVE, fw::ID_FILE_SAVE_AS, ID_EDIT_RESIZE, fw::ID_FILE_PRINT,
                               fw::ID_FILE_PRINT_PREVIEW};
        QTRY_VERIFY(Frame(run)->statusBar.ProgressShown());
        QVERIFY(Frame(run)->statusBar.ProgressText().startsWith(QStringLiteral("slow.png")));
        for (int id : waiting)
            QVERIFY2(!run.Enabled(id), qPrintable(QString::number(id)));
        QVERIFY(!run.Enabled(fw::ID_EDIT_COPY));
        hold.Release();
        QVERIFY(test::WaitForDecodes());
        QVERIFY(!doc->IsDecoding());
        QCOMPARE(doc->image.GetWidth(), 300);
        for (int id : waiting)
            QVERIFY2(run.Enabled(id), qPrintable(QString::number(id)));
        QVERIFY(!Frame(run)->statusBar.ProgressShown());
    }

    // Windows open in the order of the files, the last one active, whichever decode ends first.
    void orderAndActivation_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("largest first") << QList<int>{2400, 40, 90};
        QTest::newRow("largest last") << QList<int>{40, 90, 2400};
        QTest::newRow("largest between") << QList<int>{60, 2400, 30};
    }
    void orderAndActivation()
    {
        QFETCH(QList<int>, widths);
        QStringList files;
        for (int i = 0; i < widths.size(); ++i)
            files << Image(QStringLiteral("%1.png").arg(i), QSize(widths[i], 1600));
        ProgramRun run(files, {}, false);
        QCOMPARE(run.Main()->ChildCount(), int(widths.size()));
        QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("%1.png").arg(widths.size() - 1));
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("%1.png").arg(widths.size() - 1));
        for (int i = 0; i < widths.size(); ++i) {
            const TandrelDoc* doc = DocOf(*run.Main()->Children()[std::size_t(i)]);
            QCOMPARE(doc->GetTitle(), QStringLiteral("%1.png").arg(i));
            QCOMPARE(doc->image.GetWidth(), widths[i]);
        }
        // Opening one of them again brings its window forward instead of a second.
        QVERIFY(run.app->OpenDocumentFile(files.front()));
        QCOMPARE(run.Main()->ChildCount(), int(widths.size()));
        QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("0.png"));
    }

    // Among many files decoding at once, the damaged ones end as windows without an image
    // that say why; the rest are unaffected.
    void someFilesDamaged()
    {
        QStringList files;
        for (int i = 0; i < 40; ++i) {
            const QString path = Image(QStringLiteral("%1.png").arg(i), QSize(120 + i, 90));
            if (i % 8 == 3) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                f.seek(60);
                f.write(QByteArray(40, 'x'));
            }
            files << path;
        }
        ProgramRun run(files);
        QCOMPARE(run.Main()->ChildCount(), 40);
        for (int i = 0; i < 40; ++i) {
            const TandrelDoc* doc = DocOf(*run.Main()->Children()[std::size_t(i)]);
            QCOMPARE(doc->GetTitle(), QStringLiteral("%1.png").arg(i));
            if (i % 8 == 3) {
                QVERIFY(doc->image.IsNull());
                QVERIFY(doc->LoadFailureText().startsWith(QStringLiteral("%1.png\nPNG: ").arg(i)));
            } else {
                QCOMPARE(doc->image.GetWidth(), 120 + i);
            }
        }
    }

    // However a decode is ended early, it stops, lets its memory go and leaves no window
    // waiting; the ones that stay say so.
    void endedEarly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("released");  // the decode had begun its rows
        for (bool released : {false, true}) {
            const char* stage = released ? ", rows under way" : ", waiting for memory";
            QTest::newRow(qPrintable(QStringLiteral("Esc%1").arg(stage))) << "esc" << released;
            QTest::newRow(qPrintable(QStringLiteral("window closed%1").arg(stage))) << "close" << released;
            QTest::newRow(qPrintable(QStringLiteral("Close all images%1").arg(stage))) << "closeall" << released;
            QTest::newRow(qPrintable(QStringLiteral("Exit%1").arg(stage))) << "exit" << released;
        }
    }
    void endedEarly()
    {
        QFETCH(QString, how);
        QFETCH(bool, released);
        BudgetHold hold;
        QVERIFY(hold.ok);
        ProgramRun run({Image(QStringLiteral("big.png"), QSize(4000, 3000))}, {}, false);
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(doc && doc->IsDecoding());
        if (released) {
            hold.Release();
            QTRY_VERIFY(doc->DecodeFraction() > 0 || !doc->IsDecoding());
        }
        if (how == QLatin1String("esc")) {
            QTest::keyClick(run.ActiveView()->Viewport(), Qt::Key_Escape);
            QVERIFY(test::WaitForDecodes());
            // A decode that won the race keeps its image; one that was stopped says so.
            if (doc->image.IsNull())
                QCOMPARE(doc->LoadFailureText(), QStringLiteral("big.png\nOpening was stopped."));
            QVERIFY(!doc->IsDecoding());
            QCOMPARE(run.Main()->ChildCount(), 1);
        } else if (how == QLatin1String("close")) {
            run.ActiveChild()->OnClose();
            QCOMPARE(run.Main()->ChildCount(), 0);
            QVERIFY(!Frame(run)->statusBar.ProgressShown());
        } else if (how == QLatin1String("closeall")) {
            QVERIFY(run.Main()->ExecuteCommand(ID_WINDOW_CLOSEALL));
            QCOMPARE(run.Main()->ChildCount(), 0);
        } else {
            run.End();
            QVERIFY(config->SettingsExist());
        }
        QCOMPARE(gfx::ImageLoad::Pending(), 0);
    }

    // Fifty decodes in flight end with the program, which writes its settings.
    void exitWhileManyDecode()
    {
        BudgetHold hold;
        QVERIFY(hold.ok);
        QStringList files;
        for (int i = 0; i < 50; ++i)
            files << Image(QStringLiteral("%1.png").arg(i), QSize(64, 48));
        ProgramRun run(files, {}, false);
        QCOMPARE(run.Main()->ChildCount(), 50);
        QCOMPARE(gfx::ImageLoad::Pending(), 50);
        run.End();
        QCOMPARE(gfx::ImageLoad::Pending(), 0);
        QVERIFY(config->SettingsExist());
    }

    // An image that cannot fit in the memory there is, even alone, is refused by name; the
    // others still open.
    void tooLargeForTheMemory()
    {
        codecs::SetDecodeMemoryLimit(std::uint64_t(1) << 20);
        ProgramRun run({Image(QStringLiteral("wide.png"), QSize(1000, 500)), Image(QStringLiteral("small.png"), QSize(100, 50))});
        codecs::SetDecodeMemoryLimit(0);
        const TandrelDoc* wide = DocOf(*run.Main()->Children()[0]);
        const TandrelDoc* small = DocOf(*run.Main()->Children()[1]);
        QVERIFY(wide->image.IsNull());
        QCOMPARE(wide->LoadFailureText(),
                 QStringLiteral("wide.png\nPNG: the image needs 2 MB of memory, and 1 MB is available"));
        QCOMPARE(small->image.GetWidth(), 100);
    }
};

QTEST_MAIN(BackgroundOpenTest)
#include "background_open_test.moc"
