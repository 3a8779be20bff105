#include "platform/framework/DataExchange.h"

#include "platform/framework/Controls.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <limits>

namespace fw {

void DataExchange::Fail()
{
    m_pDlgWnd->GotoDlgCtrl(lastControl_);
    throw DataExchangeFailure{};
}

bool ParseDialogInteger(const QString& text, int& value)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    long long v = 0;
    int digits = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i, ++digits) {
        v = v * 10 + (text[i].unicode() - '0');
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (digits == 0)
        return false;
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

void DDX_Text(DataExchange* dx, int id, int& value)
{
    dx->PrepareCtrl(id);
    Dialog* dialog = dx->m_pDlgWnd;
    if (dx->m_bSaveAndValidate) {
        if (!ParseDialogInteger(dialog->GetDlgItemText(id), value)) {
            MessageBoxById(IDP_PARSE_INT, MB_OK | MB_ICONEXCLAMATION);
            dx->Fail();
        }
    } else {
        const QString text = QString::number(value);
        // Rewriting equal text would announce a change that did not happen,
        // and would move the user's caret.
        if (dialog->GetDlgItemText(id) != text) {
            dialog->SetDlgItemText(id, text);
            // A replaced text is shown from its start with the caret there;
            // Qt would leave the caret at the end.
            if (auto* edit = qobject_cast<QLineEdit*>(dialog->GetDlgItem(id)))
                edit->setCursorPosition(0);
        }
    }
}

void DDX_Check(DataExchange* dx, int id, int& value)
{
    dx->PrepareCtrl(id);
    Dialog* dialog = dx->m_pDlgWnd;
    if (dx->m_bSaveAndValidate) {
        value = dialog->IsDlgButtonChecked(id);
    } else {
        // A box has no state beyond these three; the member must agree with what it shows.
        if (value < BST_UNCHECKED || value > BST_INDETERMINATE)
            value = BST_UNCHECKED;
        dialog->CheckDlgButton(id, value);
    }
}

} // namespace fw
