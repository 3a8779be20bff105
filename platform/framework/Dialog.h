#pragma once

#include "platform/framework/Wnd.h"

#include <map>

class QDialog;

namespace fw {

class DataExchange;
struct DialogRes;

// A modal dialog built from a dialog template, with data exchange.
class Dialog : public Wnd {
public:
    explicit Dialog(int templateId, Wnd* parent = nullptr);
    ~Dialog() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    // IDOK, IDCANCEL or what EndDialog was given; -1 when the template is missing.
    virtual int DoModal();
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(DataExchange*) {}

    // false when a field failed to read; the focus is then on that field.
    bool UpdateData(bool saveAndValidate = true);
    void EndDialog(int result);
    bool InExchange() const { return exchanging_ > 0; }

    QWidget* GetDlgItem(int id) const;
    QString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const QString& text);
    int IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, int state);
    void GotoDlgCtrl(int id);

    // A control's notification; dropped while an exchange runs.
    void OnControlNotify(int id, int code);

    // Pixels of a dialog-unit rectangle for the dialog's font.
    static QRect MapDialogRect(const QFont& font, int x, int y, int cx, int cy);

private:
    class Window;
    void Build(const DialogRes& res);

    int templateId_;
    Wnd* parent_;
    Window* window_ = nullptr;
    std::map<int, QWidget*> controls_;
    int exchanging_ = 0;
};

} // namespace fw
