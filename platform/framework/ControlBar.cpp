#include "platform/framework/ControlBar.h"

#include "platform/framework/CommandRouter.h"
#include "platform/framework/DevicePixels.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/Ids.h"
#include "platform/framework/KeyLocks.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/Resources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

namespace fw {

ControlBar::~ControlBar()
{
    if (frame_)
        frame_->RemoveControlBar(this);
}

void ControlBar::Register(FrameWnd* frame, QWidget* widget, int id)
{
    // frame_ has to be set before StatesChanged, which finds the router through it.
    frame_ = frame;
    id_ = id;
    SetWidget(widget);
    frame->AddControlBar(this);
    StatesChanged();
}

void ControlBar::StatesChanged()
{
    // Only the main frame's bars show command states.
    if (auto* main = dynamic_cast<MDIFrameWnd*>(frame_))
        main->Router().StatesChanged();
}

void ControlBar::SetVisible(bool visible)
{
    if (QWidget* w = GetSafeHwnd())
        w->setVisible(visible);
    StatesChanged();
}

// Lock keys change without the program knowing: pressed in this window, or
// elsewhere while another application was in front.
class StatusBar::LockKeys : public QObject {
public:
    // A filter on the application object sees the events of every widget in it, so the keys are
    // noticed wherever the focus is.
    explicit LockKeys(StatusBar& bar) : bar_(bar) { qApp->installEventFilter(this); }
    ~LockKeys() override
    {
        // qApp is null once the application object is gone, and a bar may outlive it.
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A lock is taken on the press and let go on the release.
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_CapsLock:
            case Qt::Key_NumLock:
            case Qt::Key_ScrollLock: bar_.UpdateIndicators(); break;
            default: break;
            }
            break;
        case QEvent::ApplicationStateChange:
            // The filter also sees events meant for other objects; this test keeps to the one sent
            // to the application itself.
            if (watched == qApp)
                bar_.UpdateIndicators();
            break;
        default: break;
        }
        // The filter only watches: returning true would swallow the key for the whole program.
        return false;
    }

private:
    StatusBar& bar_;
};

StatusBar::StatusBar() = default;

StatusBar::~StatusBar() = default;

bool ControlBar::IsVisible() const
{
    QWidget* w = GetSafeHwnd();
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while its
    // window is off the screen.
    return w && !w->isHidden();
}

QRect ControlBar::GetWindowRect() const
{
    QRect r = Wnd::GetWindowRect();
    // A hidden widget's height can't be relied on, so the size hint stands in, turned from Qt's
    // logical pixels into device pixels.
    if (const QWidget* w = GetSafeHwnd(); w && w->isHidden())
        r.setHeight(ToDevice(w->sizeHint().height(), PixelRatio(w)));
    return r;
}

bool StatusBar::Create(FrameWnd* parent, unsigned, int id)
{
    // Works only in an MDIFrameWnd that already has its main window; otherwise nothing is created.
    // The style is not used.
    auto* mdi = dynamic_cast<MDIFrameWnd*>(parent);
    if (!mdi || !mdi->MainWindow())
        return false;
    bar_ = new QStatusBar(mdi->MainWindow());
    bar_->setSizeGripEnabled(true);
    mdi->MainWindow()->setStatusBar(bar_);
    Register(parent, bar_, id);
    return true;
}

bool StatusBar::SetIndicators(const std::vector<int>& ids)
{
    if (!bar_)
        return false;
    ids_ = ids;
    for (QLabel* pane : panes_)
        delete pane;
    panes_.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* label = new QLabel(bar_);
        if (ids[i] == 0) {
            label->setText(Resources::String(IDS_IDLE_MESSAGE));
            // A long message is cut rather than widening the main window.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bar_->addWidget(label, 1);
        } else {
            // Wide enough for the text it shows, also while it is blank.
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(Resources::String(ids[i])) + 8);
            label->setAlignment(Qt::AlignCenter);
            bar_->addPermanentWidget(label);
        }
        panes_.push_back(label);
    }
    if (!lockKeys_)
        lockKeys_ = std::make_unique<LockKeys>(*this);
    UpdateIndicators();
    return true;
}

void StatusBar::ShowProgress(const QString& text, int percent)
{
    if (!bar_)
        return;
    if (!progress_) {
        progress_ = new QProgressBar(bar_);
        progress_->setRange(0, 100);
        progress_->setTextVisible(true);
        // Room for a file name beside its share; the message pane gives way to it.
        progress_->setFixedWidth(progress_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30);
        busyText_ = new QLabel(bar_);
        // Qt counts the message pane before the permanent ones.
        const int first = int(std::count(ids_.begin(), ids_.end(), 0));
        bar_->insertPermanentWidget(first, busyText_);
        bar_->insertPermanentWidget(first + 1, progress_);
    }
    progressText_ = percent < 0 ? text : QStringLiteral("%1 %2%").arg(text).arg(std::min(percent, 100));
    if (percent < 0) {
        // Work whose share cannot be told: Qt's busy bar, with the text beside it, as long as
        // the bar at most.
        progress_->setRange(0, 0);
        busyText_->setText(busyText_->fontMetrics().elidedText(text, Qt::ElideMiddle, progress_->width()));
        busyText_->show();
    } else {
        // The percent sign is Qt's placeholder in a format; a name's own ones are doubled.
        QString format = text;
        format.replace(QLatin1Char('%'), QStringLiteral("%%"));
        progress_->setRange(0, 100);
        progress_->setFormat(format + QStringLiteral(" %p%"));
        progress_->setValue(std::min(percent, 100));
        busyText_->hide();
    }
    progress_->show();
}

void StatusBar::HideProgress()
{
    if (progress_) {
        progress_->hide();
        busyText_->hide();
    }
}

bool StatusBar::ProgressShown() const
{
    return progress_ && !progress_->isHidden();
}

int StatusBar::ProgressPercent() const
{
    return progress_ ? progress_->value() : 0;
}

QString StatusBar::ProgressText() const
{
    return progress_ ? progressText_ : QString();
}

void StatusBar::UpdateIndicators()
{
    const KeyLocks locks = ReadKeyLocks();
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        const int id = ids_[i];
        const bool on = (id == ID_INDICATOR_CAPS && locks.caps) || (id == ID_INDICATOR_NUM && locks.num)
                        || (id == ID_INDICATOR_SCRL && locks.scroll);
        // Other panes keep their text. With Caps Lock on and Num Lock off, the caps pane gets its
        // string, the num pane is blanked and the message pane is not touched.
        if (id == ID_INDICATOR_CAPS || id == ID_INDICATOR_NUM || id == ID_INDICATOR_SCRL)
            SetPaneText(int(i), on ? Resources::String(id) : QString());
    }
}

void StatusBar::SetPaneText(int index, const QString& text)
{
    // An index out of range is ignored, which also covers a bar whose panes are not set yet.
    if (index >= 0 && index < PaneCount())
        panes_[std::size_t(index)]->setText(text);
}

QString StatusBar::GetPaneText(int index) const
{
    return index >= 0 && index < PaneCount() ? panes_[std::size_t(index)]->text() : QString();
}

void StatusBar::SetMessageText(const QString& text)
{
    // Takes the message pane to be the first, so the ids given to SetIndicators must begin with 0.
    SetPaneText(0, text);
}

QString StatusBar::GetMessageText() const
{
    return GetPaneText(0);
}

} // namespace fw
