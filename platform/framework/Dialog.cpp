#include "platform/framework/Dialog.h"

#include "platform/framework/DataExchange.h"
#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace fw {

namespace {

// Typed characters other than digits are refused; pasted text is not, as in
// the digits-only fields of other desktops.
class DigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (text.size() == 1 && text[0].isPrint() && !text[0].isDigit()) {
            QApplication::beep();
            return true;
        }
        return false;
    }
};

} // namespace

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
    if (window_)
        window_->owner = nullptr;
}

QRect Dialog::MapDialogRect(const QFont& font, int x, int y, int cx, int cy)
{
    const QFontMetrics fm(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = fm.height();
    auto mx = [&](int v) { return (v * baseX + 2) / 4; };
    auto my = [&](int v) { return (v * baseY + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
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
    const QFont font = window_->font();
    const QRect size = MapDialogRect(font, 0, 0, res.cx, res.cy);
    window_->setFixedSize(size.size());

    QWidget* previous = nullptr;
    QLabel* pendingBuddy = nullptr;
    for (const ControlRes& c : res.controls) {
        QWidget* w = nullptr;
        const int id = c.id;
        switch (c.kind) {
        case ControlRes::Kind::Static: {
            auto* label = new QLabel(window_);
            label->setTextFormat(Qt::PlainText);
            if (c.style & SS_NOPREFIX) {
                label->setText(c.text);
            } else {
                label->setText(c.text);
                if (c.text.contains(QLatin1Char('&')))
                    pendingBuddy = label;  // its access key reaches the next control
            }
            w = label;
            break;
        }
        case ControlRes::Kind::Icon: {
            auto* label = new QLabel(window_);
            const QRect r = MapDialogRect(font, 0, 0, c.cx, c.cy);
            label->setPixmap(Resources::Icon(c.text.toInt()).pixmap(std::min(r.width(), 32), std::min(r.height(), 32)));
            w = label;
            break;
        }
        case ControlRes::Kind::GroupBox: {
            auto* box = new QGroupBox(c.text, window_);
            box->lower();
            w = box;
            break;
        }
        case ControlRes::Kind::PushButton:
        case ControlRes::Kind::DefPushButton: {
            auto* button = new QPushButton(c.text, window_);
            button->setAutoDefault(false);
            button->setDefault(c.kind == ControlRes::Kind::DefPushButton);
            QObject::connect(button, &QPushButton::clicked, window_, [this, id] {
                if (id == IDOK)
                    OnOK();
                else if (id == IDCANCEL)
                    OnCancel();
                else
                    OnControlNotify(id, BN_CLICKED);
            });
            w = button;
            break;
        }
        case ControlRes::Kind::CheckBox: {
            auto* box = new QCheckBox(c.text, window_);
            QObject::connect(box, &QCheckBox::clicked, window_, [this, id] { OnControlNotify(id, BN_CLICKED); });
            w = box;
            break;
        }
        case ControlRes::Kind::Edit: {
            auto* edit = new QLineEdit(window_);
            edit->setReadOnly(c.style & ES_READONLY);
            if (c.style & ES_NUMBER)
                edit->installEventFilter(new DigitsOnly(edit));
            QObject::connect(edit, &QLineEdit::textChanged, window_, [this, id] { OnControlNotify(id, EN_CHANGE); });
            w = edit;
            break;
        }
        case ControlRes::Kind::ComboBox: {
            auto* combo = new QComboBox(window_);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(combo, &QComboBox::activated, window_, [this, id] { OnControlNotify(id, CBN_SELCHANGE); });
            w = combo;
            break;
        }
        }
        const QRect r = MapDialogRect(font, c.x, c.y, c.cx, c.cy);
        w->setGeometry(c.kind == ControlRes::Kind::ComboBox ? QRect(r.topLeft(), QSize(r.width(), w->sizeHint().height())) : r);
        const bool focusable = c.kind != ControlRes::Kind::Static && c.kind != ControlRes::Kind::Icon
                               && c.kind != ControlRes::Kind::GroupBox;
        if (focusable) {
            w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            if (pendingBuddy) {
                pendingBuddy->setTextFormat(Qt::AutoText);
                pendingBuddy->setBuddy(w);
                pendingBuddy = nullptr;
            }
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
        if (id != -1)
            controls_[id] = w;
    }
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
        for (QWidget* w : window_->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus) {
                w->setFocus();
                if (auto* edit = qobject_cast<QLineEdit*>(w))
                    edit->selectAll();
                break;
            }
    }
    const int result = window_->exec();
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
    ++exchanging_;
    bool ok = true;
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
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
    auto* box = qobject_cast<QCheckBox*>(GetDlgItem(id));
    if (!box)
        return 0;
    switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

void Dialog::CheckDlgButton(int id, int state)
{
    auto* box = qobject_cast<QCheckBox*>(GetDlgItem(id));
    if (!box)
        return;
    if (state == 2)
        box->setTristate(true);
    box->setCheckState(state == 0 ? Qt::Unchecked : state == 2 ? Qt::PartiallyChecked : Qt::Checked);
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
    if (InExchange())
        return;
    OnCmdMsg(id, code, nullptr);
}

} // namespace fw
