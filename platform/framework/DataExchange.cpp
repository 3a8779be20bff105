#include "platform/framework/DataExchange.h"

#include "platform/framework/Controls.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/Numbers.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace fw {

void DataExchange::Fail()
{
    m_pDlgWnd->GotoDlgCtrl(lastControl_);
    throw DataExchangeFailure{};
}

bool ParseDialogInteger(const QString& text, int& value)
{
    const LeadingInteger read = ReadLeadingInteger(text);
    if (!read.found || !read.inRange)
        return false;
    value = read.value;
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
