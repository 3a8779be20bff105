/*
 * Drives the whole program with file names that are valid UTF-8 and names that are not, and checks
 * that opening, saving and the recent list keep the exact bytes while the user sees U+FFFD for
 * what cannot be decoded. Tests write their images with POSIX calls into a fresh folder, start a
 * ProgramRun and compare titles, paths and what is left on disk. Where a command shows a dialog,
 * the callback that answers it is handed to test::WhenModal before the command is executed, and
 * the results are checked after the command has returned.
 */
#include "document/TandrelDoc.h"
#include "platform/codecs/FilePath.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/RecentFileList.h"
#include "support/FileSizeLimit.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeView>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using test::ProgramRun;

// Names are bytes here, made and listed with POSIX calls, as Qt's own file
// classes would lose those that are not UTF-8.
namespace {

bool WriteBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure and is not continued.
    const bool ok = ::write(fd, data.constData(), std::size_t(data.size())) == data.size();
    // close stands first in the condition so that the descriptor is released even when the write
    // failed; an error from close itself also makes the result false.
    return ::close(fd) == 0 && ok;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with content they expect to find.
QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[4096];
    // read may hand over less than a full buffer, so it is repeated until it returns 0 at the end
    // or -1 on an error; after an error the bytes read so far are returned.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

// Encodes in memory, so that the bytes can be written under a name Qt's file classes would lose.
// The picture is one flat colour; tests recognise the opened document by its size.
QByteArray Png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Lists names as raw bytes. Hidden files are kept, so a temporary file left behind by a save shows
// up in a comparison; a folder that cannot be opened gives an empty list.
QList<QByteArray> Entries(const QByteArray& dir)
{
    QList<QByteArray> names;
    if (DIR* d = ::opendir(dir.constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.append(QByteArray(e->d_name));
        ::closedir(d);
    }
    // readdir promises no order; sorting by bytes lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Records every message box (or, with anyDialog, every dialog) shown while it
// lives, and closes it unanswered.
class DialogWatch : public QObject {
public:
    // A filter on the application object sees the events of every widget, so dialogs created deep
    // inside the program are caught too. Without anyDialog a file dialog is left alone, which the
    // tests that work in one depend on.
    explicit DialogWatch(bool anyDialog = false) : anyDialog_(anyDialog) { qApp->installEventFilter(this); }
    ~DialogWatch() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* box = qobject_cast<QMessageBox*>(watched);
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (box || (anyDialog_ && dialog)) {
            // A message box is recorded by its text, another dialog by its class name.
            texts.append(box ? box->text() : QString::fromLatin1(watched->metaObject()->className()));
            // The call is queued because the dialog is still in the middle of being shown; it is
            // rejected once its event loop runs, as if the user had dismissed it. A QMessageBox is
            // a QDialog, so dialog is not null in either case.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
        // The event is passed on even for a recorded dialog, which therefore appears normally
        // before it is closed.
        return false;
    }

private:
    bool anyDialog_;
};

} // namespace

class FileNamesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;
    QByteArray dir;  // bytes, valid UTF-8

    // Goes through DecodePath and not QString::fromUtf8, as the string has to carry bytes that are
    // not UTF-8 and give them back through EncodePath.
    QString PathOf(const QByteArray& name) const { return codecs::DecodePath(dir + '/' + name); }

    // Rows shared by several _data slots. It stands outside the slots section so that QtTest does
    // not run it as a test, and the names have no extension, so a test can append .png or .bmp.
    void names()
    {
        QTest::addColumn<QByteArray>("name");   // the bytes on disk, with the extension ".png"
        QTest::addColumn<QString>("title");     // as the window shows it
        // The byte 0xE9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence
        // that does not follow here, so it is shown as one U+FFFD.
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QStringLiteral("caf\uFFFD");
        QTest::newRow("UTF-8 accent") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00E9");
    }

private Q_SLOTS:
    // QtTest calls this before every data row, and cleanup after it, so no row sees the files or
    // settings of another.
    void init()
    {
        config = std::make_unique<test::TempConfig>();
        // Kept as bytes so that names can be appended without a conversion; the config has to
        // exist first, as the folder lies inside its path.
        dir = QFile::encodeName(config->Path()) + "/images";
        QVERIFY(::mkdir(dir.constData(), 0755) == 0);
    }
    // QTemporaryDir cannot remove a name that is not UTF-8.
    void cleanup()
    {
        // Works on the raw names from Entries. The folder must be empty before rmdir can remove
        // it, and the tests put no folders into it.
        for (const QByteArray& entry : Entries(dir))
            ::unlink((dir + '/' + entry).constData());
        ::rmdir(dir.constData());
        // Comes last because dir lies inside the config's folder and has to be gone before that
        // folder is removed.
        config.reset();
    }

    void pathBytesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("/tmp/a b.png") << QStringLiteral("/tmp/a b.png");
        QTest::newRow("UTF-8 accent") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00E9");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.png") << QStringLiteral("caf\uFFFD.png");
        // 0xC3 announces one more byte, and the text ends instead.
        QTest::newRow("lead without its tail") << QByteArray("a\xc3") << QStringLiteral("a\uFFFD");
        // 0xC0 0xAF spells a slash in two bytes, a form UTF-8 forbids. Decoding it as a slash
        // would turn a name into a path, so each byte is shown as its own U+FFFD.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD");
        // These bytes would give U+D800, half of a surrogate pair, which UTF-8 may not encode;
        // three bad bytes are shown as three U+FFFD.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        // Valid UTF-8 that takes two UTF-16 units in a QString; nothing in it may be escaped.
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("\U0001F600");
        // The bytes would give U+110000, one past the last code point. The expected text is taken
        // from Qt, so DisplayName has to agree with QString::fromUtf8 here.
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString::fromUtf8("\xf4\x90\x80\x80");
    }

    void pathBytesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString held = codecs::DecodePath(bytes);
        QCOMPARE(codecs::EncodePath(held), bytes);
        QCOMPARE(codecs::DisplayName(held), shown);
        // Bytes survive fromUtf8 and toUtf8 only if they are valid UTF-8: in "caf\xe9.png" the
        // 0xE9 comes back as the three bytes of U+FFFD, so the two differ and the held path must
        // report escaped bytes.
        QCOMPARE(codecs::HasEscapedBytes(held), QString::fromUtf8(bytes).toUtf8() != bytes);
        // A valid name has to be held as the plain string Qt would make of it, with no marks
        // added.
        if (!codecs::HasEscapedBytes(held))
            QCOMPARE(held, QString::fromUtf8(bytes));
    }

    void commandLineOpens_data() { names(); }
    void commandLineOpens()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QVERIFY(WriteBytes(dir + '/' + name + ".png", Png(QSize(7, 5))));
        // Declared before the run so that a box shown during start-up is caught as well.
        DialogWatch boxes;
        ProgramRun run({PathOf(name + ".png")});
        QVERIFY(run.started);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(run.Main()->ChildCount(), 1);
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->GetTitle(), title + ".png");
        QCOMPARE(doc->image.GetWidth(), 7);
        // The title may show a replacement character, but the path kept by the document must still
        // lead to the exact bytes on disk.
        QCOMPARE(codecs::EncodePath(doc->GetPathName()), dir + '/' + name + ".png");
        QCOMPARE(run.Main()->MainWindow()->windowTitle(), "Tandrel - " + title + ".png");
        QCOMPARE(codecs::EncodePath((*run.app->GetRecentFileList())[0]), dir + '/' + name + ".png");
        QCOMPARE(run.app->GetRecentFileList()->GetDisplayName(0).endsWith(title + ".png"), true);
    }

    // Through the settings file: written at exit, read at the next start, opened from the menu.
    void recentListAfterRestart_data()
    {
        names();
    }
    void recentListAfterRestart()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QVERIFY(WriteBytes(dir + '/' + name + ".png", Png(QSize(4, 9))));
        DialogWatch boxes;
        {
            // The inner braces end the first run before the settings file is examined, since the
            // list is stored at exit.
            ProgramRun run({PathOf(name + ".png")});
            QVERIFY(run.started);
            QCOMPARE(run.Main()->ChildCount(), 1);
        }
        const QString written = config->Value(QStringLiteral("Recent File List/File1")).toString();
        // In the settings file the lone byte becomes the four characters \xE9. The extension is
        // ASCII, so asking about the name without it gives the same answer.
        if (codecs::HasEscapedBytes(PathOf(name)))
            QCOMPARE(written, QString::fromUtf8(dir) + "/caf\\xE9.png");
        else
            QCOMPARE(written, PathOf(name + ".png"));  // as any name is written
        // Started without a file, so the first entry of its recent list can only come from the
        // settings file.
        ProgramRun run({});
        QCOMPARE(codecs::EncodePath((*run.app->GetRecentFileList())[0]), dir + '/' + name + ".png");
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_MRU_FILE1));
        // A command may return before its image is decoded, so the document is looked at only
        // after this wait.
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(run.Main()->ChildCount(), 1);
        QCOMPARE(run.ActiveDoc()->GetTitle(), title + ".png");
        QCOMPARE(run.ActiveDoc()->image.GetHeight(), 9);
    }

    // Typed as the dialog would show it, the name opens the file it stands for.
    void openDialogOpens_data() { names(); }
    void openDialogOpens()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QVERIFY(WriteBytes(dir + '/' + name + ".png", Png(QSize(6, 3))));
        ProgramRun run({});
        QVERIFY(run.started);
        const QString shown = title + ".png";
        test::WhenModal([&](QWidget* w) {
            // A failing QVERIFY leaves only this lambda, with the dialog still open; the guard
            // covers that way out, as the command cannot go on until the dialog is closed.
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            fd->setDirectory(QString::fromUtf8(dir));
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            // For the name that is not UTF-8 this text holds a U+FFFD that is not on disk, so the
            // dialog has to find the file that is shown this way.
            edit->setText(shown);
            // accept is protected in QFileDialog but public in QDialog. The cast makes it
            // callable, and being virtual it still runs the file dialog's own version.
            static_cast<QDialog*>(fd)->accept();
        });
        DialogWatch boxes;
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_OPEN));
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(run.Main()->ChildCount(), 1);
        QCOMPARE(run.ActiveDoc()->GetTitle(), shown);
        QCOMPARE(run.ActiveDoc()->image.GetWidth(), 6);
        QCOMPARE(codecs::EncodePath(run.ActiveDoc()->GetPathName()), dir + '/' + name + ".png");
    }

    // Listed in the dialog, picked with the mouse and opened by the Open button or a
    // double click; two names that look the same each open their own file, and a
    // name the filter leaves out is not listed.
    void openDialogLists_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("twin");  // another file shown under the same name, or empty
        QTest::addColumn<bool>("doubleClick");
        // 0xE8 and 0xE9 are both shown as U+FFFD, which gives two rows with the same text; the
        // next row picks the other of the two.
        QTest::newRow("not UTF-8, Open button") << QByteArray("caf\xe9") << QByteArray("caf\xe8") << false;
        QTest::newRow("not UTF-8, its twin") << QByteArray("caf\xe8") << QByteArray("caf\xe9") << false;
        QTest::newRow("not UTF-8, double click") << QByteArray("caf\xe9") << QByteArray() << true;
        QTest::newRow("UTF-8 accent, Open button") << QByteArray("caf\xc3\xa9") << QByteArray() << false;
    }
    void openDialogLists()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, twin);
        QFETCH(bool, doubleClick);
        QVERIFY(WriteBytes(dir + '/' + name + ".png", Png(QSize(5, 4))));
        // The twin is 9 by 9 and the wanted file 5 by 4, so the width checked at the end tells
        // which of them was opened.
        if (!twin.isEmpty())
            QVERIFY(WriteBytes(dir + '/' + twin + ".png", Png(QSize(9, 9))));
        // The file to be filtered out has a byte that is not UTF-8 as well, so the filter is tried
        // on such a name too.
        QVERIFY(WriteBytes(dir + "/notes\xe9.txt", "not an image"));
        ProgramRun run({});
        QVERIFY(run.started);
        const QString shown = codecs::DisplayName(codecs::DecodePath(name)) + ".png";
        QStringList listed;
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            fd->setDirectory(QString::fromUtf8(dir));
            auto* list = fd->findChild<QListView*>(QStringLiteral("listView"));
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = fd->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(list && edit && buttons);
            // Read afresh at each call, as the folder is filled in while the dialog is already
            // open.
            const auto rows = [list] {
                QModelIndexList indexes;
                for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
                    indexes.append(list->model()->index(r, 0, list->rootIndex()));
                return indexes;
            };
            const int files = twin.isEmpty() ? 1 : 2;
            // Waits for the exact number of images; if notes\xe9.txt stayed in the list, the count
            // would be one too high and the wait would fail.
            QVERIFY(QTest::qWaitFor([&] { return rows().size() == files; }, 20000));
            for (const QModelIndex& index : rows())
                listed.append(index.data().toString());
            // The one whose bytes are name: the list's order puts identical looks by their bytes.
            const QModelIndexList all = rows();
            // With name caf\xe9 and twin caf\xe8, name < twin is false and row 1 is picked; with
            // the two exchanged it is row 0. Without a twin there is only row 0.
            const int pick = twin.isEmpty() || name < twin ? 0 : 1;
            QCOMPARE(all[pick].data().toString(), shown);
            // Whichever of the list and the details the dialog shows.
            QAbstractItemView* view = list;
            if (!list->isVisible())
                view = fd->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view && view->isVisible());
            const QRect cell = view->visualRect(all[pick]);
            // An empty rectangle would mean that this view does not show the row, and the click
            // would land somewhere else.
            QVERIFY(!cell.isEmpty());
            fd->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(fd));
            if (doubleClick) {
                // The first click selects the row and the double click then opens it without the
                // Open button. The dialog is not touched afterwards, since it may already be
                // closing.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
                return;
            }
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            // For twins this text is the same whichever row was clicked, so the dialog cannot tell
            // the file from the field alone and must remember the row.
            QCOMPARE(edit->text(), shown);
            QPushButton* open = buttons->button(QDialogButtonBox::Open);
            QVERIFY(open);
            QVERIFY(QTest::qWaitFor([open] { return open->isEnabled(); }, 2000));
            QTest::mouseClick(open, Qt::LeftButton);
        });
        DialogWatch boxes;
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_OPEN));
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(boxes.texts, QStringList());
        // Only the byte before the extension is replaced for display, so a listed notes file would
        // still show .txt.
        QVERIFY(!listed.join(' ').contains(QStringLiteral(".txt")));
        QCOMPARE(run.Main()->ChildCount(), 1);
        QCOMPARE(run.ActiveDoc()->GetTitle(), shown);
        QCOMPARE(run.ActiveDoc()->image.GetWidth(), 5);
        QCOMPARE(codecs::EncodePath(run.ActiveDoc()->GetPathName()), dir + '/' + name + ".png");
    }

    // A file manager's drag names the file by a URL with its bytes percent-encoded.
    void droppedFileOpens_data() { names(); }
    void droppedFileOpens()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QVERIFY(WriteBytes(dir + '/' + name + ".png", Png(QSize(2, 7))));
        const DialogWatch boxes;
        ProgramRun run({});
        QVERIFY(run.started);
        // The events keep only a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        // The slash is excluded from the encoding so that the path keeps its parts, while 0xE9
        // becomes %E9. fromEncoded takes the text as already encoded, so the byte is not read as
        // UTF-8 on the way.
        data.setUrls({QUrl::fromEncoded("file://" + (dir + '/' + name + ".png").toPercentEncoding("/"))});
        QWidget* window = run.Main()->MainWindow();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        QVERIFY(drop.isAccepted());
        // Runs whatever the drop left in the event queue before the result is checked.
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(run.Main()->ChildCount(), 1);
        QCOMPARE(run.ActiveDoc()->GetTitle(), title + ".png");
        QCOMPARE(codecs::EncodePath(run.ActiveDoc()->GetPathName()), dir + '/' + name + ".png");
        // And the other way, as a second start hands its files over.
        QCOMPARE(codecs::FileUrl(run.ActiveDoc()->GetPathName()), data.urls().first());
    }

    // Save As onto a file whose name is shown with a U+FFFD: asked first, then
    // written under exactly its bytes.
    void saveAsOverNamedFile_data() { names(); }
    void saveAsOverNamedFile()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QVERIFY(WriteBytes(dir + "/source.png", Png(QSize(8, 2))));
        // This is no bitmap, so finding "BM" at the start later proves that the file was really
        // rewritten.
        QVERIFY(WriteBytes(dir + '/' + name + ".bmp", "the old content"));
        ProgramRun run({QString::fromUtf8(dir + "/source.png")});
        QVERIFY(run.started);
        QCOMPARE(run.Main()->ChildCount(), 1);
        QStringList asked;
        test::WhenModal([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            const test::RejectUnlessClosed guard{w};
            QVERIFY(fd);
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            // The current file, selected in the list once it is loaded, would win over the typed name.
            if (auto* list = fd->findChild<QListView*>(QStringLiteral("listView")))
                list->selectionModel()->clear();
            // The typed name has U+FFFD where the disk has 0xE9. Taken literally it would create a
            // second file beside the old one, which the comparison of the folder's entries would
            // reveal.
            edit->setText(QString::fromUtf8(dir) + '/' + title + ".bmp");
            // Whoever asks before the file is replaced, Qt or the framework, is told yes.
            test::WhenModal([&](QWidget* box) {
                if (auto* b = qobject_cast<QMessageBox*>(box)) {
                    asked.append(b->text());
                    b->button(QMessageBox::Yes)->click();
                }
            });
            // The question is asked from within accept, so the handler that answers it had to be
            // registered first.
            static_cast<QDialog*>(fd)->accept();
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE_AS));
        // Both Qt and the framework could ask before replacing a file; the user must be asked
        // exactly once.
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().contains(title + ".bmp"));
        QCOMPARE(Entries(dir), (QList<QByteArray>{name + ".bmp", "source.png"}));
        QVERIFY(ReadBytes(dir + '/' + name + ".bmp").startsWith("BM"));
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(codecs::EncodePath(doc->GetPathName()), dir + '/' + name + ".bmp");
        QCOMPARE(doc->GetTitle(), title + ".bmp");
        QCOMPARE(codecs::EncodePath((*run.app->GetRecentFileList())[0]), dir + '/' + name + ".bmp");
    }

    // Save writes the file it was opened from, by a rename over it, keeping its mode.
    void saveInPlace_data() { names(); }
    void saveInPlace()
    {
        QFETCH(QByteArray, name);
        const QByteArray path = dir + '/' + name + ".png";
        QVERIFY(WriteBytes(path, Png(QSize(5, 5))));
        // WriteBytes asks for 0644, so a save that created its new file with that usual mode and
        // left it there would be noticed.
        QVERIFY(::chmod(path.constData(), 0640) == 0);
        struct stat before {};
        QVERIFY(::stat(path.constData(), &before) == 0);
        const DialogWatch boxes;
        ProgramRun run({codecs::DecodePath(path)});
        QVERIFY(run.started);
        QCOMPARE(run.Main()->ChildCount(), 1);
        // Nothing was edited, so the flag is set by hand; finding it clear afterwards shows that
        // the save succeeded and was recorded.
        run.ActiveDoc()->SetModifiedFlag(true);
        {
            // Watches every dialog here, so that a file dialog asking for a name would be closed
            // and fail the test.
            const DialogWatch dialogs(true);
            QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE));
            QCOMPARE(dialogs.texts, QStringList());
        }
        QVERIFY(!run.ActiveDoc()->IsModified());
        struct stat after {};
        QVERIFY(::stat(path.constData(), &after) == 0);
        // A write into the old file would keep its inode. The replacement exists beside the old
        // file until the rename, so the two cannot share a number.
        QVERIFY(after.st_ino != before.st_ino);
        // The mask removes the file type and leaves the permission, set-id and sticky bits.
        QCOMPARE(after.st_mode & 07777, mode_t(0640));
        QCOMPARE(Entries(dir), QList<QByteArray>{name + ".png"});
        QVERIFY(ReadBytes(path).startsWith("\x89PNG"));
        QCOMPARE(boxes.texts, QStringList());
    }

    // A save that fails half-way keeps the old file byte for byte and leaves no stray file.
    void failedSaveKeepsTheOldFile_data() { names(); }
    void failedSaveKeepsTheOldFile()
    {
        QFETCH(QByteArray, name);
        QImage noise(600, 400, QImage::Format_RGB32);
        // A fixed seed makes the same picture on every run. Noise hardly compresses, and 600 by
        // 400 pixels at three bytes each are 720,000 bytes, far above the limit of 4096 set below.
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xFF000000u);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(noise.save(&buffer, "PNG"));
        QVERIFY(WriteBytes(dir + "/noise.png", png));
        const QByteArray path = dir + '/' + name + ".bmp";
        QVERIFY(WriteBytes(path, "the old content stays as it is"));
        const DialogWatch boxes;
        ProgramRun run({QString::fromUtf8(dir + "/noise.png")});
        QVERIFY(run.started);
        bool saved = true;
        {
            // The limit holds for these braces only: the source image is already written and
            // loaded, and the checks that follow run without it.
            const test::FileSizeLimit limit(4096);
            // Called directly with the path, so no file dialog or question about replacing comes
            // between the test and the failing write.
            saved = run.ActiveDoc()->OnSaveDocument(codecs::DecodePath(path));
        }
        QVERIFY(!saved);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().startsWith(QStringLiteral("Failed to save document.")));
        QCOMPARE(ReadBytes(path), QByteArray("the old content stays as it is"));
        // A partly written temporary file would appear here as a third entry.
        QCOMPARE(Entries(dir), (QList<QByteArray>{name + ".bmp", "noise.png"}));
    }
};

// The moc output is included below because the Q_OBJECT class is defined here and not in a header.
QTEST_MAIN(FileNamesTest)
#include "file_names_test.moc"
