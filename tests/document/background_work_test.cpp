// Saving and resizing run beside the event loop: the program answers meanwhile, the image's
// own commands wait, a progress pane comes up when it takes a while, Esc stops a resize with
// nothing changed, and Exit stops a save with the old file kept.
#include "document/HistoryEntry.h"
#include "document/TandrelDoc.h"
#include "frames/MainFrame.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Ids.h"
#include "platform/graphics/Halftone.h"
#include "res/Ids.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <random>

using test::ProgramRun;

namespace {

// The words the status bar draws: its visible labels', and its progress bars' own (Qt draws
// none in a busy bar).
QStringList ShownTexts(const QStatusBar* bar)
{
    QStringList shown;
    for (const QLabel* label : bar->findChildren<QLabel*>())
        if (label->isVisible())
            shown << label->text();
    for (const QProgressBar* progress : bar->findChildren<QProgressBar*>())
        if (progress->isVisible() && progress->isTextVisible())
            shown << progress->text();
    return shown;
}

// Noise, so that a PNG of it is slow to write.
QString NoisyImage(const QString& dir, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random() | 0xFF000000u;
    }
    const QString path = dir + QStringLiteral("/noise.bmp");
    img.save(path);
    return path;
}

} // namespace

class BackgroundWorkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

private Q_SLOTS:
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    // A resize that takes a while: the commands that would touch the image wait, the pane
    // says what runs, other windows answer; Esc then stops it and nothing has changed.
    void resizeWaitsAndStopsOnEsc()
    {
        ProgramRun run({NoisyImage(config->Path(), QSize(3000, 2000))});
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(doc && !doc->image.IsNull());
        auto* frame = dynamic_cast<MainFrame*>(run.Main());
        bool seen = false;
        QObject scope;
        QTimer::singleShot(320, &scope, [&] {
            seen = true;
            QVERIFY(doc->IsBusy());
            for (int id : {int(fw::ID_FILE_SAVE), int(fw::ID_FILE_SAVE_AS), int(ID_EDIT_RESIZE), int(fw::ID_FILE_PRINT),
                           int(fw::ID_EDIT_UNDO)})
                QVERIFY2(!run.Enabled(id), qPrintable(QString::number(id)));
            QVERIFY(frame->statusBar.ProgressShown());
            QCOMPARE(frame->statusBar.ProgressText(), QStringLiteral("Resizing noise.bmp"));
            QVERIFY2(ShownTexts(frame->MainWindow()->statusBar()).contains(QStringLiteral("Resizing noise.bmp")),
                     qPrintable(ShownTexts(frame->MainWindow()->statusBar()).join(" | ")));
            QTest::keyClick(run.ActiveView()->Viewport(), Qt::Key_Escape);
        });
        auto boxes = test::AnswerMessageBox(QMessageBox::Ok);
        // On one thread, so that it is still running when looked at.
        gfx::SetHalftoneThreadLimit(1);
        std::unique_ptr<HistoryEntry> entry = doc->Resample(16384, 16383);
        gfx::SetHalftoneThreadLimit(0);
        QVERIFY2(seen, qPrintable(boxes->text));
        QVERIFY(!entry);
        QVERIFY(!boxes->seen);
        QCOMPARE(doc->image.GetWidth(), 3000);
        QVERIFY(!doc->IsModified());
        QVERIFY(!doc->IsBusy());
        QVERIFY(!frame->statusBar.ProgressShown());
        QVERIFY(run.Enabled(ID_EDIT_RESIZE));
    }

    // Exit during a save stops it: the old file is kept as it was, no stray file is left, and
    // the program ends.
    void exitStopsASave()
    {
        const QString source = NoisyImage(config->Path(), QSize(3000, 2000));
        const QString target = config->Path() + QStringLiteral("/old.png");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old file");
        old.close();
        ProgramRun run({source});
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(doc);
        QObject scope;
        QTimer::singleShot(0, &scope, [&] { run.Main()->OnClose(); });
        QVERIFY(!doc->OnSaveDocument(target));
        QTRY_VERIFY(!run.app->GetMainWnd());
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the old file"));
        QCOMPARE(QDir(config->Path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".png")),
                 QStringList{QStringLiteral("old.png")});
    }
};

QTEST_MAIN(BackgroundWorkTest)
#include "background_work_test.moc"
