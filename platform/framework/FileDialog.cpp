#include "platform/framework/FileDialog.h"

#include "platform/framework/Ids.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace fw {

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

FileDialog::FileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName, unsigned flags,
                       const QString& filter, QWidget* parent)
    : open_(openFileDialog), defaultExt_(defaultExt), fileName_(fileName), filter_(filter), parent_(parent)
{
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK;
}

FileDialog::~FileDialog() = default;

QString FileDialog::GetFileNameText() const
{
    if (!dialog_)
        return QString();
    if (auto* edit = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    return QString();
}

QString FileDialog::GetFolderPath() const
{
    return dialog_ ? QDir::toNativeSeparators(dialog_->directory().absolutePath()) : QString();
}

int FileDialog::DoModal()
{
    extendedError_ = 0;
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
    if (!title_.isEmpty())
        dialog.setWindowTitle(title_);
    if (!defaultExt_.isEmpty())
        dialog.setDefaultSuffix(defaultExt_);
    const QStringList filters = QtNameFilters(filter_);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!fileName_.isEmpty()) {
        const QFileInfo info(fileName_);
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    dialog_ = &dialog;
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [this] { OnFileNameChange(); });
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::connect(edit, &QLineEdit::textChanged, &dialog, [this] { OnFileNameChange(); });
    const int accepted = dialog.exec();
    dialog_ = nullptr;
    if (accepted != QDialog::Accepted)
        return IDCANCEL;

    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return IDCANCEL;
    folder_ = QFileInfo(files.first()).absolutePath();
    std::size_t needed = 0;
    if (files.size() == 1) {
        needed = std::size_t(QFileInfo(files.first()).absoluteFilePath().size()) + 1;
    } else {
        needed = std::size_t(folder_.size()) + 2;
        for (const QString& f : files)
            needed += std::size_t(QFileInfo(f).fileName().size()) + 1;
    }
    if (needed > m_ofn.nMaxFile) {
        extendedError_ = FNERR_BUFFERTOOSMALL;
        folder_.clear();
        return IDCANCEL;
    }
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
    dialog.SetTitle(QStringLiteral("Save As"));
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = dialog.GetPathName();
    return !chosen.isEmpty();
}

} // namespace fw
