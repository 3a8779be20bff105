#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace test {

// Acts on the next modal window as soon as the event loop shows it, so tests
// answer dialogs and message boxes without sleeping. It looks for `attempts` turns of the
// event loop and at least atLeastMs: work the program runs beside its event loop (a save)
// turns it many times before the window comes.
inline void WhenModal(std::function<void(QWidget*)> act, int attempts = 2000, int atLeastMs = 5000)
{
    struct Look {
        static void Next(std::function<void(QWidget*)> act, int attempts, std::shared_ptr<QDeadlineTimer> floor)
        {
            QTimer::singleShot(0, qApp, [act = std::move(act), attempts, floor]() mutable {
                if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible())
                    act(w);
                else if (attempts > 0 || !floor->hasExpired())
                    Next(std::move(act), attempts - 1, floor);
            });
        }
    };
    Look::Next(std::move(act), attempts, std::make_shared<QDeadlineTimer>(atLeastMs));
}

// Answers the next message box with button and keeps what it said.
struct MessageBoxAnswer {
    QString text;
    QString title;
    bool seen = false;
};

inline std::shared_ptr<MessageBoxAnswer> AnswerMessageBox(QMessageBox::StandardButton button)
{
    auto answer = std::make_shared<MessageBoxAnswer>();
    WhenModal([answer, button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            answer->seen = true;
            answer->text = box->text();
            answer->title = box->windowTitle();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject();
        }
    });
    return answer;
}

// A failed check inside a dialog's action must not leave the dialog up.
struct RejectUnlessClosed {
    QWidget* dialog;
    ~RejectUnlessClosed()
    {
        if (auto* d = qobject_cast<QDialog*>(dialog); d && d->isVisible())
            d->reject();
    }
};

} // namespace test
