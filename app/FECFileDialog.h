#pragma once

#include "platform/framework/FileDialog.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The open dialog without the limit of its result buffer: when a selection
// might not fit, it keeps the file-name field and the folder, and builds the
// paths from them if the dialog then ends with the buffer error.
class CFECFileDialog : public fw::FileDialog {
public:
    CFECFileDialog(bool openFileDialog, const QString& defaultExt = QString(), const QString& fileName = QString(),
                   unsigned flags = fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT,
                   const QString& filter = QString(), QWidget* parent = nullptr);
    ~CFECFileDialog() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    int DoModal() override;

    fw::Position GetStartPosition();
    QString GetNextPathName(fw::Position& position) const;

    // Set once the captured text has become the name list.
    bool m_bSpecSplit = false;
    // The folder and the file-name field at the last capture; both set or both null.
    std::unique_ptr<char16_t[]> m_pszFolder;
    std::unique_ptr<char16_t[]> m_pszSpec;

protected:
    void OnFileNameChange() override;

private:
    bool Captured() const { return m_pszSpec != nullptr; }
    void DropCapture();
};

// The names in a file-name field's text: one bare name, or names each in
// double quotes with one space between. Empty names are left out, and the
// stand-in for a double quote inside a name is turned back into one.
std::vector<std::u16string> SplitSelectionSpec(std::u16string_view fieldText);
