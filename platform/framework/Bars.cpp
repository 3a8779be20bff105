/*
 * Builds the bars along the top edge of the main window out of Qt tool bars. ToolBar and DialogBar
 * each get a band from NewBand, while ReBar has no widget and arranges existing bands by adding
 * them again. Clicks and control notifications go out through the frame's command router, and
 * OnUpdateCmdUI brings the enabled states back from it. Each bar needs an MDIFrameWnd that already
 * has its main window. A ToolBar must be created before its buttons are loaded, and a bar must
 * have its band before ReBar::AddBar accepts it.
 */
#include "platform/framework/Bars.h"

#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Decoders.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/DialogControls.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/Resources.h"
#include "platform/pixels/RowReader.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

#include <vector>

namespace fw {

namespace {

// The button faces of a toolbar bitmap; its light grey is the background.
QImage ToolBarImage(const std::vector<std::uint8_t>& bmp)
{
    codecs::MemorySource in(bmp.data(), bmp.size());
    codecs::DecodedImage decoded;
    if (!codecs::DecodeBmp(in, decoded) || !decoded.bitmap)
        return QImage();
    const gfx::Bitmap& b = *decoded.bitmap;
    QImage image(b.Width(), b.Height(), QImage::Format_ARGB32);
    std::vector<std::uint32_t> row(std::size_t(b.Width()));
    for (int y = 0; y < b.Height(); ++y) {
        gfx::ReadRowBgra(b, y, 0, b.Width(), row.data());
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // The top byte is left out of the comparison, then set to opaque for the pixels that stay.
        // So 0x00C0C0C0 becomes 0, fully transparent, and 0x00FF0000 becomes 0xFFFF0000.
        for (int x = 0; x < b.Width(); ++x)
            out[x] = (row[std::size_t(x)] & 0xFFFFFF) == 0xC0C0C0 ? 0u : (row[std::size_t(x)] | 0xFF000000u);
    }
    return image;
}

// A band of the top row: a Qt tool bar that stays in that row.
QToolBar* NewBand(QMainWindow* main, int id)
{
    auto* band = new QToolBar(main);
    band->setObjectName(QStringLiteral("bar%1").arg(id));
    band->setMovable(false);
    band->setFloatable(false);
    band->setAllowedAreas(Qt::TopToolBarArea);
    // QMainWindow builds its context menu from these toggle actions; hiding the action keeps the
    // band out of that menu.
    band->toggleViewAction()->setVisible(false);
    main->addToolBar(Qt::TopToolBarArea, band);
    return band;
}

QString PromptOf(int id)
{
    // The part before the first line break: "Open a file\nOpen" gives "Open a file". ApplyTips
    // takes the rest, "Open".
    return Resources::String(id).section(QLatin1Char('\n'), 0, 0);
}

} // namespace

// Back to the idle message when the pointer leaves the buttons.
class ToolBar::Hover : public QObject {
public:
    Hover(QObject* parent, MDIFrameWnd* frame) : QObject(parent), frame_(frame) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Leave)
            frame_->ShowIdleMessage();
        // False lets the tool bar handle the event as usual.
        return false;
    }

private:
    MDIFrameWnd* frame_;
};

ToolBar::~ToolBar() = default;

bool ToolBar::CreateEx(FrameWnd* parent, unsigned, unsigned style, QRect, int id)
{
    frame_ = dynamic_cast<MDIFrameWnd*>(parent);
    if (!frame_ || !frame_->MainWindow())
        return false;
    bar_ = NewBand(frame_->MainWindow(), id);
    Register(parent, bar_, id);
    // The base version is enough here, since there are no buttons yet; LoadToolBar applies the
    // tips once they exist.
    ControlBar::SetBarStyle(style);
    return true;
}

bool ToolBar::LoadToolBar(int resourceId)
{
    const ToolBarRes* res = Resources::ToolBar(resourceId);
    if (!bar_ || !res)
        return false;
    const QImage faces = ToolBarImage(res->bitmap);
    if (faces.isNull())
        return false;
    // Reached only after the resource and its picture proved usable, so a failed load keeps the
    // old buttons.
    bar_->clear();
    buttons_.clear();
    items_ = res->items;
    bar_->setIconSize(QSize(res->buttonWidth, res->buttonHeight));
    int image = 0;
    for (const int id : items_) {
        // An id of 0 is a separator and uses up no face. With items 7, 0, 8 and a button width of
        // 16, button 8 takes the second face, at x = 16.
        if (id == 0) {
            bar_->addSeparator();
            continue;
        }
        const QPixmap face = QPixmap::fromImage(
            faces.copy(image++ * res->buttonWidth, 0, res->buttonWidth, res->buttonHeight));
        QAction* button = bar_->addAction(QIcon(face), QString());
        QObject::connect(button, &QAction::triggered, bar_, [this, id] { frame_->Router().ExecuteCommand(id); });
        // The style is read at each hover, so a change through SetBarStyle works without loading
        // the buttons again.
        QObject::connect(button, &QAction::hovered, bar_, [this, id] {
            if (GetBarStyle() & CBRS_FLYBY)
                frame_->SetMessageText(PromptOf(id));
        });
        buttons_[id] = button;
    }
    // Made once and kept across reloads; a second filter would handle each Leave twice.
    if (!hover_) {
        hover_ = new Hover(bar_, frame_);
        bar_->installEventFilter(hover_);
    }
    ApplyTips();
    return true;
}

void ToolBar::SetBarStyle(unsigned style)
{
    ControlBar::SetBarStyle(style);
    ApplyTips();
}

void ToolBar::ApplyTips()
{
    const bool tips = GetBarStyle() & CBRS_TOOLTIPS;
    // QAction falls back to its text when the tip is empty, but the text is empty too, so clearing
    // the tip really shows none.
    for (const auto& [id, button] : buttons_)
        button->setToolTip(tips ? Resources::String(id).section(QLatin1Char('\n'), 1).left(80) : QString());
}

bool ToolBar::IsButtonEnabled(int id) const
{
    auto it = buttons_.find(id);
    return it != buttons_.end() && it->second->isEnabled();
}

void ToolBar::OnUpdateCmdUI(CommandRouter& router)
{
    if (!bar_ || bar_->isHidden())
        return;
    for (const auto& [id, button] : buttons_) {
        CmdUI ui(id);
        router.UpdateCmdUI(ui);
        button->setEnabled(ui.enabled);
    }
}

bool DialogBar::Create(FrameWnd* parent, int templateId, unsigned style, int id)
{
    auto* frame = dynamic_cast<MDIFrameWnd*>(parent);
    const DialogRes* res = Resources::Dialog(templateId);
    if (!frame || !frame->MainWindow() || !res)
        return false;
    band_ = NewBand(frame->MainWindow(), id);
    auto* panel = new QWidget(band_);
    // The template's size is in dialog units, which depend on the font, so the panel's own font is
    // used to turn them into pixels.
    panel->setFixedSize(MapDialogUnits(panel->font(), 0, 0, res->cx, res->cy).size());
    controls_ = BuildDialogControls(panel, *res,
                                    [frame](int control, int code) { frame->Router().OnControlNotify(control, code); });
    band_->addWidget(panel);
    Register(parent, band_, id);
    SetBarStyle(style);
    return true;
}

QWidget* DialogBar::GetDlgItem(int id) const
{
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

bool ReBar::Create(FrameWnd* parent, unsigned, unsigned style, int id)
{
    frame_ = dynamic_cast<MDIFrameWnd*>(parent);
    if (!frame_ || !frame_->MainWindow())
        return false;
    // The row itself is the main window's top edge; it has no widget of its own.
    Register(parent, nullptr, id);
    SetBarStyle(style);
    return true;
}

bool ReBar::AddBar(ControlBar* bar, const QString&, unsigned bandStyle)
{
    auto* band = bar ? qobject_cast<QToolBar*>(bar->GetSafeHwnd()) : nullptr;
    if (!frame_ || !band)
        return false;
    // NewBand made the band fixed; the gripper flag lets it be dragged, while its allowed areas
    // still hold it in the top row.
    band->setMovable(bandStyle & RBBS_GRIPPERALWAYS);
    // Added again, a band goes to the end of the row: the row keeps the order of AddBar.
    frame_->MainWindow()->addToolBar(Qt::TopToolBarArea, band);
    band->show();
    bands_.push_back(bar);
    return true;
}

} // namespace fw
