/*
 * Turns a dialog template into Qt widgets placed inside a parent. One pass over the entries
 * creates a widget by kind, ties its signals to a single callback as id and notification code, and
 * places it in pixels computed from the parent's font. Two values carry over between entries: the
 * last focusable widget, which links the tab order, and a label still waiting for the control its
 * access key belongs to. Small event filters add what the signals do not offer, namely refusing
 * typed characters and reporting lost focus.
 */
#include "platform/framework/DialogControls.h"

#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace fw {

namespace {

// Typed characters other than digits are refused; pasted text is not, as in
// the digits-only fields of other desktops.
class DigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key. Shortcuts pass because of their modifiers, arrow keys
    // because their text is empty, and Backspace because its character is not printable. A typed
    // minus sign is refused with a beep like a letter.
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

// The control's focus going elsewhere; dropping its own list down does not count.
class FocusLoss : public QObject {
public:
    FocusLoss(QObject* parent, std::function<void()> lost) : QObject(parent), lost_(std::move(lost)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            lost_();
        // The event is only observed; the control must still handle its own focus change.
        return false;
    }

private:
    std::function<void()> lost_;
};

} // namespace


// The 52 letters' advance divided by 26 is twice the average width, so adding 1 and halving rounds
// it: an advance of 338 gives 13, then 7. The lambdas round to the nearest pixel as well: with
// baseX 7, 50 units give (350 + 2) / 4 = 88. Position and size are rounded separately, so a right
// edge can differ by a pixel from the rounded sum.
QRect MapDialogUnits(const QFont& font, int x, int y, int cx, int cy)
{
    const QFontMetrics fm(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = fm.height();
    auto mx = [&](int v) { return (v * baseX + 2) / 4; };
    auto my = [&](int v) { return (v * baseY + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
}

// The parent owns the widgets, so the returned pointers must not be used after it is gone. It is
// also the context of the connections, which ends them with it.
std::map<int, QWidget*> BuildDialogControls(QWidget* parent, const DialogRes& res,
                                            std::function<void(int id, int code)> notify)
{
    std::map<int, QWidget*> controls;
    const QFont font = parent->font();

    QWidget* previous = nullptr;
    QLabel* pendingBuddy = nullptr;
    for (const ControlRes& c : res.controls) {
        QWidget* w = nullptr;
        const int id = c.id;
        switch (c.kind) {
        case ControlRes::Kind::Static: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            if (c.style & SS_NOPREFIX) {
                label->setText(c.text);
            } else {
                label->setText(c.text);
                // With SS_NOPREFIX an ampersand is plain text and must not claim a buddy. If two
                // such labels come before a focusable control, the later one gets it.
                if (c.text.contains(QLatin1Char('&')))
                    pendingBuddy = label;  // its access key reaches the next control
            }
            w = label;
            break;
        }
        case ControlRes::Kind::Icon: {
            auto* label = new QLabel(parent);
            const QRect r = MapDialogUnits(font, 0, 0, c.cx, c.cy);
            label->setPixmap(Resources::Icon(c.text.toInt()).pixmap(std::min(r.width(), 32), std::min(r.height(), 32)));
            w = label;
            break;
        }
        case ControlRes::Kind::GroupBox: {
            auto* box = new QGroupBox(c.text, parent);
            // The framed controls are siblings of the box, not its children, so it must lie
            // beneath them or it could cover them and take their clicks.
            box->lower();
            w = box;
            break;
        }
        case ControlRes::Kind::PushButton:
        case ControlRes::Kind::DefPushButton: {
            auto* button = new QPushButton(c.text, parent);
            // Auto-default buttons in a QDialog become the default when focused; turning that off
            // leaves Return with the template's default button.
            button->setAutoDefault(false);
            button->setDefault(c.kind == ControlRes::Kind::DefPushButton);
            QObject::connect(button, &QPushButton::clicked, parent, [notify, id] { notify(id, BN_CLICKED); });
            w = button;
            break;
        }
        case ControlRes::Kind::CheckBox: {
            auto* box = new QCheckBox(c.text, parent);
            // Unlike toggled, clicked is not emitted by setChecked, so a state set that way is not
            // reported as a click.
            QObject::connect(box, &QCheckBox::clicked, parent, [notify, id] { notify(id, BN_CLICKED); });
            w = box;
            break;
        }
        case ControlRes::Kind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setReadOnly(c.style & ES_READONLY);
            if (c.style & ES_NUMBER)
                edit->installEventFilter(new DigitsOnly(edit));
            // textChanged also fires when the program changes the text, so the receiver has to
            // tell such changes from typing.
            QObject::connect(edit, &QLineEdit::textChanged, parent, [notify, id] { notify(id, EN_CHANGE); });
            w = edit;
            break;
        }
        case ControlRes::Kind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            // Typed text stays as typed: no completion from the list (which made "50" read
            // "500%"), and neither Return nor leaving the box picks the entry it names; the
            // owner reads the text when the focus leaves, and Return goes on to the dialog.
            combo->setCompleter(nullptr);
            QObject::disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
            QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
            QObject::connect(combo, &QComboBox::activated, parent, [notify, id] { notify(id, CBN_SELCHANGE); });
            combo->installEventFilter(new FocusLoss(combo, [notify, id] { notify(id, CBN_KILLFOCUS); }));
            w = combo;
            break;
        }
        }
        const QRect r = MapDialogUnits(font, c.x, c.y, c.cx, c.cy);
        // A combo box takes its height from its size hint; the template's height is ignored.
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
            // Labels, icons and group boxes leave previous as it is, so the chain runs on across
            // them.
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
        // Controls with id -1 cannot be looked up. For a repeated id the map keeps the last
        // widget, though the earlier one still exists and notifies.
        if (id != -1)
            controls[id] = w;
    }
    return controls;
}

} // namespace fw
