#pragma once

// What the undo and redo tests share: running Resize from the menu, reading the
// stacks and answering message boxes.
#include "document/HistoryEntry.h"
#include "document/TandrelDoc.h"
#include "frames/ChildFrame.h"
#include "platform/framework/Ids.h"
#include "platform/graphics/Halftone.h"
#include "res/Ids.h"
#include "settings/Settings.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

#include <deque>
#include <memory>
#include <vector>

namespace history_fixture {

using test::ProgramRun;

// Answers every message box with OK while it lives, keeping what each said.
class MessageBoxWatcher : public QObject {
public:
    MessageBoxWatcher() { qApp->installEventFilter(this); }
    ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }

    int count = 0;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                ++count;
                text = box->text();
                icon = box->icon();
                QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box)] {
                    if (!box)
                        return;
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                        ok->click();
                    else
                        box->reject();
                });
            }
        return false;
    }
};

inline ChildFrame* Frame(const ProgramRun& run)
{
    return dynamic_cast<ChildFrame*>(run.ActiveChild());
}

// Runs Edit > Resize, answering the dialog with OK (or Cancel) on the size it remembers.
inline bool RunResize(const ProgramRun& run, QSize size, bool confirm = true)
{
    run.app->settings.resizeWidth = size.width();
    run.app->settings.resizeHeight = size.height();
    run.app->settings.resizeLockAspect = 0;
    auto seen = std::make_shared<bool>(false);
    test::WhenModal([seen, confirm](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || qobject_cast<QMessageBox*>(w))
            return;
        *seen = true;
        confirm ? dialog->accept() : dialog->reject();
        // A dialog that refused OK must not hang the test.
        if (dialog->isVisible())
            dialog->reject();
    });
    const bool ran = run.Main()->ExecuteCommand(ID_EDIT_RESIZE);
    return ran && *seen;
}

inline QByteArray PixelBytes(const gfx::Bitmap* bitmap)
{
    return QByteArray(reinterpret_cast<const char*>(bitmap->Data()), qsizetype(bitmap->ByteSize()));
}

// What the window should hold: which entry is where, and the bitmap in each.
struct Held {
    const HistoryEntry* entry;
    const gfx::Bitmap* bitmap;
    bool operator==(const Held&) const = default;
};

inline std::vector<Held> Contents(const std::deque<std::unique_ptr<HistoryEntry>>& stack)
{
    std::vector<Held> out;
    for (const auto& e : stack)
        out.push_back({e.get(), e->bitmap.get()});
    return out;
}

// A base of each test class, so the tests reach config, boxes and the image
// writers as members; every test gets its own configuration and watcher.
struct HistoryFixture {
    std::unique_ptr<test::TempConfig> config;
    std::unique_ptr<MessageBoxWatcher> boxes;

    QString Image(const QString& name, QSize size)
    {
        return test::WriteFlatImage(config->Path(), name, size, QColor(30, 60, 200));
    }

    // Random-looking pixels, so a resampled copy differs from its source.
    QString Pattern(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * x + y * 3) & 0xFF, (x ^ y) * 5 & 0xFF));
        return test::WriteImage(config->Path(), name, image);
    }

    void Start()
    {
        config = std::make_unique<test::TempConfig>();
        boxes = std::make_unique<MessageBoxWatcher>();
    }

    void Finish()
    {
        boxes.reset();
        config.reset();
        gfx::SetHalftoneScratchLimit(0);
    }
};

} // namespace history_fixture
