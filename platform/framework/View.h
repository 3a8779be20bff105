#pragma once

#include "platform/framework/Wnd.h"

namespace gfx {
class DC;
}

namespace fw {

class Document;
struct PrintInfo;

// A window that shows a document. Owned by its frame.
class View : public Wnd {
public:
    ~View() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    Document* GetDocument() const { return document_; }
    void SetDocument(Document* document);

    // Builds the view's widget inside parent; called once by its frame.
    virtual QWidget* Create(QWidget* parent);

    virtual void OnInitialUpdate();
    virtual void OnUpdate(View* sender, long hint, void* hintObject);
    virtual void OnDraw(gfx::DC* dc) = 0;
    virtual void OnPrepareDC(gfx::DC* dc, PrintInfo* info = nullptr);

    virtual bool OnPreparePrinting(PrintInfo* info);
    virtual void OnBeginPrinting(gfx::DC* dc, PrintInfo* info);
    virtual void OnEndPrinting(gfx::DC* dc, PrintInfo* info);
    virtual void OnPrint(gfx::DC* dc, PrintInfo* info);
    // The standard preparation: the print dialog; for direct printing the current
    // printer (the dialog only when there is none); for preview the current printer.
    bool DoPreparePrinting(PrintInfo* info);

    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();

protected:
    // Paints the area clip (device pixels) of the widget through OnDraw.
    void PaintArea(QWidget* target, const QRect& clip);

private:
    Document* document_ = nullptr;
};

} // namespace fw
