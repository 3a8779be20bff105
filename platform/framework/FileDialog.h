#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QWidget;

namespace fw {

enum FileDialogFlag : unsigned {
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_ENABLEHOOK = 0x00000020,
    OFN_ALLOWMULTISELECT = 0x00000200,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
    OFN_EXPLORER = 0x00080000,
    OFN_ENABLESIZING = 0x00800000,
};

enum FileDialogError : unsigned { FNERR_BUFFERTOOSMALL = 0x3003 };

// Parameters of the dialog that callers may read or adjust before DoModal.
struct OpenFileName {
    unsigned Flags = 0;
    unsigned nMaxFile = 260;  // characters of the result, terminators included
};

// A cursor into the dialog's list of names; 0 means none follows.
using Position = std::size_t;

// The common open and save dialog (Qt's own, not the desktop's, so the
// program sees the file-name field, the folder and every selection change).
// filter: "label|patterns|label|patterns||" with patterns separated by ";".
class FileDialog {
public:
    FileDialog(bool openFileDialog, const QString& defaultExt = QString(), const QString& fileName = QString(),
               unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString& filter = QString(),
               QWidget* parent = nullptr);
    virtual ~FileDialog();

    // IDOK or IDCANCEL. A result that needs more than nMaxFile characters
    // ends as IDCANCEL with FNERR_BUFFERTOOSMALL.
    virtual int DoModal();
    unsigned ExtendedError() const { return extendedError_; }

    QString GetPathName() const;
    Position GetStartPosition() const;
    QString GetNextPathName(Position& position) const;

    // While the dialog runs: the file-name field and the current folder.
    QString GetFileNameText() const;
    QString GetFolderPath() const;

    void SetTitle(const QString& title) { title_ = title; }

    OpenFileName m_ofn;

protected:
    // Each change of the selection while the dialog is up.
    virtual void OnFileNameChange() {}
    QFileDialog* Dialog() const { return dialog_; }

private:
    bool open_;
    QString defaultExt_;
    QString fileName_;
    QString filter_;
    QString title_;
    QWidget* parent_;
    QFileDialog* dialog_ = nullptr;
    QString folder_;
    QStringList names_;
    unsigned extendedError_ = 0;
};

// Qt name filters for a "label|patterns|...||" filter text; each label is
// shown as written.
QStringList QtNameFilters(const QString& filter);

// The framework's own prompt for a file name to save to: title "Save As",
// the single filter "All Files (*.*)". False when cancelled.
bool PromptForSaveName(const QString& initial, QString& chosen);

} // namespace fw
