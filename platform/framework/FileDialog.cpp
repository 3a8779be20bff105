#include "platform/framework/FileDialog.h"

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

} // namespace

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
    QFileDialog dialog(owner);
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
        const QFileInfo info(fileName_);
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
    int accepted = dialog.exec();
    // A name in a folder that does not exist is refused, and the dialog asked again.
    while (accepted == QDialog::Accepted && (m_ofn.Flags & OFN_PATHMUSTEXIST) && !dialog.selectedFiles().isEmpty()
           && !QFileInfo(dialog.selectedFiles().first()).absoluteDir().exists()) {
        MessageBox(QStringLiteral("The folder %1 does not exist.")
                       .arg(QFileInfo(dialog.selectedFiles().first()).absolutePath()),
                   MB_OK | MB_ICONEXCLAMATION);
        accepted = dialog.exec();
    }
    dialog_ = nullptr;
    if (accepted != QDialog::Accepted)
        return IDCANCEL;

    const QStringList files = dialog.selectedFiles();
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
