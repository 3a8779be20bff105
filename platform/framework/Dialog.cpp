/*
 * Runs a modal dialog over a Qt window that exists only while DoModal runs. DoModal builds the
 * window and its controls from the template, lets OnInitDialog copy the members into the controls,
 * then blocks until EndDialog supplies the result. Clicks and edits come back through one callback
 * as an id and a code, and UpdateData moves values either way through DoDataExchange. While an
 * exchange is counted as running, control notifications other than OK and Cancel clicks are
 * dropped.
 */
#include "platform/framework/Dialog.h"

#include "platform/framework/Controls.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/DialogControls.h"
#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <memory>

namespace fw {

// Escape and the window's close button reach reject(), so the override sends them through the same
// virtual OnCancel as the Cancel button. finish() goes straight to QDialog::done, which ends
// exec() without passing through these overrides again.
class Dialog::Window : public QDialog {
public:
    explicit Window(QWidget* parent) : QDialog(parent) {}
    Dialog* owner = nullptr;

    void accept() override
    {
        if (owner)
            owner->OnOK();
    }
    void reject() override
    {
        if (owner)
            owner->OnCancel();
    }
    void finish(int result) { QDialog::done(result); }
};

const MessageMap* Dialog::Map()
{
    static const MessageMap map{CmdTarget::Map(), {}};
    return &map;
}

Dialog::Dialog(int templateId, Wnd* parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog()
{
    // The window may outlive this object, and its accept() and reject() would then call into a
    // destroyed dialog.
    if (window_)
        window_->owner = nullptr;
}

QRect Dialog::MapDialogRect(const QFont& font, int x, int y, int cx, int cy)
{
    return MapDialogUnits(font, x, y, cx, cy);
}

void Dialog::Build(const DialogRes& res)
{
    QWidget* owner = parent_ && parent_->GetSafeHwnd() ? parent_->GetSafeHwnd()->window()
                                                       : QApplication::activeWindow();
    window_ = new Window(owner);
    window_->owner = this;
    window_->setWindowTitle(res.caption);
    window_->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetWidget(window_);
    const QRect size = MapDialogRect(window_->font(), 0, 0, res.cx, res.cy);
    window_->setFixedSize(size.size());
    controls_ = BuildDialogControls(window_, res, [this](int id, int code) {
        if (id == IDOK && code == BN_CLICKED)
            OnOK();
        else if (id == IDCANCEL && code == BN_CLICKED)
            OnCancel();
        else
            OnControlNotify(id, code);
    });
}

int Dialog::DoModal()
{
    const DialogRes* res = Resources::Dialog(templateId_);
    if (!res)
        return -1;
    Build(*res);
    if (!OnInitDialog()) {
        // The dialog placed the focus itself.
    } else {
        // True from OnInitDialog asks for the default focus: the first child found that Tab can
        // reach. Controls without WS_TABSTOP have click focus and are passed over.
        for (QWidget* w : window_->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus) {
                w->setFocus();
                if (auto* edit = qobject_cast<QLineEdit*>(w))
                    edit->selectAll();
                break;
            }
    }
    const int result = window_->exec();
    // The dialog lets go of the window before deleting it: with owner cleared the window cannot
    // call back, and with the map emptied GetDlgItem gives null instead of a dead widget.
    window_->owner = nullptr;
    Window* w = window_;
    window_ = nullptr;
    controls_.clear();
    SetWidget(nullptr);
    std::unique_ptr<Window> doomed(w);
    return result;
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    // A field that fails to read keeps the dialog open, with the focus already moved there by
    // DataExchange::Fail.
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void Dialog::EndDialog(int result)
{
    if (window_)
        window_->finish(result);
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    DataExchange dx(this, saveAndValidate);
    // A count rather than a flag, so an exchange nested in another does not lift the block when it
    // ends.
    ++exchanging_;
    bool ok = true;
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        // The DDX functions store as they go, so members read before the failing field keep their
        // new values.
        ok = false;
    }
    --exchanging_;
    return ok;
}

QWidget* Dialog::GetDlgItem(int id) const
{
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QString Dialog::GetDlgItemText(int id) const
{
    QWidget* w = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return QString();
}

void Dialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* w = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
}

int Dialog::IsDlgButtonChecked(int id) const
{
    return ButtonCheck(qobject_cast<QAbstractButton*>(GetDlgItem(id)));
}

void Dialog::CheckDlgButton(int id, int state)
{
    SetButtonCheck(qobject_cast<QAbstractButton*>(GetDlgItem(id)), state);
}

void Dialog::GotoDlgCtrl(int id)
{
    QWidget* w = GetDlgItem(id);
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->selectAll();
}

void Dialog::OnControlNotify(int id, int code)
{
    // Filling an edit field emits textChanged; a handler run at that moment could read controls
    // that are only half filled.
    if (InExchange())
        return;
    OnCmdMsg(id, code, nullptr);
}

} // namespace fw
