#include "platform/framework/ControlBar.h"

#include "platform/framework/DevicePixels.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/Ids.h"
#include "platform/framework/KeyLocks.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/Resources.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace fw {

ControlBar::~ControlBar()
{
    if (frame_)
        frame_->RemoveControlBar(this);
}

void ControlBar::Register(FrameWnd* frame, QWidget* widget, int id)
{
    frame_ = frame;
    id_ = id;
    SetWidget(widget);
    frame->AddControlBar(this);
}

void ControlBar::SetVisible(bool visible)
{
    if (QWidget* w = GetSafeHwnd())
        w->setVisible(visible);
}

bool ControlBar::IsVisible() const
{
    QWidget* w = GetSafeHwnd();
    return w && !w->isHidden();
}

QRect ControlBar::GetWindowRect() const
{
    QRect r = Wnd::GetWindowRect();
    if (const QWidget* w = GetSafeHwnd(); w && w->isHidden())
        r.setHeight(ToDevice(w->sizeHint().height(), PixelRatio(w)));
    return r;
}

bool StatusBar::Create(FrameWnd* parent, unsigned, int id)
{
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
            bar_->addWidget(label, 1);
        } else {
            // Wide enough for the text it shows, also while it is blank.
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(Resources::String(ids[i])) + 8);
            label->setAlignment(Qt::AlignCenter);
            bar_->addPermanentWidget(label);
        }
        panes_.push_back(label);
    }
    return true;
}

void StatusBar::UpdateIndicators()
{
    const KeyLocks locks = ReadKeyLocks();
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        const int id = ids_[i];
        const bool on = (id == ID_INDICATOR_CAPS && locks.caps) || (id == ID_INDICATOR_NUM && locks.num)
                        || (id == ID_INDICATOR_SCRL && locks.scroll);
        if (id == ID_INDICATOR_CAPS || id == ID_INDICATOR_NUM || id == ID_INDICATOR_SCRL)
            SetPaneText(int(i), on ? Resources::String(id) : QString());
    }
}

void StatusBar::SetPaneText(int index, const QString& text)
{
    if (index >= 0 && index < PaneCount())
        panes_[std::size_t(index)]->setText(text);
}

QString StatusBar::GetPaneText(int index) const
{
    return index >= 0 && index < PaneCount() ? panes_[std::size_t(index)]->text() : QString();
}

void StatusBar::SetMessageText(const QString& text)
{
    SetPaneText(0, text);
}

QString StatusBar::GetMessageText() const
{
    return GetPaneText(0);
}

} // namespace fw
