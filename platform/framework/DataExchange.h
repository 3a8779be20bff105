#pragma once

#include <QString>

namespace fw {

class Dialog;

// Thrown inside an exchange to end it; UpdateData catches it.
struct DataExchangeFailure {};

// One exchange between a dialog's controls and its members, either way.
class DataExchange {
public:
    DataExchange(Dialog* dialog, bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    const bool m_bSaveAndValidate;
    Dialog* const m_pDlgWnd;

    // Remembers the control being read, so a failure can return to it.
    void PrepareCtrl(int id) { lastControl_ = id; }
    // Ends the exchange: focus and selection go to the last control.
    [[noreturn]] void Fail();

private:
    int lastControl_ = 0;
};

// The leading integer of text as ReadLeadingInteger reads it, with at least
// one digit; what follows is ignored ("12abc" reads 12, "0x10" reads 0).
// False for text without digits and for values outside 32 bits.
bool ParseDialogInteger(const QString& text, int& value);

// An edit field and an int: shows the value, or reads it back and on a
// failure says "Please enter an integer." and fails the exchange.
void DDX_Text(DataExchange* dx, int id, int& value);
// A check box and its state 0, 1 or 2; writing any other value clears the
// box and sets the member to 0.
void DDX_Check(DataExchange* dx, int id, int& value);

} // namespace fw
