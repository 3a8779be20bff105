#pragma once

#include "platform/framework/Wnd.h"

#include <QString>

class QAbstractButton;
class QComboBox;

namespace fw {

enum ButtonState : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };
enum ComboResult : int { CB_ERR = -1 };

// A combo box of a dialog or bar, for the program to read and fill.
class ComboBox : public Wnd {
public:
    // False when the widget is no combo box.
    bool Attach(QWidget* control);
    bool IsAttached() const { return combo_ != nullptr; }

    void ResetContent();
    int AddString(const QString& text);
    int GetCount() const;
    // The first entry after index start (wrapping round) that begins with text,
    // ignoring case; start -1 searches from the first entry. CB_ERR when none.
    int FindString(int start, const QString& text) const;
    int GetCurSel() const;
    // Also shows the entry's text in the edit field; -1 selects nothing.
    void SetCurSel(int index);
    // The edit field.
    void SetText(const QString& text);
    QString GetText() const;

private:
    QComboBox* combo_ = nullptr;
};

// The state of a check box (or checkable button) and setting it.
void SetButtonCheck(QAbstractButton* button, int state);
int ButtonCheck(const QAbstractButton* button);

// A push button or check box.
class Button : public Wnd {
public:
    bool Attach(QWidget* control);
    bool IsAttached() const { return button_ != nullptr; }
    // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; any other value checks the box.
    void SetCheck(int state);
    int GetCheck() const;

private:
    QAbstractButton* button_ = nullptr;
};

} // namespace fw
