#pragma once

#include "platform/graphics/Halftone.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <functional>

namespace gfx {

class DC;

// What a scrolled view last drew of its content, kept in device pixels, so that its window can
// be repainted, and a mark over it moved, without drawing the content again. Content pixel
// (x, y) is kept at (x mod width, y mod height) of a view-sized block: a scroll moves no memory,
// and every area the size of the view fits in it.
class RetainedFrame {
public:
    // Draws into surface, whose origin is in content coordinates; false when it could not.
    using Draw = std::function<bool(Surface32& surface)>;

    // The view now shows content area view (device pixels). A new size forgets all; what
    // scrolled out of the view is forgotten.
    void ShowArea(QRect view);
    // The content changed.
    void Forget() { kept_ = QRegion(); }
    // Nothing is kept any more, and the memory goes.
    void Release();
    // Whether all of area (content coordinates) is kept.
    bool Holds(const QRect& area) const;
    // Paints area of the content onto dc (whose viewport origin maps content to device), drawing
    // through draw only the part not kept. False when draw failed.
    bool Paint(DC& dc, const QRect& area, const Draw& draw);

private:
    // Calls fn(piece, stored) for each part of area that lies in one run of the block: piece in
    // content coordinates, stored its top-left in the block.
    template <class Fn>
    void ForEachPiece(const QRect& area, Fn fn) const;

    QImage pixels_;
    QRect view_;
    QRegion kept_;
};

// A one-pixel square outline of rect (logical units of dc) in colour 0xRRGGBB, drawn one to one
// onto device pixels.
void DrawOutline(DC& dc, const QRect& rect, std::uint32_t colour);

} // namespace gfx
