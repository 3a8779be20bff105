/*
 * Turns key events into commands before Qt delivers them to a widget. The filter sits on the
 * application object, passes over events outside the frame's main window, and looks the rest up
 * with Match. A hit is claimed at ShortcutOverride and run through the router at KeyPress; keys
 * without a hit may still be window-switching keys.
 */
#include "platform/framework/AcceleratorFilter.h"

#include "platform/framework/CommandRouter.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>

namespace fw {

AcceleratorFilter::AcceleratorFilter(MDIFrameWnd* frame, std::vector<AccelRes> table)
    : frame_(frame), table_(std::move(table))
{
    qApp->installEventFilter(this);
}

AcceleratorFilter::~AcceleratorFilter()
{
    // qApp is null when the application object has been destroyed first.
    if (qApp)
        qApp->removeEventFilter(this);
}

int AcceleratorFilter::Match(const std::vector<AccelRes>& table, const QKeyEvent& event)
{
    // Other flags, such as the keypad one, are masked out so that they cannot spoil the exact
    // comparison below.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    for (const AccelRes& e : table) {
        if (e.kind == AccelRes::Kind::VirtKey) {
            // Modifiers must match exactly, so an entry for Ctrl+S does not answer to
            // Ctrl+Shift+S. Character entries compare the typed text instead, where Shift has
            // already had its effect.
            if (event.key() == e.key && unsigned(mods) == e.modifiers)
                return e.command;
        } else if (!(mods & Qt::AltModifier) && event.text().size() == 1
                   && event.text().at(0).unicode() == e.key) {
            return e.command;
        }
    }
    return 0;
}

bool AcceleratorFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QMainWindow* main = frame_->MainWindow();
    if (!widget || !main || widget->window() != main || QApplication::activeModalWidget())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int command = Match(table_, *key);
    if (command) {
        // Claim the key so no shortcut or control takes it, then act on the press.
        if (event->type() == QEvent::ShortcutOverride) {
            // Qt sends this event ahead of the press; accepting it makes the key arrive as an
            // ordinary KeyPress, which runs the command once.
            event->accept();
            return true;
        }
        frame_->Router().ExecuteCommand(command);
        return true;
    }
    // The standard keys of multiple-document windows.
    if (event->type() == QEvent::KeyPress && key->modifiers() == Qt::ControlModifier) {
        // Reached only when the table has no entry for the key, so the table can redefine Ctrl+F6
        // and Ctrl+F4.
        if (key->key() == Qt::Key_F6) {
            frame_->MdiArea()->activateNextSubWindow();
            return true;
        }
        if (key->key() == Qt::Key_F4) {
            if (MDIChildWnd* child = frame_->MDIGetActive())
                child->OnClose();
            return true;
        }
    }
    return false;
}

} // namespace fw
