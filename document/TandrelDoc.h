#pragma once

#include "platform/framework/Document.h"
#include "platform/graphics/Image.h"

#include <memory>

struct HistoryEntry;

// One opened image file.
class TandrelDoc : public fw::Document {
public:
    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    void Serialize() override {}
    bool IsModified() override { return fw::Document::IsModified(); }
    void SetModifiedFlag(bool modified = true) override { fw::Document::SetModifiedFlag(modified); }
    void DeleteContents() override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const QString& path) override;
    bool OnSaveDocument(const QString& path) override;

    void OnFileSave();
    void OnFileSaveAs();
    // Puts the image on the clipboard.
    void OnEditCopy();
    void OnUpdateEditCopy(fw::CmdUI* ui);

    // Replaces the image by a width x height halftone resample, marks the document modified and
    // brings its views up to date;
    // the entry returned owns the bitmap the image held before. A size that cannot be honoured,
    // or a document without an image, is explained in a message box and gives null, with the
    // document as it was.
    std::unique_ptr<HistoryEntry> Resample(int width, int height);

    // Puts bitmap in place of the image's and hands back the one it held; the views are told.
    gfx::BitmapHandle ExchangeBitmap(gfx::BitmapHandle bitmap);

    // Why the file did not decode, or success; kept so the reason can be shown later.
    const codecs::Status& LoadStatus() const { return loadStatus; }
    // The file's name and, on the next line, why it did not decode; empty when it did.
    QString LoadFailureText() const;

    gfx::Image image;

private:
    codecs::Status loadStatus = codecs::Status::Ok();
};

// The Save As dialog's filter: one entry per format.
extern const char* const kSaveFilter;
