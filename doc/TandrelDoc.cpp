/*
 * Keeps one image and moves it between memory and disk, with the Save and Save As commands
 * reaching it through the message map. Opening runs the base class first and stops if that
 * refuses. Save turns into Save As while the document has no path, and Save As makes the chosen
 * path the document's own only after OnSaveDocument has succeeded.
 */
#include "doc/TandrelDoc.h"

#include "platform/framework/FileDialog.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MessageBox.h"

using namespace fw;

const char* const kSaveFilter =
    "Bitmap picture (*.bmp)|*.bmp|GIF image (*.gif)|*.gif|Jpeg image (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
    "PNG image (*.png)|*.png||";

const MessageMap* TandrelDoc::Map()
{
    static const MessageMap map{Document::Map(), {
        OnCommand(ID_FILE_SAVE, &TandrelDoc::OnFileSave),
        OnCommand(ID_FILE_SAVE_AS, &TandrelDoc::OnFileSaveAs),
    }};
    return &map;
}

void TandrelDoc::DeleteContents()
{
    image.Destroy();
    Document::DeleteContents();
}

bool TandrelDoc::OnNewDocument()
{
    return Document::OnNewDocument();
}

bool TandrelDoc::OnOpenDocument(const QString& path)
{
    if (!Document::OnOpenDocument(path))
        return false;
    // A file that does not decode still opens, as a window without an image.
    image.Load(path);
    return true;
}

bool TandrelDoc::OnSaveDocument(const QString& path)
{
    if (!CheckWritable(path))
        return false;
    // Tested left to right, so Save runs only with an image present and an encoder for the path's
    // extension; a failure of any of the three gives the same message.
    if (image.IsNull() || !gfx::EncoderForExtension(gfx::FileExtension(path)) || !image.Save(path)) {
        MessageBoxById(IDP_FAILED_TO_SAVE_DOC, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void TandrelDoc::OnFileSave()
{
    if (GetPathName().isEmpty())
        OnFileSaveAs();
    else
        DoFileSave();
}

void TandrelDoc::OnFileSaveAs()
{
    FileDialog dialog(false, QStringLiteral("bmp"), GetPathName(),
                      OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_ENABLESIZING, QString::fromUtf8(kSaveFilter));
    if (dialog.DoModal() != IDOK)
        return;
    const QString path = dialog.GetPathName();
    if (OnSaveDocument(path))
        SetPathName(path, true);
}
