/*
 * Runs the program on images in a temporary folder, saves through the menu commands, the close
 * prompt or the document itself, and compares what is left on disk and in the document. Dialogs
 * block the call that raises them, so a test arms its answer first, then sends the command, and
 * checks once that returns. Where a save raises a message box after the file dialog, the answer to
 * the box is armed from within the first answer. The failure tests list the folder before and
 * after, so a stray temporary file shows up as well as a damaged old one.
 */
#include "document/HistoryEntry.h"
#include "document/TandrelDoc.h"
#include "platform/codecs/FilePath.h"
#include "platform/codecs/Registry.h"
#include "platform/codecs/Formats.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "support/FileSizeLimit.h"
#include "support/Modal.h"
#include "support/NoPermissionOverride.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QColorSpace>
#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <system_error>
#include <sys/resource.h>
#include <sys/stat.h>

using test::ProgramRun;

namespace {

// A file that cannot be opened reads as empty, which differs from the old content the failure test
// expects, so a vanished file fails the comparison.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as failure. The file closes when f goes out of scope, so whoever looks at
// the path after the return finds the content there.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Hidden and system entries are listed too, since a temporary file may have a dotted name. Sorting
// by name lets two listings be compared directly. Subfolders are left out.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Types name into the save dialog with the filter entry at index filter selected (-1:
// the one it opened with, kept in *shown), and confirms; then runs after, once the dialog is gone.
void AnswerSaveDialog(const QString& name, int filter, QStringList* filters = nullptr, QString* title = nullptr,
                      std::function<void()> after = {}, int* shown = nullptr)
{
    // Captured by value, because this runs after AnswerSaveDialog has returned. The pointers are
    // copied as pointers, so the variables behind them must live until the command that opens the
    // dialog is done.
    test::WhenModal([=](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) {
            // Some other dialog came up: it is dismissed so that the command returns and the test
            // fails on its checks instead of hanging. Neither the outputs nor after are touched.
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        if (filters)
            *filters = fd->nameFilters();
        if (title)
            *title = fd->windowTitle();
        // Must be read before a filter is selected below, which moves the combo's index. If the
        // combo is not found, *shown keeps the caller's starting value.
        if (shown)
            if (auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                *shown = types->currentIndex();
        if (filter >= 0 && filter < fd->nameFilters().size())
            fd->selectNameFilter(fd->nameFilters()[filter]);
        // A name typed replaces the selection, as it does for a user typing into the field.
        if (auto* list = fd->findChild<QListView*>(QStringLiteral("listView")))
            list->clearSelection();
        if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(name);
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own accept still runs.
        static_cast<QDialog*>(fd)->accept();
        if (after)
            after();
    });
}

// A folder on a file system of its own, 64 KB in all, seen by the calling thread alone.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(QFile::encodeName(folder))
    {
        // The order matters. The thread first gets its own mount namespace, then the whole tree is
        // made private so that the new mount does not spread back, and then the small tmpfs covers
        // the folder. A failed step skips the rest, so mounted_ is true only when the folder
        // really is the small disk. Threads already running keep the old view; those this thread
        // starts later inherit the new one.
        mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                   && ::mount("tandrel-test", folder_.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    // MNT_DETACH takes the mount away even if a file on it is still open. Without a mount there is
    // nothing to undo, though the thread may already be in a namespace of its own.
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

} // namespace

// Qt calls init and cleanup around each data row, so rows share no files. The images live in a
// subfolder, so whatever lies at the top of the configuration folder does not appear in
// Entries(dir).
class SaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;
    QString dir;

    // An image of its own folder, opened and marked modified. Its content is PNG whatever
    // the name says: the decoders go by content, and Qt writes no GIF.
    QString OpenImage(ProgramRun& run, const QString& name = QStringLiteral("source.png"))
    {
        const QString path = dir + QLatin1Char('/') + name;
        // Renaming instead of copying leaves this image as the single file in the folder, which
        // the listings rely on. An empty result means the image could not be put in place.
        if (!QFile::rename(test::WriteFlatImage(dir, QStringLiteral("flat.png"), QSize(40, 30), QColor(250, 120, 10)), path))
            return QString();
        run.app->OpenDocumentFile(path);
        // The window opens before its pixels are there, and the save commands are disabled until
        // the decode ends.
        test::WaitForDecodes();
        // With the flag set, a successful save can be seen to clear it and a failed one to leave
        // it.
        if (run.ActiveDoc())
            run.ActiveDoc()->SetModifiedFlag(true);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        config = std::make_unique<test::TempConfig>();
        dir = config->Path() + QStringLiteral("/images");
        QDir().mkpath(dir);
    }
    void cleanup() { config.reset(); }

    // A typed extension decides the format; a bare name takes the selected entry's, and the
    // dialog opens on the entry of the current file's type.
    void saveAsByName_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter");  // 0 BMP, 1 GIF, 2 JPEG, 3 PNG; -1 as the dialog opened
        QTest::addColumn<int>("shown");   // the entry the dialog opened with
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("format");
        // The source name decides which entry the dialog opens on; the typed name, or failing an
        // extension the selected entry, decides the format. Here entry 3 is PNG, but x.bmp is
        // typed, so a BMP is written.
        QTest::newRow("bmp with the PNG entry selected") << "source.png" << "x.bmp" << 3 << 3 << "x.bmp" << QByteArray("bmp");
        QTest::newRow("gif with the BMP entry selected") << "source.png" << "y.gif" << 0 << 3 << "y.gif" << QByteArray("gif");
        // The extension is matched without regard to case, and the name on disk keeps the case as
        // typed.
        QTest::newRow("extension in upper case") << "source.png" << "photo.JPEG" << 0 << 3 << "photo.JPEG" << QByteArray("jpeg");
        QTest::newRow("no extension gets .bmp") << "source.png" << "plain" << 0 << 3 << "plain.bmp" << QByteArray("bmp");
        QTest::newRow("no extension gets .gif") << "source.png" << "plain" << 1 << 3 << "plain.gif" << QByteArray("gif");
        QTest::newRow("no extension gets .jpg") << "source.png" << "plain" << 2 << 3 << "plain.jpg" << QByteArray("jpeg");
        QTest::newRow("no extension gets .png") << "source.bmp" << "plain" << 3 << 0 << "plain.png" << QByteArray("png");
        QTest::newRow("gif") << "source.png" << "anim.gif" << 1 << 3 << "anim.gif" << QByteArray("gif");
        QTest::newRow("png") << "source.png" << "copy.png" << 0 << 3 << "copy.png" << QByteArray("png");
        // With -1 the dialog's own choice stands: source.gif opens it on entry 1, and the bare
        // name "again" becomes again.gif.
        QTest::newRow("opens on GIF for a .gif") << "source.gif" << "again" << -1 << 1 << "again.gif" << QByteArray("gif");
        QTest::newRow("opens on Jpeg for a .JPEG") << "source.JPEG" << "again" << -1 << 2 << "again.jpg" << QByteArray("jpeg");
        QTest::newRow("opens on PNG for a .png") << "source.png" << "again" << -1 << 3 << "again.png" << QByteArray("png");
        // PPM is not among the four entries, so the dialog falls back to the first, BMP.
        QTest::newRow("opens on BMP for another type") << "source.ppm" << "again" << -1 << 0 << "again.bmp" << QByteArray("bmp");
    }

    void saveAsByName()
    {
        QFETCH(QString, source);
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(int, shown);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        ProgramRun run({});
        OpenImage(run, source);
        QStringList filters;
        int opened = -1;
        AnswerSaveDialog(dir + QLatin1Char('/') + typed, filter, &filters, nullptr, {}, &opened);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE_AS));
        // Had the dialog not come up, the list would be empty and opened still -1, so these two
        // checks also prove that it was shown.
        QCOMPARE(filters.size(), 4);
        QCOMPARE(opened, shown);
        const QString path = dir + QLatin1Char('/') + written;
        // The reader goes by the content, so a PNG written under a .bmp name would be reported as
        // png and fail here.
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), QSize(40, 30));
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->GetPathName(), path);
        QCOMPARE(doc->GetTitle(), written);
        QVERIFY(!doc->IsModified());
    }

    // Nothing is written and the document is as it was.
    // A photo resized, undone and redone in the program saves with what its file carried.
    void resizedPhotoKeepsItsMetadata()
    {
        // The pixels do not matter here. The file is written with the program's own encoder so
        // that it carries a colour profile and a comment.
        gfx::Image photo;
        QVERIFY(photo.Create(40, 30, 24));
        codecs::Metadata metadata;
        const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        metadata.icc.assign(p3.begin(), p3.end());
        metadata.comment = "taken on the hill";
        photo.SetMetadata(metadata);
        const QString source = dir + QStringLiteral("/photo.jpg");
        QVERIFY(photo.Save(source));
        ProgramRun run({source});
        TandrelDoc* doc = run.ActiveDoc();
        QVERIFY(doc && !doc->image.IsNull());
        std::unique_ptr<HistoryEntry> entry = doc->Resample(20, 15);
        QVERIFY(entry);
        // Each exchange puts one bitmap into the document and hands back the one it held. Resample
        // left 20 x 15, the first exchange undoes to 40 x 30 and the second redoes to 20 x 15,
        // hence the width of 20 below.
        entry->bitmap = doc->ExchangeBitmap(std::move(entry->bitmap));
        entry->bitmap = doc->ExchangeBitmap(std::move(entry->bitmap));
        QCOMPARE(doc->image.GetWidth(), 20);
        const QString saved = dir + QStringLiteral("/small.jpg");
        QVERIFY(doc->OnSaveDocument(saved));
        codecs::DecodedImage back;
        // Read back through the program's decoder, which returns the metadata along with the
        // pixels.
        QVERIFY(codecs::DecodeFile(codecs::EncodePath(saved).toStdString(), back));
        QCOMPARE(back.bitmap->Width(), 20);
        QCOMPARE(back.metadata.icc, metadata.icc);
        QCOMPARE(back.metadata.comment, metadata.comment);
    }

    // An extension no format knows is not replaced by the selected entry's: bad.xyz with BMP
    // selected fails instead of becoming a BMP.
    void failedSaveChangesNothing()
    {
        ProgramRun run({});
        const QString source = OpenImage(run);
        const QStringList before = Entries(dir);
        std::shared_ptr<test::MessageBoxAnswer> answer;
        // The message box follows the file dialog, so its answer is armed once that has closed.
        // Until then the pointer is null, which the check below allows for.
        AnswerSaveDialog(dir + QStringLiteral("/bad.xyz"), 0, nullptr, nullptr,
                         [&answer] { answer = test::AnswerMessageBox(QMessageBox::Ok); });
        // True says that the command was handled, not that the file was saved.
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE_AS));
        QVERIFY(answer && answer->seen);
        QCOMPARE(answer->text, QStringLiteral("Failed to save document."));
        QCOMPARE(Entries(dir), before);
        TandrelDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->GetPathName(), source);
        QVERIFY(doc->IsModified());
    }

    // A save that fails half-way keeps the old file byte for byte, leaves no stray file,
    // and says why on a second line.
    void failureHalfWayKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("why");
        const QString limit = QStringLiteral("The file would be larger than the limit set for this session.");
        const QString full = QStringLiteral("The disk is full.");
        QTest::newRow("bmp over the file size limit") << "old.bmp" << "limit" << limit;
        QTest::newRow("png over the file size limit") << "old.png" << "limit" << limit;
        QTest::newRow("ppm over the file size limit") << "old.ppm" << "limit" << limit;
        QTest::newRow("bmp on a full disk") << "old.bmp" << "full" << full;
        QTest::newRow("png on a full disk") << "old.png" << "full" << full;
        QTest::newRow("gif wider than GIF holds") << "old.gif" << "wide" << "GIF cannot hold an image of this size.";
        // The system's own wording for EACCES is looked up rather than spelled out, so the test
        // does not depend on the C library's phrasing.
        QTest::newRow("bmp in a read-only folder")
            << "old.bmp" << "read-only" << QString::fromStdString(std::generic_category().message(EACCES)) + '.';
    }

    // The order is fixed: open the source image, prepare a folder for the cause, put the old file
    // there, restrict, save, lift the restriction, and only then compare.
    void failureHalfWayKeepsTheOldFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QFETCH(QString, why);
        ProgramRun run({});
        if (cause == QLatin1String("wide")) {
            // Wider than GIF's 16-bit sides can say.
            QImage wide(1000001, 1, QImage::Format_RGB32);
            wide.fill(Qt::blue);
            QVERIFY(wide.save(dir + QStringLiteral("/wide.bmp")));
            run.app->OpenDocumentFile(dir + QStringLiteral("/wide.bmp"));
            QVERIFY(test::WaitForDecodes());
        } else {
            // Noise, so that no format packs it under the limits.
            QImage big(600, 400, QImage::Format_RGB32);
            // At three bytes a pixel, 600 x 400 is 720,000 bytes, far over both the 4,096-byte
            // limit and the 64 KB disk, so the write runs out part of the way. The fixed seed
            // gives the same picture on every run.
            QRandomGenerator noise(7);
            for (int y = 0; y < big.height(); ++y)
                for (int x = 0; x < big.width(); ++x)
                    big.setPixel(x, y, noise.generate() | 0xFF000000u);
            QVERIFY(big.save(dir + QStringLiteral("/big.png")));
            run.app->OpenDocumentFile(dir + QStringLiteral("/big.png"));
            QVERIFY(test::WaitForDecodes());
        }
        QVERIFY(run.ActiveDoc() && !run.ActiveDoc()->image.IsNull());
        // A folder of its own keeps the mount or the read-only mode away from dir, where the
        // source image lies.
        const QString folder = dir + QLatin1Char('/') + cause;
        QVERIFY(QDir().mkpath(folder));
        std::optional<SmallDisk> disk;
        if (cause == QLatin1String("full")) {
            // Mounted before the old file is written, because a mount hides what the folder held.
            // It stays until the function returns, since the checks at the end read the file on
            // it.
            disk.emplace(folder);
            if (!disk->Mounted())
                QSKIP("mounting a small file system needs a privilege this run does not have");
        }
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray old("the old content stays as it is");
        QVERIFY(WriteAll(path, old));
        const QStringList before = Entries(folder);
        const QByteArray nativeFolder = QFile::encodeName(folder);
        // Done after the old file is in place. Mode 0555 still allows listing and reading but no
        // new entries in the folder.
        if (cause == QLatin1String("read-only"))
            QVERIFY(::chmod(nativeFolder.constData(), 0555) == 0);
        auto answer = test::AnswerMessageBox(QMessageBox::Ok);
        bool saved = true;
        {
            // The inner scope confines the limit to the save itself, so that no other file the
            // test writes falls under it.
            std::optional<test::FileSizeLimit> limit;
            if (cause == QLatin1String("limit"))
                limit.emplace(4096);
            // Root ignores permission bits, so for a run as root mode 0555 alone would not make
            // the save fail.
            const test::NoPermissionOverride asUser;
            saved = run.ActiveDoc()->OnSaveDocument(path);
        }
        ::chmod(nativeFolder.constData(), 0755);
        // The checks wait until the folder is writable again: a failed QVERIFY returns at once and
        // would leave behind a folder whose files cannot be removed.
        QVERIFY(!saved);
        QVERIFY(answer->seen);
        QCOMPARE(answer->text.split(QLatin1Char('\n')), (QStringList{QStringLiteral("Failed to save document."), why}));
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(Entries(folder), before);
    }

    // Saving to a link must replace the content of the file it points to, leave the link a link,
    // and keep the target's permissions.
    void symbolicLinkIsWrittenThrough()
    {
        ProgramRun run({});
        OpenImage(run);
        const QString real = dir + QStringLiteral("/real.bmp");
        const QString link = dir + QStringLiteral("/link.bmp");
        QVERIFY(WriteAll(real, "x"));
        // With the common umask of 022 a newly created file gets 0644, so 0640 shows whether the
        // old mode was carried over.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
        QVERIFY(QFile::link(real, link));
        QVERIFY(run.ActiveDoc()->OnSaveDocument(link));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QImageReader(real).format(), QByteArray("bmp"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    void longPathSaves()
    {
        ProgramRun run({});
        OpenImage(run);
        QString folder = dir;
        // Each turn adds 26 characters, and every folder name stays short; it is the whole path
        // that grows. With at least 300 for the folder and 12 for "/picture.bmp", the path has 312
        // or more.
        while (folder.size() < 300)
            folder += QStringLiteral("/a-rather-long-folder-name");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/picture.bmp");
        QVERIFY(path.size() > 259);
        AnswerSaveDialog(path, 0);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE_AS));
        QCOMPARE(QImageReader(path).size(), QSize(40, 30));
        QCOMPARE(run.ActiveDoc()->GetPathName(), path);
    }

    // A file gone since it was opened: Save asks with the framework's own prompt, every file
    // shown first. An entry of a format only narrows the listing: the typed extension alone
    // chooses the format, and a bare name gets none.
    void vanishedFileAsksWithTheGenericPrompt_data()
    {
        QTest::addColumn<QString>("entry");  // the format entry selected; empty: as the dialog opened
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("format");  // empty: the save fails
        QTest::newRow("every file") << QString() << "again.png" << QByteArray("png");
        QTest::newRow("png name with the TIFF entry") << "TIFF image" << "again.png" << QByteArray("png");
        QTest::newRow("tif name with the PNG entry") << "PNG image" << "again.tif" << QByteArray("tiff");
        QTest::newRow("bare name with the TIFF entry") << "TIFF image" << "again" << QByteArray();
    }

    void vanishedFileAsksWithTheGenericPrompt()
    {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(QByteArray, format);
        ProgramRun run({});
        const QString source = OpenImage(run, QStringLiteral("gone.png"));
        QVERIFY(QFile::remove(source));
        int index = -1;
        int writable = 0;
        for (const codecs::Format& f : codecs::Formats()) {
            if (!f.CanWrite())
                continue;
            // Raised before the comparison, so the first writable format gets index 1, after the
            // entry for every file at 0. Formats that cannot be written have no entry and are not
            // counted. With an empty entry name, index stays -1 and the dialog's choice stands.
            ++writable;
            // Counted from 0, every file being the first.
            if (QString::fromUtf8(f.name.data(), qsizetype(f.name.size())) == entry)
                index = writable;
        }
        QStringList filters;
        QString title;
        int opened = -1;
        std::shared_ptr<test::MessageBoxAnswer> answer;
        AnswerSaveDialog(
            dir + QLatin1Char('/') + typed, index, &filters, &title,
            [&answer, format] {
                // Only the bare name is expected to fail and raise a box; in the other rows answer
                // stays null.
                if (format.isEmpty())
                    answer = test::AnswerMessageBox(QMessageBox::Ok);
            },
            &opened);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE));
        QCOMPARE(title, QStringLiteral("Save As"));
        QCOMPARE(opened, 0);
        QCOMPARE(filters.size(), 1 + writable);
        QCOMPARE(filters.first(), QStringLiteral("All Files (*.*) (*)"));
        QVERIFY(filters.contains(QStringLiteral("TIFF image (*.tif, *.tiff) (*.tif *.tiff)")));
        // Confirms that the index counted above really selected the entry the row names.
        if (!entry.isEmpty())
            QVERIFY(filters.value(index).startsWith(entry + QStringLiteral(" (")));
        const QString path = dir + QLatin1Char('/') + typed;
        if (format.isEmpty()) {
            QVERIFY(answer && answer->seen);
            // The source was removed and nothing was written, so the folder is empty, and the
            // document still carries the path of the vanished file.
            QCOMPARE(Entries(dir), QStringList());
            QCOMPARE(run.ActiveDoc()->GetPathName(), source);
            return;
        }
        QCOMPARE(QImageReader(path).format(), format);
        QCOMPARE(run.ActiveDoc()->GetPathName(), path);
    }

    // Closing asks to save; a save that fails keeps the window open.
    void failedSaveKeepsTheWindowOpen()
    {
        ProgramRun run({});
        const QString path = test::WriteFlatImage(dir, QStringLiteral("shot.png"), QSize(8, 8), Qt::red);
        const QString odd = dir + QStringLiteral("/shot.xyz");
        // The content is PNG, so the file opens, but no format writes .xyz, so saving it under its
        // own name must fail.
        QVERIFY(QFile::rename(path, odd));
        run.app->OpenDocumentFile(odd);
        QVERIFY(test::WaitForDecodes());
        run.ActiveDoc()->SetModifiedFlag(true);
        QString asked;
        std::shared_ptr<test::MessageBoxAnswer> failed;
        test::WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return;
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
            // Armed after the click, so that it meets the box about the failed save and not the
            // question being answered here.
            failed = test::AnswerMessageBox(QMessageBox::Ok);
        });
        // Returns after both boxes are answered, so the locals captured by reference above are
        // still alive when the answers run.
        run.ActiveChild()->OnClose();
        QCOMPARE(asked, QStringLiteral("Save changes to shot.xyz?"));
        QVERIFY(failed && failed->seen);
        QCOMPARE(failed->text, QStringLiteral("Failed to save document."));
        QCOMPARE(run.Main()->ChildCount(), 1);
        QVERIFY(run.ActiveDoc()->IsModified());
    }
};

// The include below must follow the class: Q_OBJECT in a .cpp file gets its meta-object code from
// there, and that code needs the full declaration.
QTEST_MAIN(SaveTest)
#include "save_test.moc"
