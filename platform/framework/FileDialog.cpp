#include "platform/framework/FileDialog.h"

#include "platform/codecs/FilePath.h"
#include "platform/codecs/Formats.h"
#include "platform/framework/ByteNamesProxy.h"
#include "platform/framework/FileFilter.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace fw {

namespace {

int CopyOut(const QString& text, char16_t* buffer, int size)
{
    if (buffer && size > 0) {
        const int n = std::min(int(text.size()), size - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, buffer);
        buffer[n] = u'\0';
    }
    return int(text.size()) + 1;
}

// The entry of folder (held as ResolveShownPath holds it) that Qt shows as name, or name itself.
QString ResolveShownName(const QString& folder, const QString& name)
{
    const QString literal = folder + QLatin1Char('/') + name;
    struct stat st {};
    if (::lstat(codecs::EncodePath(literal).constData(), &st) == 0)
        return name;
    DIR* dir = ::opendir(codecs::EncodePath(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
    if (!dir)
        return name;
    QByteArray best;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        if (QString::fromUtf8(bytes) == name && (best.isEmpty() || bytes < best))
            best = bytes;
    }
    ::closedir(dir);
    return best.isEmpty() ? name : codecs::DecodePath(best);
}

bool Exists(const QString& path)
{
    struct stat st {};
    return ::stat(codecs::EncodePath(path).constData(), &st) == 0;
}

bool IsFile(const QString& path)
{
    struct stat st {};
    return ::stat(codecs::EncodePath(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The non-native dialog with the files Qt's model leaves out listed too, and names that
// Qt shows with a U+FFFD taken for the files they stand for.
class ResolvingFileDialog final : public QFileDialog {
public:
    explicit ResolvingFileDialog(QWidget* parent) : QFileDialog(parent) {}

    // After the options that make the dialog Qt's own.
    void ListEveryName()
    {
        names_ = new ByteNamesProxy(this);
        setProxyModel(names_);
        list_ = findChild<QListView*>(QStringLiteral("listView"));
        edit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_),
                                        static_cast<QAbstractItemView*>(findChild<QTreeView*>(QStringLiteral("treeView")))}) {
            if (!view)
                continue;
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
        }
        if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            if ((button_ = box->button(acceptMode() == AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save)))
                button_->installEventFilter(this);
        if (edit_)
            connect(edit_, &QLineEdit::textChanged, this, [this] {
                SelectTyped();
                EnableForOurChoice();
            });
        // Qt's model sorts after it has listed a folder, and the proxy then loses the
        // places of its own entries, so the selection of one is kept here and made again.
        connect(names_, &QAbstractItemModel::layoutChanged, this, [this] { QTimer::singleShot(0, this, [this] { Reselect(); }); });
    }

    // Each change of the selection.
    void RememberSelection()
    {
        const QModelIndexList files = SelectedFiles();
        if (files.isEmpty())
            return;
        picked_.clear();
        for (const QModelIndex& index : files)
            picked_.append(names_->ExactPath(index));
        pickedText_ = FieldText(files, false, *names_);
        pickedExact_ = FieldText(files, true, *names_);
    }

    // The field text that names the selection exactly while the field shows it.
    QString ExactFieldText() const
    {
        const QModelIndexList files = SelectedFiles();
        if (!files.isEmpty())
            return FieldText(files, true, *names_);
        return FieldShowsPick() ? pickedExact_ : QString();
    }

    // Qt enables the button only for names its model knows; after it has decided.
    void EnableForOurChoice()
    {
        if (!button_ || enablePending_)
            return;
        enablePending_ = true;
        QTimer::singleShot(0, button_, [this] {
            enablePending_ = false;
            if (!button_->isEnabled() && ChoiceOnlyWeCanOpen())
                button_->setEnabled(true);
        });
    }

    const ByteNamesProxy* Names() const { return names_; }

    // The selected files as their names are in the field, added entries included.
    QModelIndexList SelectedFiles() const
    {
        QModelIndexList files;
        if (!list_ || !list_->selectionModel())
            return files;
        for (const QModelIndex& index : list_->selectionModel()->selectedRows())
            if (names_->IsAdded(index) || !IsDirectory(index))
                files.append(index);
        return files;
    }

    // The field text for these entries: one bare name, or each in double quotes.
    static QString FieldText(const QModelIndexList& files, bool exact, const ByteNamesProxy& names)
    {
        QStringList texts;
        for (const QModelIndex& index : files) {
            QString name = exact ? QFileInfo(names.ExactPath(index)).fileName() : index.data().toString();
            name.replace(QLatin1Char('"'), QChar(FileDialog::kQuoteInName));
            texts.append(name);
        }
        if (texts.size() > 1)
            for (QString& text : texts)
                text = QLatin1Char('"') + text + QLatin1Char('"');
        return texts.join(QLatin1Char(' '));
    }

    // The paths chosen, exact: those last selected while the field shows them, else typed.
    QStringList Chosen() const
    {
        if (FieldShowsPick())
            return picked_;
        QStringList chosen;
        for (const QString& file : selectedFiles())
            chosen.append(ResolveShownPath(file));
        return chosen;
    }

    // Whether the choice holds a file Qt cannot name and every file chosen is there.
    bool ChoiceOnlyWeCanOpen() const
    {
        if (acceptMode() != AcceptOpen)
            return false;
        const QStringList chosen = Chosen();
        const bool ours = std::any_of(chosen.begin(), chosen.end(), [](const QString& p) { return codecs::HasEscapedBytes(p); });
        return ours && std::all_of(chosen.begin(), chosen.end(), IsFile);
    }

    void accept() override
    {
        if (ChoiceOnlyWeCanOpen())
            QDialog::accept();
        else
            QFileDialog::accept();
    }

    // The choice as it stood when the dialog was accepted; closing it drops the added entries.
    const QStringList& ChosenAtAccept() const { return chosenAtAccept_; }

    void done(int result) override
    {
        chosenAtAccept_ = result == Accepted ? Chosen() : QStringList();
        QFileDialog::done(result);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::EnabledChange:
            // Qt disables the button for a name its model does not know.
            if (watched == button_ && !button_->isEnabled())
                EnableForOurChoice();
            break;
        case QEvent::MouseButtonDblClick:
            // Qt would take an entry it has no index for as the way up to the top.
            if (auto* view = qobject_cast<QAbstractItemView*>(watched->parent()))
                if (names_->IsAdded(view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()))) {
                    accept();
                    return true;
                }
            break;
        case QEvent::KeyPress:
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if ((key == Qt::Key_Return || key == Qt::Key_Enter) && names_->IsAdded(view->currentIndex())) {
                    accept();
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // While the user types, the list selects the files named. Qt does it too, but with a
    // proxy it compares the model's indexes with the proxy's and toggles the wrong rows.
    void SelectTyped()
    {
        if (!edit_ || !edit_->hasFocus() || !list_ || !list_->selectionModel())
            return;
        const QString text = edit_->text();
        QStringList typed;
        if (text.contains(QLatin1Char('"'))) {
            const QStringList parts = text.split(QLatin1Char('"'));
            for (qsizetype i = 1; i < parts.size(); i += 2)
                typed.append(parts[i]);
        } else if (!text.isEmpty()) {
            typed.append(text);
        }
        const auto* files = qobject_cast<const QFileSystemModel*>(names_->sourceModel());
        const QModelIndex folder = list_->rootIndex();
        QItemSelection selection;
        for (const QString& name : typed) {
            const QString path = QFileInfo(name).isAbsolute() ? name : directory().absoluteFilePath(name);
            QModelIndex index = files ? names_->mapFromSource(files->index(path)) : QModelIndex();
            for (int row = 0; !index.isValid() && row < names_->rowCount(folder); ++row) {
                const QModelIndex added = names_->index(row, 0, folder);
                if (names_->IsAdded(added) && added.data().toString() == name)
                    index = added;
            }
            if (index.isValid() && !selection.contains(index))
                selection.select(index, index);
        }
        list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    bool FieldShowsPick() const { return !picked_.isEmpty() && edit_ && edit_->text() == pickedText_; }

    void Reselect()
    {
        if (!FieldShowsPick() || !list_ || !list_->selectionModel())
            return;
        const QModelIndex folder = list_->rootIndex();
        for (int row = 0; row < names_->rowCount(folder); ++row) {
            const QModelIndex index = names_->index(row, 0, folder);
            if (names_->IsAdded(index) && picked_.contains(names_->ExactPath(index)))
                list_->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    bool IsDirectory(const QModelIndex& index) const
    {
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        return QFileInfo(path).isDir();
    }

    ByteNamesProxy* names_ = nullptr;
    QListView* list_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* button_ = nullptr;
    bool enablePending_ = false;
    QStringList chosenAtAccept_;
    QStringList picked_;
    QString pickedText_;
    QString pickedExact_;
};

} // namespace

QString ResolveShownPath(const QString& path)
{
    if (!path.contains(QChar::ReplacementCharacter) || !path.startsWith(QLatin1Char('/')))
        return path;
    QString resolved;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        resolved += QLatin1Char('/');
        resolved += part.contains(QChar::ReplacementCharacter) ? ResolveShownName(resolved.chopped(1), part) : part;
    }
    return resolved;
}

QStringList QtNameFilters(const QString& filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses and, with
        // HideNameFilterDetails, shows only what comes before them.
        result.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return result;
}

const MessageMap* FileDialog::Map()
{
    static const MessageMap map{CmdTarget::Map(), {}};
    return &map;
}

FileDialog::FileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName, unsigned flags,
                       const QString& filter, QWidget* parent)
    : open_(openFileDialog), defaultExt_(defaultExt), fileName_(fileName), filter_(filter), parent_(parent)
{
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK;
}

FileDialog::~FileDialog() = default;

QString FileDialog::SpecText() const
{
    const auto* dialog = static_cast<const ResolvingFileDialog*>(dialog_);
    // The selection in its own order, as the dialog writes it into the field; a name
    // that is not UTF-8 by its bytes, so that it names its file.
    return dialog ? dialog->ExactFieldText() : QString();
}

int FileDialog::GetSpec(char16_t* buffer, int size) const
{
    return CopyOut(SpecText(), buffer, size);
}

int FileDialog::GetFolderPath(char16_t* buffer, int size) const
{
    return CopyOut(dialog_ ? dialog_->directory().absolutePath() : QString(), buffer, size);
}

int FileDialog::DoModal()
{
    ClearFileDialogError();
    names_.clear();
    folder_.clear();
    QWidget* owner = parent_ ? parent_ : QApplication::activeWindow();
    ResolvingFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.ListEveryName();
    if (open_)
        dialog.setFileMode((m_ofn.Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_ofn.Flags & OFN_OVERWRITEPROMPT));
    dialog.setSizeGripEnabled(m_ofn.Flags & OFN_ENABLESIZING);
    if (!title_.isEmpty())
        dialog.setWindowTitle(title_);
    if (!defaultExt_.isEmpty())
        dialog.setDefaultSuffix(defaultExt_);
    const QStringList filters = QtNameFilters(filter_);
    // With a default extension, a bare name takes the selected entry's own
    // extension, and the default only where the entry names none.
    const auto useFilter = [this, &dialog](int index) {
        if (index >= 0)
            m_ofn.nFilterIndex = unsigned(index + 1);
        if (defaultExt_.isEmpty())
            return;
        const QString extension = FilterFirstExtension(filter_, index);
        dialog.setDefaultSuffix(extension.isEmpty() ? defaultExt_ : extension);
    };
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = int(std::clamp<unsigned>(m_ofn.nFilterIndex, 1, unsigned(filters.size()))) - 1;
        dialog.selectNameFilter(filters[index]);
        useFilter(index);
        // The list of types lists the entries in order; Qt signals only the user's own picks.
        if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            QObject::connect(types, &QComboBox::currentIndexChanged, &dialog, useFilter);
    }
    if (!fileName_.isEmpty()) {
        // Shown as Qt shows names; an accepted name is resolved back to the file.
        const QFileInfo info(codecs::DisplayName(fileName_));
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (open_ && !(m_ofn.Flags & OFN_HIDEREADONLY)) {
        // Shown for the dialog's familiar look; nothing reads it.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(new QCheckBox(QStringLiteral("Open as &read-only"), &dialog), grid->rowCount(), 0, 1, -1);
    }
    dialog_ = &dialog;
    // Connected after the dialog's own handler, which writes the selection into the field.
    if (auto* list = dialog.findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog, [this, &dialog] {
            // Qt writes only the names its model knows into the field.
            const QModelIndexList files = dialog.SelectedFiles();
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const bool added = std::any_of(files.begin(), files.end(),
                                           [&dialog](const QModelIndex& i) { return dialog.Names()->IsAdded(i); });
            if (edit && added && !edit->hasFocus())
                edit->setText(ResolvingFileDialog::FieldText(files, false, *dialog.Names()));
            dialog.RememberSelection();
            OnFileNameChange();
        });
    // A name in a folder that does not exist is refused, and the dialog asked again.
    const auto folderMissing = [&dialog, this] {
        const QStringList& chosen = dialog.ChosenAtAccept();
        if (!(m_ofn.Flags & OFN_PATHMUSTEXIST) || chosen.isEmpty())
            return false;
        const QString folder = QFileInfo(chosen.first()).absolutePath();
        struct stat st {};
        if (::stat(codecs::EncodePath(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return false;
        MessageBox(QStringLiteral("The folder %1 does not exist.").arg(codecs::DisplayName(folder)), MB_OK | MB_ICONEXCLAMATION);
        return true;
    };
    // Qt asks before replacing a file only under the name it shows, which names
    // no file when its bytes are not UTF-8.
    const auto replaceRefused = [&dialog, this] {
        const QStringList& chosen = dialog.ChosenAtAccept();
        if (open_ || !(m_ofn.Flags & OFN_OVERWRITEPROMPT) || chosen.isEmpty())
            return false;
        const QString real = chosen.first();
        if (!codecs::HasEscapedBytes(real) || !Exists(real))
            return false;
        return MessageBox(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(codecs::DisplayName(QFileInfo(real).fileName())),
                          MB_YESNO | MB_ICONEXCLAMATION) != IDYES;
    };
    int accepted = dialog.exec();
    while (accepted == QDialog::Accepted && (folderMissing() || replaceRefused()))
        accepted = dialog.exec();
    dialog_ = nullptr;
    if (accepted != QDialog::Accepted)
        return IDCANCEL;

    const QStringList files = dialog.ChosenAtAccept();
    if (files.isEmpty())
        return IDCANCEL;
    if (!FitsFileNameBuffer(files, m_ofn.nMaxFile))
        return IDCANCEL;
    folder_ = QFileInfo(files.first()).absolutePath();
    for (const QString& f : files)
        names_.append(QFileInfo(f).fileName());
    return IDOK;
}

QString FileDialog::GetPathName() const
{
    return names_.isEmpty() ? QString() : QDir(folder_).filePath(names_.first());
}

Position FileDialog::GetStartPosition() const
{
    return names_.isEmpty() ? 0 : 1;
}

QString FileDialog::GetNextPathName(Position& position) const
{
    if (position == 0 || position > std::size_t(names_.size()))
        return QString();
    const QString path = QDir(folder_).filePath(names_[int(position - 1)]);
    position = position < std::size_t(names_.size()) ? position + 1 : 0;
    return path;
}

bool PromptForSaveName(const QString& initial, QString& chosen)
{
    // Every file shown first; the entries of the formats we write only narrow the listing,
    // as the typed extension alone picks the encoder.
    FileDialog dialog(false, QString(), initial, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                      QStringLiteral("All Files (*.*)|*|") + QString::fromStdString(codecs::WritableEntries()));
    dialog.m_ofn.nMaxFile = kMaxSavePath;
    dialog.SetTitle(QStringLiteral("Save As"));
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = dialog.GetPathName();
    return !chosen.isEmpty();
}

} // namespace fw
