#include "platform/framework/FileDialog.h"

#include "platform/codecs/FilePath.h"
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
#include <QItemSelectionModel>
#include <QListView>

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

// Qt refuses to open a chosen name that names no file, as a name shown with a
// U+FFFD does; taken here when each such name stands for a file that is there.
class ResolvingFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override
    {
        const QStringList files = selectedFiles();
        bool resolved = false;
        bool allThere = !files.isEmpty() && acceptMode() == AcceptOpen;
        for (const QString& file : files) {
            if (!allThere || Exists(file))
                continue;
            const QString real = ResolveShownPath(file);
            struct stat st {};
            allThere = real != file && ::stat(codecs::EncodePath(real).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
            resolved = resolved || allThere;
        }
        if (allThere && resolved)
            QDialog::accept();
        else
            QFileDialog::accept();
    }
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
    const QListView* list = dialog_ ? dialog_->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
    const auto* model = list ? qobject_cast<const QFileSystemModel*>(list->model()) : nullptr;
    if (!model || !list->selectionModel())
        return QString();
    // The selection in its own order, as the dialog writes it into the field.
    QStringList names;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
        if (model->isDir(index))
            continue;
        QString name = model->fileName(index);
        name.replace(QLatin1Char('"'), QChar(kQuoteInName));
        names.append(name);
    }
    if (names.size() > 1)
        for (QString& name : names)
            name = QLatin1Char('"') + name + QLatin1Char('"');
    return names.join(QLatin1Char(' '));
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
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog,
                         [this] { OnFileNameChange(); });
    // A name in a folder that does not exist is refused, and the dialog asked again.
    const auto folderMissing = [&dialog, this] {
        if (!(m_ofn.Flags & OFN_PATHMUSTEXIST) || dialog.selectedFiles().isEmpty())
            return false;
        const QString folder = QFileInfo(dialog.selectedFiles().first()).absolutePath();
        struct stat st {};
        if (::stat(codecs::EncodePath(ResolveShownPath(folder)).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return false;
        MessageBox(QStringLiteral("The folder %1 does not exist.").arg(folder), MB_OK | MB_ICONEXCLAMATION);
        return true;
    };
    // Qt asks before replacing a file only under the name it shows, which names
    // no file when its bytes are not UTF-8.
    const auto replaceRefused = [&dialog, this] {
        if (open_ || !(m_ofn.Flags & OFN_OVERWRITEPROMPT) || dialog.selectedFiles().isEmpty())
            return false;
        const QString shown = dialog.selectedFiles().first();
        const QString real = ResolveShownPath(shown);
        if (real == shown || !Exists(real))
            return false;
        return MessageBox(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(shown).fileName()),
                          MB_YESNO | MB_ICONEXCLAMATION) != IDYES;
    };
    int accepted = dialog.exec();
    while (accepted == QDialog::Accepted && (folderMissing() || replaceRefused()))
        accepted = dialog.exec();
    dialog_ = nullptr;
    if (accepted != QDialog::Accepted)
        return IDCANCEL;

    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return IDCANCEL;
    if (!FitsFileNameBuffer(files, m_ofn.nMaxFile))
        return IDCANCEL;
    folder_ = QFileInfo(ResolveShownPath(files.first())).absolutePath();
    for (const QString& f : files)
        names_.append(QFileInfo(ResolveShownPath(f)).fileName());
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
    FileDialog dialog(false, QString(), initial, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                      QStringLiteral("All Files (*.*)|*|"));
    dialog.m_ofn.nMaxFile = kMaxSavePath;
    dialog.SetTitle(QStringLiteral("Save As"));
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = dialog.GetPathName();
    return !chosen.isEmpty();
}

} // namespace fw
