/*
 * Wraps Qt's combo boxes and buttons behind calls that work with indices and BST_ check states.
 * Attach must succeed first; until then the setters do nothing and the getters return CB_ERR, 0,
 * an empty text or BST_UNCHECKED.
 */
#include "platform/framework/Controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>

namespace fw {

bool ComboBox::Attach(QWidget* control)
{
    // A control of another type gives null, which also drops the one attached before.
    combo_ = qobject_cast<QComboBox*>(control);
    SetWidget(combo_);
    return combo_ != nullptr;
}

void ComboBox::ResetContent()
{
    if (combo_) {
        combo_->clear();
        combo_->setEditText(QString());
    }
}

int ComboBox::AddString(const QString& text)
{
    if (!combo_)
        return CB_ERR;
    // Adding to an empty list would otherwise select the new entry.
    const int selected = combo_->currentIndex();
    // Kept because setting the index to -1 clears the edit field, and with it whatever the user
    // had typed.
    const QString edit = combo_->currentText();
    combo_->addItem(text);
    if (selected < 0) {
        combo_->setCurrentIndex(-1);
        combo_->setEditText(edit);
    }
    return combo_->count() - 1;
}

int ComboBox::GetCount() const
{
    return combo_ ? combo_->count() : 0;
}

int ComboBox::FindString(int start, const QString& text) const
{
    const int n = GetCount();
    if (n == 0)
        return CB_ERR;
    // The search begins after start and wraps round, reaching start itself last: with 5 entries
    // and start 2 the order is 3, 4, 0, 1, 2. A start out of range begins at 0.
    const int first = start < 0 || start >= n ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        // A match on the beginning is enough, in any case, so an empty text matches the first
        // entry tried.
        if (combo_->itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return CB_ERR;
}

int ComboBox::GetCurSel() const
{
    return combo_ ? combo_->currentIndex() : CB_ERR;
}

void ComboBox::SetCurSel(int index)
{
    if (!combo_)
        return;
    // An index past the end clears the selection, as a negative one does.
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
    if (index < 0)
        combo_->setEditText(QString());
}

void ComboBox::SetText(const QString& text)
{
    if (combo_)
        combo_->setEditText(text);
}

QString ComboBox::GetText() const
{
    return combo_ ? combo_->currentText() : QString();
}

bool Button::Attach(QWidget* control)
{
    button_ = qobject_cast<QAbstractButton*>(control);
    SetWidget(button_);
    return button_ != nullptr;
}

void SetButtonCheck(QAbstractButton* button, int state)
{
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        // Nothing here turns the third state off again, so from then on the user's clicks pass
        // through it too.
        if (state == BST_INDETERMINATE)
            box->setTristate(true);
        box->setCheckState(state == BST_UNCHECKED       ? Qt::Unchecked
                           : state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                        : Qt::Checked);
    } else if (button && button->isCheckable()) {
        // A button with two states takes BST_INDETERMINATE as checked; null or a button that can't
        // be checked is left alone.
        button->setChecked(state != BST_UNCHECKED);
    }
}

int ButtonCheck(const QAbstractButton* button)
{
    if (auto* box = qobject_cast<const QCheckBox*>(button)) {
        switch (box->checkState()) {
        case Qt::Checked: return BST_CHECKED;
        case Qt::PartiallyChecked: return BST_INDETERMINATE;
        default: return BST_UNCHECKED;
        }
    }
    // The third state is never reported for a button that is not a check box; null reads as
    // unchecked.
    return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void Button::SetCheck(int state)
{
    SetButtonCheck(button_, state);
}

int Button::GetCheck() const
{
    return ButtonCheck(button_);
}

} // namespace fw
