#pragma once

#include "platform/framework/ScrollView.h"
#include "platform/graphics/RetainedFrame.h"

#include <QPoint>
#include <QRect>

#include <optional>

class TandrelDoc;
class TandrelView;

// What a main window hears from its image views: a change of scroll position, by any means,
// and the pointer moving over a view or leaving it. The main frame implements it.
class ViewWatcher {
public:
    virtual void OnViewScrolled(TandrelView& view) = 0;
    virtual void OnViewPointer(TandrelView& view) = 0;
    // While true, views may carry marks, so they keep what they draw.
    virtual bool ViewsLinked() const = 0;
    // Transparent images are drawn over a checkerboard rather than as their stored colours.
    virtual bool ShowsTransparency() const = 0;
    // The view's file began or went on decoding, or its decode ended.
    virtual void OnViewDecoding(TandrelView& view) = 0;

protected:
    ~ViewWatcher() = default;
};

// Shows its document's image scaled by zoomFactor, and prints it.
class TandrelView : public fw::ScrollView {
public:
    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    TandrelDoc* GetDocument() const;

    void SetZoom(bool fit, double factor);

    void OnInitialUpdate() override;
    void OnUpdate(fw::View* sender, long hint, void* hintObject) override;
    void OnDraw(gfx::DC* dc) override;
    bool OnPreparePrinting(fw::PrintInfo* info) override;
    // Ctrl+wheel zooms this window in or out a step per notch.
    bool OnMouseWheel(unsigned flags, int delta, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;
    void OnMouseLeave() override;
    void OnScrolled(QPoint position) override;
    // Esc stops the file's decode.
    bool OnKeyDown(int key) override;
    // Printing waits for the whole image.
    void OnUpdateFilePrint(fw::CmdUI* ui);
    void OnBeginPrinting(gfx::DC*, fw::PrintInfo*) override {}
    void OnEndPrinting(gfx::DC*, fw::PrintInfo*) override {}
    void Invalidate(bool erase = true) override;

    // The image pixel under the pointer; none while the pointer is elsewhere or off the image.
    std::optional<QPoint> PixelUnderPointer() const;
    // Marks an image pixel with a small outline (another window's pointer is over it), or none.
    // Only the outline is redrawn, from what the view last drew.
    void SetMark(std::optional<QPoint> pixel);
    std::optional<QPoint> GetMark() const { return mark; }
    // The outline's rectangle in the client area (device pixels); empty without a mark.
    QRect MarkRect() const;

    double zoomFactor = 1.0;

private:
    // What the wheel has turned short of a whole notch.
    int wheelRemainder = 0;
    // The pointer over the client area, in device pixels.
    std::optional<QPoint> pointer;
    std::optional<QPoint> mark;
    gfx::RetainedFrame frame;
    // While the file decodes, the image rows already drawn.
    int rowsShown = 0;
    // The image size the window was last fitted to on opening.
    QSize fittedFor;

    void SetExtentToZoomedImage();
    // The zoomed rows that the first `rows` image rows make whole.
    int ZoomedRowsOf(int rows) const;
    void DrawDecodedRows(gfx::DC& dc);
    // Fits the window when the decode tells a size it was not fitted to.
    void FitToNewSize();
    ViewWatcher* Watcher() const;
    // The outline's rectangle in content coordinates.
    QRect MarkArea() const;
};
