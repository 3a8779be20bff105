#pragma once

#include "platform/framework/ScrollView.h"

class TandrelDoc;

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
    void OnBeginPrinting(gfx::DC*, fw::PrintInfo*) override {}
    void OnEndPrinting(gfx::DC*, fw::PrintInfo*) override {}

    double zoomFactor = 1.0;

private:
    // What the wheel has turned short of a whole notch.
    int wheelRemainder = 0;

    void SetExtentToZoomedImage();
};
