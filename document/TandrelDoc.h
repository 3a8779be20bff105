#pragma once

#include "platform/framework/Document.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageLoad.h"

#include <QSize>

#include <memory>

struct HistoryEntry;

// What UpdateAllViews tells the views while a file decodes.
enum DecodeHint : long {
    kHintImageSized = 1,  // the header gave the image's size
    kHintRowsDecoded = 2, // more rows are drawable
    kHintDecoded = 3,     // the decode has ended, the image holding what it made
};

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
    // A decode still running stops, and the progress pane forgets it, before the window goes.
    void OnCloseDocument() override;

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

    // The file is decoding on another thread: its window shows the rows done so far, and the
    // commands that would see a partial image wait.
    bool IsDecoding() const { return load != nullptr; }
    bool IsBusy() const override { return IsDecoding() || IsWorking(); }
    void OnUpdateFileSave(fw::CmdUI* ui);
    // Stops the decode; the window stays, without an image, saying so.
    void CancelDecode();
    // The image's size, or while it decodes the size its header gave; empty when neither.
    QSize ImageSize() const;
    // While decoding: the bitmap being filled and the rows from its top that are final.
    const gfx::Bitmap* DecodedRows(int* rows) const;
    // How far the decode is, 0 to 1; 1 when none runs.
    double DecodeFraction() const;

    gfx::Image image;

private:
    codecs::Status loadStatus = codecs::Status::Ok();
    std::unique_ptr<gfx::ImageLoad> load;
};

// The Save As dialog's filter: one entry per format.
extern const char* const kSaveFilter;
