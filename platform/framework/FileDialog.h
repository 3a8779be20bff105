#pragma once

#include "platform/framework/MessageMap.h"
#include "platform/framework/compat/FileNameBuffer.h"

#include <QString>
#include <QStringList>

#include <cstddef>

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

// Parameters of the dialog that callers may read or adjust before DoModal.
struct OpenFileName {
    unsigned Flags = 0;
    unsigned nMaxFile = kDefaultFileNameBuffer;  // characters of the result, terminators included
    unsigned nFilterIndex = 1;                   // the filter entry shown first, counted from 1;
                                                 // after DoModal, the one last selected
};

// A cursor into the dialog's list of names; 0 means none follows.
using Position = std::size_t;

// The common open and save dialog (Qt's own, not the desktop's, so the
// program sees the file-name field, the folder and every selection change).
// filter: "label|patterns|label|patterns||" with patterns separated by ";".
class FileDialog : public CmdTarget {
public:
    FileDialog(bool openFileDialog, const QString& defaultExt = QString(), const QString& fileName = QString(),
               unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString& filter = QString(),
               QWidget* parent = nullptr);
    ~FileDialog() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    // IDOK or IDCANCEL. A result that needs more than nMaxFile characters ends
    // as IDCANCEL, and CommDlgExtendedError then says FNERR_BUFFERTOOSMALL.
    virtual int DoModal();

    QString GetPathName() const;
    // The selected paths in the order of the result: the folder joined to each name.
    Position GetStartPosition() const;
    QString GetNextPathName(Position& position) const;

    // While the dialog runs. Each copies at most size - 1 characters and a
    // terminator into buffer and returns the whole text's size in characters,
    // terminator included; a buffer of one character asks for the size.
    // The file-name field holds the selection: one bare name, or each name in
    // double quotes with one space between. No file name here can hold '/', so
    // a double quote inside a name is written as '/': quoting then cannot split it.
    int GetSpec(char16_t* buffer, int size) const;
    int GetFolderPath(char16_t* buffer, int size) const;

    void SetTitle(const QString& title) { title_ = title; }

    OpenFileName m_ofn;

    // What joins the folder and a name into a path.
    static constexpr char16_t kSeparator = u'/';
    // How a double quote inside a name travels in the file-name field.
    static constexpr char16_t kQuoteInName = u'/';

protected:
    // Each change of the selection while the dialog is up, after the
    // file-name field shows it.
    virtual void OnFileNameChange() {}

private:
    QString SpecText() const;

    bool open_;
    QString defaultExt_;
    QString fileName_;
    QString filter_;
    QString title_;
    QWidget* parent_;
    QFileDialog* dialog_ = nullptr;
    QString folder_;
    QStringList names_;
};

// Qt name filters for a "label|patterns|...||" filter text; each label is
// shown as written.
QStringList QtNameFilters(const QString& filter);

// The dialog lists names as Qt decodes them, a U+FFFD for bytes that are not
// UTF-8, so such a name names no file. This gives the path of the entry it
// stands for, folder by folder: a name that exists as written stays; otherwise
// the folder's entry whose decoding it is (the first in byte order when
// several are); otherwise it stays as written, for a file yet to be made.
QString ResolveShownPath(const QString& path);

// The framework's own prompt for a file name to save to: title "Save As", the
// filter "All Files (*.*)" selected, then one entry per format the codecs write.
// False when cancelled.
bool PromptForSaveName(const QString& initial, QString& chosen);

} // namespace fw
