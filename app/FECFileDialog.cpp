/*
 * Lets a multiple selection outgrow the result buffer by copying the dialog's own text while it is
 * still open. Each selection change either refreshes or drops the copy, and DoModal turns the
 * buffer error into IDOK when a copy exists. GetStartPosition must run before GetNextPathName,
 * because it rewrites the copied names in place as a null-separated list. Without a copy, both
 * pass straight to the base class.
 */
#include "app/FECFileDialog.h"

#include "platform/framework/Ids.h"

#include <algorithm>

using namespace fw;

std::vector<std::u16string> SplitSelectionSpec(std::u16string_view fieldText)
{
    std::vector<std::u16string> names;
    auto keep = [&names](std::u16string name) {
        // Done after the splitting, so a quote inside a name is not taken for a separator.
        std::replace(name.begin(), name.end(), FileDialog::kQuoteInName, u'"');
        if (!name.empty())
            names.push_back(std::move(name));
    };
    if (fieldText.empty() || fieldText.front() != u'"') {
        keep(std::u16string(fieldText));
        return names;
    }
    std::u16string text;
    text.reserve(fieldText.size());
    for (std::size_t i = 0; i < fieldText.size();) {
        // Each boundary shrinks to one quote: "a" "b" becomes "a"b", and dropping the outer quotes
        // below leaves a"b, which splits into a and b.
        if (fieldText.substr(i, 3) == u"\" \"") {
            text += u'"';
            i += 3;
        } else {
            text += fieldText[i++];
        }
    }
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u16string();
    std::size_t start = 0;
    for (std::size_t quote; (quote = text.find(u'"', start)) != std::u16string::npos; start = quote + 1)
        keep(text.substr(start, quote - start));
    keep(text.substr(start));
    return names;
}

const MessageMap* CFECFileDialog::Map()
{
    static const MessageMap map{FileDialog::Map(), {}};
    return &map;
}

CFECFileDialog::CFECFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName,
                               unsigned flags, const QString& filter, QWidget* parent)
    : FileDialog(openFileDialog, defaultExt, fileName, flags, filter, parent)
{
}

CFECFileDialog::~CFECFileDialog() = default;

void CFECFileDialog::DropCapture()
{
    m_pszSpec.reset();
    m_pszFolder.reset();
}

void CFECFileDialog::OnFileNameChange()
{
    char16_t probe[1];
    const unsigned S = unsigned(GetSpec(probe, 1));
    const unsigned F = unsigned(GetFolderPath(probe, 1));
    if (S + F > m_ofn.nMaxFile) {
        m_bSpecSplit = false;
        // The names are later rewritten in this buffer, where a lone unquoted name of n characters
        // takes n + 2 elements: the name, its null and the list's closing null.
        m_pszSpec = std::make_unique<char16_t[]>(S + 1);
        GetSpec(m_pszSpec.get(), int(S));
        m_pszFolder = std::make_unique<char16_t[]>(F + 1);
        GetFolderPath(m_pszFolder.get(), int(F));
    } else if (Captured()) {
        // The selection fits again, so an older copy would name the wrong files.
        DropCapture();
    }
    FileDialog::OnFileNameChange();
}

int CFECFileDialog::DoModal()
{
    DropCapture();
    const int r = FileDialog::DoModal();
    // A user's cancel also returns IDCANCEL; only the extended error tells the two apart.
    if (r == IDCANCEL && CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && Captured())
        return IDOK;
    return r;
}

Position CFECFileDialog::GetStartPosition()
{
    if (!Captured())
        return FileDialog::GetStartPosition();
    // A second split would stop at the first null and lose the later names.
    if (!m_bSpecSplit) {
        // The list takes no more room than the text it comes from.
        const std::vector<std::u16string> names = SplitSelectionSpec(m_pszSpec.get());
        char16_t* out = m_pszSpec.get();
        for (const std::u16string& name : names) {
            out = std::copy(name.begin(), name.end(), out);
            *out++ = u'\0';
        }
        *out = u'\0';
        m_bSpecSplit = true;
    }
    // A position is one past the offset of its name in the list.
    return m_pszSpec[0] ? 1 : 0;
}

QString CFECFileDialog::GetNextPathName(Position& position) const
{
    if (!Captured())
        return FileDialog::GetNextPathName(position);
    if (position == 0)
        return QString();
    const char16_t* name = m_pszSpec.get() + (position - 1);
    const std::u16string_view nameText(name);
    // The capture holds names as the dialog shows them.
    const QString path = ResolveShownPath(QString::fromUtf16(m_pszFolder.get()) + QChar(kSeparator) +
                                          QString::fromUtf16(nameText.data(), qsizetype(nameText.size())));
    const char16_t* next = name + nameText.size() + 1;
    // For a.bmp and b.bmp the positions run 1, 7, 0: the second name starts at offset 6, and the
    // empty entry after it ends the walk.
    position = *next ? Position(next - m_pszSpec.get()) + 1 : 0;
    return path;
}
