/*
 * Ties a window to a document and paints it through a DC that counts in device pixels.
 */
#include "platform/framework/View.h"

#include "platform/framework/DevicePixels.h"
#include "platform/framework/Document.h"
#include "platform/graphics/DC.h"

#include <QPainter>

namespace fw {

const MessageMap* View::Map()
{
    static const MessageMap map{CmdTarget::Map(), {}};
    return &map;
}

View::~View()
{
    if (document_)
        document_->RemoveView(this);  // may delete the document
}

void View::SetDocument(Document* document)
{
    document_ = document;
}

QWidget* View::Create(QWidget* parent)
{
    auto* w = new QWidget(parent);
    SetWidget(w);
    return w;
}

void View::OnInitialUpdate()
{
    // The null sender and zero hint carry no detail; the default OnUpdate ignores them and
    // repaints the whole view.
    OnUpdate(nullptr, 0, nullptr);
}

void View::OnUpdate(View*, long, void*)
{
    Invalidate(true);
}

void View::OnPrepareDC(gfx::DC*, PrintInfo*) {}

void View::PaintArea(QWidget* target, const QRect& clip)
{
    QPainter painter(target);
    painter.setClipRect(clip);
    // clip is in the painter's own units, while the DC takes its clip in device pixels.
    const qreal ratio = PixelRatio(target);
    gfx::DC dc(&painter, DeviceCover(clip, ratio), false, ratio);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

} // namespace fw
