#pragma once

// What the resize dialog's tests share: reaching its controls, running it
// modally and watching its message boxes.
#include "edit/ResizeDlg.h"
#include "platform/framework/Application.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"
#include "settings/Settings.h"
#include "support/Modal.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace resize_dlg_fixture {

inline QLineEdit* Edit(const fw::Dialog& dlg, int id)
{
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

inline QCheckBox* LockBox(const fw::Dialog& dlg)
{
    return qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_LOCK_ASPECT));
}

inline QWidget* Focused(const fw::Dialog& dlg)
{
    return dlg.GetSafeHwnd() ? dlg.GetSafeHwnd()->focusWidget() : nullptr;
}

// Filled as the Resize command fills it.
inline void Fill(ResizeDlg& dlg, QSize old, QSize remembered, int lock)
{
    dlg.oldWidth = old.width();
    dlg.oldHeight = old.height();
    dlg.newWidth = remembered.width();
    dlg.newHeight = remembered.height();
    dlg.lockAspect = lock;
}

// Runs the dialog with act on it; a dialog that act leaves open is cancelled,
// so a failed check inside act cannot hang the test.
inline int RunModal(ResizeDlg& dlg, const std::function<void(QDialog*)>& act)
{
    test::WhenModal([&](QWidget* w) {
        auto* dialog = static_cast<QDialog*>(w);
        act(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    return dlg.DoModal();
}

// Counts message boxes; while none is expected it also closes any that comes,
// so a wrong message fails the test instead of blocking it.
class MessageGuard : public QObject {
public:
    int shown = 0;

    // act raises exactly one message box, answered with OK; what it said.
    std::shared_ptr<test::MessageBoxAnswer> Expect(const std::function<void()>& act)
    {
        expecting_ = true;
        auto answer = test::AnswerMessageBox(QMessageBox::Ok);
        act();
        expecting_ = false;
        return answer;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(object)) {
                ++shown;
                if (!expecting_)
                    QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
            }
        return false;
    }

private:
    bool expecting_ = false;
};

// Digits as key presses, '\b' as Backspace.
inline void TypeKey(QWidget* w, QChar key)
{
    if (key == QLatin1Char('\b'))
        QTest::keyClick(w, Qt::Key_Backspace);
    else
        QTest::keyClick(w, key.toLatin1());
}

inline int FieldFor(const QString& name)
{
    return name == QLatin1String("width") ? IDC_NEW_WIDTH : IDC_NEW_HEIGHT;
}

inline const QSize k640x480(640, 480);

// A base of each test class, so the tests reach guard as a member; the
// application lives for the whole run and every test starts from the same settings.
struct ResizeDlgFixture {
    std::unique_ptr<fw::Application> app;
    MessageGuard guard;
    Settings settings;

    void StartApplication()
    {
        app = std::make_unique<fw::Application>();
        RegisterResources();
        qApp->installEventFilter(&guard);
    }

    void ResetSettings()
    {
        guard.shown = 0;
        settings = Settings();
    }
};

} // namespace resize_dlg_fixture
