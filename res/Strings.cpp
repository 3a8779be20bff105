/*
 * Registers the program's texts by number: a static table supplies those with their own wording,
 * then a loop gives the remaining recent-file commands one shared text. Command numbers are the
 * same ones the menus and toolbar use, which is how a text belongs to its command. Keeping the
 * texts in a table means a new one needs only a new row.
 */
#include "res/Ids.h"
#include "res/ResourceTables.h"

#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

using namespace fw;

void RegisterStrings()
{
    // The id is a plain int because the rows mix values from several enumerations with bare
    // numbers. The text points at a string literal, so nothing has to be freed.
    struct Entry {
        int id;
        const char* text;
    };
    // Newlines divide a text into fields. A command's row usually holds a long description and
    // then a short name, as in "Save the image" and "Save". The IDR_IMAGETYPE row has seven
    // fields, of which the first, fourth and fifth are empty; their newlines must stay, or the
    // later fields move to another position. The %1 in the save question is registered unexpanded.
    static const Entry strings[] = {
        {IDR_MAINFRAME, "Tandrel"},
        {IDR_IMAGETYPE, "\nImage\nImage\n\n\nTandrel.Document\nImage"},
        {IDS_APP_TITLE, "Tandrel"},
        {IDS_IDLE_MESSAGE, "Ready"},
        {ID_FILE_OPEN, "Open an image\nOpen"},
        {ID_FILE_CLOSE, "Close the image\nClose"},
        {ID_FILE_SAVE, "Save the image\nSave"},
        {ID_FILE_SAVE_AS, "Save the image with a new name\nSave As"},
        {ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup"},
        {ID_FILE_PRINT, "Print the active document\nPrint"},
        {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
        {ID_FILE_MRU_FILE1, "Open this image"},
        {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
        {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
        {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
        {ID_EDIT_UNDO, "Undo the last action\nUndo"},
        {ID_EDIT_REDO, "Redo the previously undone action\nRedo"},
        {ID_EDIT_RESIZE, "Resize the image to specific dimensions\nResize"},
        {ID_VIEW_ZOOMIN, "Zoom in on the image\nZoom in"},
        {ID_VIEW_ZOOMOUT, "Zoom out on the image\nZoom out"},
        {ID_VIEW_ZOOMFIT, "Zoom so that the whole image is visible\nZoom to Fit"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
        {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
        {ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
        {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {ID_WINDOW_TILE_VERT, "Arrange windows side by side\nTile Side by Side"},
        {ID_WINDOW_CLOSEALL, "Close all open images\nClose all"},
        {ID_VIEW_SHOWTRANSPARENCY, "Draw transparent images over a checkerboard\nShow Transparency"},
        {ID_WINDOW_LINKVIEWS, "Zoom and scroll every image window together\nLink Views"},
        {ID_WINDOW_DIFFERENCE, "Show where the active image differs from the one active before it\nDifference"},
        {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
        {ID_APP_EXIT, "Quit Tandrel\nExit"},
        // The pixel pane is as wide as its longest text: five-digit coordinates, an indexed pixel.
        {ID_INDICATOR_PIXEL, "00000, 00000  index 000: 000 000 000"},
        {ID_INDICATOR_EXT, "EXT"},
        {ID_INDICATOR_CAPS, "CAP"},
        {ID_INDICATOR_NUM, "NUM"},
        {ID_INDICATOR_SCRL, "SCRL"},
        {59140, "OVR"},
        {59141, "REC"},
        {IDP_ASK_TO_SAVE, "Save changes to %1?"},
        {IDP_PARSE_INT, "Please enter an integer."},
        {IDP_FAILED_TO_SAVE_DOC, "Failed to save document."},
    };
    // The literals are decoded as UTF-8, so any non-ASCII text added above must be stored in that
    // encoding.
    for (const Entry& e : strings)
        Resources::AddString(e.id, QString::fromUtf8(e.text));
    // Starts one past ID_FILE_MRU_FILE1 because the table already gives that entry its own text,
    // and includes ID_FILE_MRU_LAST. If the last number were four above the first, this would add
    // four strings.
    for (int id = ID_FILE_MRU_FILE1 + 1; id <= ID_FILE_MRU_LAST; ++id)
        Resources::AddString(id, QStringLiteral("Open this document"));
}
