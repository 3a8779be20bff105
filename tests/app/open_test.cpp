/*
 * Checks the way from a selection in the Open dialog, or a drop on the window, to open documents.
 * The early tests use CFECFileDialog alone: how the text of the name field is split, and how a
 * selection too long for the dialog's result buffer is captured while the dialog is open and read
 * back after DoModal. The later ones start the program and compare the titles of its windows with
 * the files chosen. Select and Accept do the user's part inside callbacks that test::WhenModal
 * runs while the dialog is up.
 */
#include "app/FECFileDialog.h"
#include "app/TandrelApp.h"
#include "document/TandrelDoc.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QListView>
#include <QMainWindow>
#include <QMimeData>
#include <QtTest>

using test::ProgramRun;

namespace {

using Names = std::vector<std::u16string>;

QString Text(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

// Shows the dialog's folder dir, waits until it lists count entries, and selects
// names in the given order (every entry when names is empty).
bool Select(QFileDialog* dialog, const QString& dir, int count, const QStringList& names)
{
    dialog->setDirectory(dir);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    // The views show the file-system model through a proxy.
    auto* proxy = list ? qobject_cast<QAbstractProxyModel*>(list->model()) : nullptr;
    auto* model = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
    // Reached also when the list or its proxy is missing, so a dialog built differently fails the
    // caller's QVERIFY and is not dereferenced.
    if (!model)
        return false;
    const QModelIndex root = model->index(dir);
    // The model reads the folder in the background. Selecting earlier could miss files, and
    // selectAll would take only the part already listed.
    if (!QTest::qWaitFor([&] { return model->rowCount(root) == count; }, 20000))
        return false;
    QItemSelectionModel* selection = list->selectionModel();
    selection->clearSelection();
    if (names.isEmpty())
        list->selectAll();
    // Names are added one at a time because the order of selection is what the tests follow into
    // the field and the opened windows. The indexes come from the file-system model and must be
    // mapped, as the selection belongs to the proxy.
    for (const QString& name : names)
        selection->select(proxy->mapFromSource(model->index(dir + QLatin1Char('/') + name)),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

// As the Open button does, with the dialog's own checks.
void Accept(QFileDialog* dialog)
{
    static_cast<QDialog*>(dialog)->accept();
}

// Creates the file and returns its path, which the drop test turns straight into a URL.
QString WriteNamed(const QString& dir, const QString& name)
{
    return test::WriteFlatImage(dir, name, QSize(3, 2), QColor(10, 200, 30));
}

// Keeps the order of the main window's children, which the tests compare with the order of
// opening.
QStringList Titles(const fw::MDIFrameWnd* main)
{
    QStringList titles;
    for (const auto& child : main->Children())
        titles.append(child->GetActiveDocument()->GetTitle());
    return titles;
}

// A name that brings the selection's S + F to total, with one file selected in dir.
QString NameForTotal(const QString& dir, int total, QChar fill)
{
    // S = name + 1, F = folder + 1.
    return QString(total - 2 - int(dir.size()) - 4, fill) + QStringLiteral(".png");
}

// The capture taken at a selection, or empty when there is none.
QString CapturedPath(const CFECFileDialog& d)
{
    if (!d.m_pszSpec)
        return QString();
    // The bar joins folder and spec, so one comparison covers both halves of the capture.
    return QString::fromUtf16(d.m_pszFolder.get()) + QLatin1Char('|') + QString::fromUtf16(d.m_pszSpec.get());
}

// With the handler emptied no capture is taken at a selection, which leaves the dialog with
// nothing but its fixed result buffer.
struct NoCaptureDialog : CFECFileDialog {
    using CFECFileDialog::CFECFileDialog;
    void OnFileNameChange() override {}
};

} // namespace

class OpenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitSelectionSpec_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("bare name") << "a.jpg" << QStringList{"a.jpg"};
        QTest::newRow("bare name with spaces") << "my photo.png" << QStringList{"my photo.png"};
        QTest::newRow("two quoted") << "\"a.jpg\" \"my photo.png\"" << QStringList{"a.jpg", "my photo.png"};
        QTest::newRow("three quoted, in field order")
            << "\"c.png\" \"a.png\" \"b.gif\"" << QStringList{"c.png", "a.png", "b.gif"};
        // Only the quotes mark where a name ends, so blanks inside them belong to the name.
        QTest::newRow("spaces at the ends of names kept")
            << "\" lead.png\" \"trail .png\"" << QStringList{" lead.png", "trail .png"};
        QTest::newRow("one quoted name") << "\"a.png\"" << QStringList{"a.png"};
        // A slash cannot occur in a file name, so the field uses it for a double quote, which
        // would otherwise end the name early; splitting turns it back.
        QTest::newRow("double quote inside quoted names")
            << "\"say /hi/.png\" \"b.png\"" << QStringList{"say \"hi\".png", "b.png"};
        // The same exchange applies to a name that is not quoted.
        QTest::newRow("bare name that starts with a double quote") << "/x.png" << QStringList{"\"x.png"};
        QTest::newRow("empty text") << "" << QStringList{};
        QTest::newRow("empty quotes give no name") << "\"\"" << QStringList{};
        // A quote without a partner is treated like an empty pair: it adds no entry, not even an
        // empty one.
        QTest::newRow("a lone quote gives no name") << "\"" << QStringList{};
    }

    void splitSelectionSpec()
    {
        QFETCH(QString, spec);
        QFETCH(QStringList, names);
        QStringList got;
        for (const std::u16string& name : SplitSelectionSpec(spec.toStdU16String()))
            got.append(Text(name));
        QCOMPARE(got, names);
    }

    // A name with a double quote travels through the real dialog's field and
    // comes back as itself, never as pieces.
    void doubleQuoteInNameSurvivesTheField()
    {
        QTemporaryDir dir;
        const QStringList names{QStringLiteral("say \"hi\".png"), QStringLiteral("plain.png")};
        for (const QString& n : names)
            WriteNamed(dir.path(), n);
        CFECFileDialog dialog(true, QString(), QString(), fw::OFN_ALLOWMULTISELECT | fw::OFN_FILEMUSTEXIST);
        dialog.m_ofn.nMaxFile = 10;  // so that every selection is captured
        QString spec;
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd && Select(fd, dir.path(), 2, names));
            // Copied while the dialog is still open, before accepting it goes on to the result.
            spec = QString::fromUtf16(dialog.m_pszSpec.get());
            Accept(fd);
        });
        QCOMPARE(dialog.DoModal(), int(fw::IDOK));
        QCOMPARE(spec, QStringLiteral("\"say /hi/.png\" \"plain.png\""));
        QStringList paths;
        // GetNextPathName moves p to the following entry and sets it to 0 after the last, which
        // ends the loop.
        for (fw::Position p = dialog.GetStartPosition(); p;)
            paths.append(dialog.GetNextPathName(p));
        QCOMPARE(paths, (QStringList{dir.path() + "/say \"hi\".png", dir.path() + "/plain.png"}));
    }

    // S + F against the 260-character result: 260 takes no capture, 261 takes
    // one, and falling back to 260 drops it again.
    void captureStates()
    {
        QTemporaryDir dir;
        // For a folder path of 20 characters the fill is 260 - 2 - 20 - 4 = 234 characters and the
        // name 238 with its extension; S = 239 and F = 21 then add up to 260.
        const QString at260 = NameForTotal(dir.path(), 260, QLatin1Char('a'));
        const QString at261 = NameForTotal(dir.path(), 261, QLatin1Char('b'));
        WriteNamed(dir.path(), at260);
        WriteNamed(dir.path(), at261);
        CFECFileDialog dialog(true, QString(), QString(), fw::OFN_ALLOWMULTISELECT | fw::OFN_FILEMUSTEXIST);
        QStringList seen;
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            // Both files lie in the folder, so the count to wait for is 2 although one is
            // selected.
            QVERIFY(Select(fd, dir.path(), 2, {at260}));
            seen.append(CapturedPath(dialog));
            QVERIFY(Select(fd, dir.path(), 2, {at261}));
            seen.append(CapturedPath(dialog));
            // Taking a capture only stores the text. It is split when GetStartPosition is called,
            // which the check after DoModal confirms.
            QVERIFY(!dialog.m_bSpecSplit);
            // Going back to the shorter name must drop the stored capture, or its text would be
            // taken for the new selection.
            QVERIFY(Select(fd, dir.path(), 2, {at260}));
            seen.append(CapturedPath(dialog));
            // Selected once more so that a capture exists at the moment the dialog is accepted.
            QVERIFY(Select(fd, dir.path(), 2, {at261}));
            Accept(fd);
        });
        // The dialog's own result needs 261 characters: the buffer error, turned into OK by the capture.
        QCOMPARE(dialog.DoModal(), int(fw::IDOK));
        QCOMPARE(seen, (QStringList{QString(), dir.path() + QLatin1Char('|') + at261, QString()}));
        fw::Position p = dialog.GetStartPosition();
        QVERIFY(dialog.m_bSpecSplit);
        QCOMPARE(dialog.GetNextPathName(p), dir.path() + QLatin1Char('/') + at261);
        // The one name has been handed out, so the position is already at its end.
        QCOMPARE(p, fw::Position(0));
        QCOMPARE(dialog.GetStartPosition(), fw::Position(1));  // the same list again

        // A fresh run starts without the old capture; Cancel stays Cancel.
        bool clearedAtStart = false;
        // Runs once the second dialog is up, and so sees what DoModal has left of the first run's
        // capture.
        test::WhenModal([&](QWidget* w) {
            clearedAtStart = !dialog.m_pszSpec && !dialog.m_pszFolder;
            qobject_cast<QDialog*>(w)->reject();
        });
        QCOMPARE(dialog.DoModal(), int(fw::IDCANCEL));
        QVERIFY(clearedAtStart);
        // A cancel by the user leaves no error code; that is how it differs from a result that did
        // not fit.
        QCOMPARE(fw::CommDlgExtendedError(), 0u);
    }

    void bufferErrorWithoutCaptureIsCancel()
    {
        QTemporaryDir dir;
        // One character over the 260 that fit, so the dialog reports a buffer error, and here
        // there is no capture to make up for it.
        const QString name = NameForTotal(dir.path(), 261, QLatin1Char('c'));
        WriteNamed(dir.path(), name);
        NoCaptureDialog dialog(true, QString(), QString(), fw::OFN_ALLOWMULTISELECT | fw::OFN_FILEMUSTEXIST);
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd && Select(fd, dir.path(), 1, {name}));
            Accept(fd);
        });
        QCOMPARE(dialog.DoModal(), int(fw::IDCANCEL));
        // IDCANCEL alone looks like the user's choice; the extended error tells the caller that
        // the buffer was too small.
        QCOMPARE(fw::CommDlgExtendedError(), unsigned(fw::FNERR_BUFFERTOOSMALL));
        QCOMPARE(dialog.GetStartPosition(), fw::Position(0));
    }

    // Through the program: an open file is activated, a failing one reported,
    // the rest open in the order selected.
    void openSeveralThroughTheCommand()
    {
        // Declared before the run so that the settings and the images outlive the program.
        test::TempConfig config;
        const QString dir = config.Path() + QStringLiteral("/images");
        QDir().mkpath(dir);
        for (const char* n : {"d first.png", "b open.png", "c gone.png", "a last.png"})
            WriteNamed(dir, QString::fromLatin1(n));
        // Opened before the dialog appears, so that selecting it again meets a document that is
        // already there.
        ProgramRun run({dir + QStringLiteral("/b open.png")});
        QVERIFY(run.started);
        // Filled in by the callback but read after the command has returned, so it has to live
        // outside the lambda.
        std::shared_ptr<test::MessageBoxAnswer> answer;
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            // The program's own entries, then the other formats read, then every file.
            QCOMPARE(fd->nameFilters().size(), 7);
            QVERIFY(fd->nameFilters()[5].startsWith(QStringLiteral("Other image files (*.tif, *.tiff, ")));
            QCOMPARE(fd->nameFilters()[6], QStringLiteral("All files (*.*) (*.*)"));
            QCOMPARE(fd->selectedNameFilter(), QStringLiteral("All image files (*.bmp, *.gif, *.jpg, *.jpeg, *.png)"));
            auto* readOnly = fd->findChild<QCheckBox*>();
            QVERIFY(readOnly && readOnly->isVisible());
            QVERIFY(Select(fd, dir, 4, {"d first.png", "b open.png", "c gone.png", "a last.png"}));
            // Gone between the choice and the opening.
            QObject::connect(fd, &QDialog::accepted, [dir] { QFile::remove(dir + QStringLiteral("/c gone.png")); });
            Accept(fd);
            // Set up only now because the box about the missing file comes after the dialog has
            // been accepted, when the command opens the files one by one.
            answer = test::AnswerMessageBox(QMessageBox::Ok);
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_OPEN));
        QVERIFY(test::WaitForDecodes());
        QVERIFY(answer && answer->seen);
        QCOMPARE(answer->text, QString(dir + QStringLiteral("/c gone.png was not found.")));
        // b open.png keeps its first place from the start and is not opened twice, c gone.png is
        // missing, and the other two follow in the order they were selected.
        QCOMPARE(Titles(run.Main()), (QStringList{"b open.png", "d first.png", "a last.png"}));
        QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("a last.png"));
    }

    void manyFilesAllOpen()
    {
        test::TempConfig config;
        const QString dir = config.Path() + QStringLiteral("/many");
        QDir().mkpath(dir);
        QStringList names;
        // Numbers are padded to three digits, as in "image 007.png".
        for (int i = 0; i < 199; ++i)
            names.append(QStringLiteral("image %1.png").arg(i, 3, 10, QLatin1Char('0')));
        // Brings the count to 200 and puts a double quote into a long selection. The other 199
        // names alone take 199 * 13 = 2587 characters, far beyond 260, so this works only through
        // the capture.
        names.append(QStringLiteral("quote\"d.png"));
        for (const QString& n : names)
            WriteNamed(dir, n);
        ProgramRun run({});
        QVERIFY(run.started);
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            // The empty list of names makes Select choose everything in the folder.
            QVERIFY(fd && Select(fd, dir, 200, {}));
            Accept(fd);
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_OPEN));
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(run.Main()->ChildCount(), 200);
        QStringList titles = Titles(run.Main());
        // Select all promises no order that the test could rely on, so both lists are sorted
        // before they are compared.
        titles.sort();
        names.sort();
        QCOMPARE(titles, names);
        // A window with the right title could still hold no picture, so each document's image is
        // checked as well.
        for (const auto& child : run.Main()->Children())
            QVERIFY(!static_cast<TandrelDoc*>(child->GetActiveDocument())->image.IsNull());
    }

    // A drag from a file manager: its local files open in the drag's order, anything else is
    // left out, and a drag without one is refused before it is dropped.
    void droppedFilesOpen_data()
    {
        QTest::addColumn<QStringList>("items");  // a file name, or a URL with its scheme
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("opened");
        // The link stands between the files, so leaving it out must not disturb the order of those
        // around it.
        QTest::newRow("three files and a link")
            << QStringList{"c.png", "https://example.invalid/x.png", "a.png", "b.png"} << true
            << QStringList{"c.png", "a.png", "b.png"};
        QTest::newRow("a link only") << QStringList{"https://example.invalid/x.png"} << false << QStringList();
        QTest::newRow("text only") << QStringList() << false << QStringList();
    }

    void droppedFilesOpen()
    {
        QFETCH(QStringList, items);
        QFETCH(bool, accepted);
        QFETCH(QStringList, opened);
        test::TempConfig config;
        QList<QUrl> urls;
        // A colon marks the item as a URL; the file names used here have none, and each such file
        // is created as its URL is made.
        for (const QString& item : items)
            urls.append(item.contains(QLatin1Char(':')) ? QUrl(item)
                                                        : QUrl::fromLocalFile(WriteNamed(config.Path(), item)));
        ProgramRun run({});
        QVERIFY(run.started);
        QWidget* window = run.Main()->MainWindow();
        QMimeData data;
        // Text is present in every row, so the row without URLs still carries data, but none that
        // can be opened.
        data.setText(QStringLiteral("dragged"));
        if (!urls.isEmpty())
            data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drop is sent even if the enter event was refused, which a real drag would not do, so
        // that the drop handler has to refuse it by itself.
        QCoreApplication::sendEvent(window, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        QCoreApplication::processEvents();
        QCOMPARE(Titles(run.Main()), opened);
    }

    void cancelOpensNothing()
    {
        test::TempConfig config;
        const QString dir = config.Path() + QStringLiteral("/one");
        QDir().mkpath(dir);
        WriteNamed(dir, QStringLiteral("a.png"));
        ProgramRun run({});
        QVERIFY(run.started);
        bool otherModal = false;
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd && Select(fd, dir, 1, {"a.png"}));
            // A file is selected at this point, so the test shows that cancelling discards a
            // selection that could have been opened.
            fd->reject();
            // Watches for another modal window after the cancel, such as an error box; none may
            // follow.
            test::WhenModal([&](QWidget*) { otherModal = true; }, 50, 0);
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_OPEN));
        QVERIFY(test::WaitForDecodes());
        // Gives such a late window time to appear before the flag is checked.
        QTest::qWait(50);
        QCOMPARE(run.Main()->ChildCount(), 0);
        QVERIFY(!otherModal);
    }
};

QTEST_MAIN(OpenTest)
#include "open_test.moc"
