/*
 * Builds two menu bars as nested literals and hands each to the framework's resource tables under
 * its own id: a short one for IDR_MAINFRAME, and a fuller one with Edit and Window popups for
 * IDR_IMAGETYPE. An entry carries only its label, a command number and sometimes a flag; no
 * handler is attached here. Entries found in both bars are written out twice, so a changed label
 * or id has to be changed in both.
 */
#include "res/Ids.h"
#include "res/ResourceTables.h"

#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

using namespace fw;

// The key named after a tab is label text; key tables are registered separately by
// RegisterAccelerators, so the two have to agree. Each command number used here also has a text in
// RegisterStrings.
void RegisterMenus()
{
    // The recent-file entry starts greyed and is a single item holding ID_FILE_MRU_FILE1, the
    // first number of a range that RegisterStrings fills up to ID_FILE_MRU_LAST.
    Resources::AddMenu(IDR_MAINFRAME, {
        MenuPopup("&File", {
            MenuCommand("&Open...\tCtrl+O", ID_FILE_OPEN),
            MenuSeparator(),
            MenuCommand("P&rint Setup...", ID_FILE_PRINT_SETUP),
            MenuSeparator(),
            MenuCommand("Recent File", ID_FILE_MRU_FILE1, MF_GRAYED),
            MenuSeparator(),
            MenuCommand("E&xit", ID_APP_EXIT),
        }),
        MenuPopup("&View", {
            MenuCommand("&Toolbar", ID_VIEW_TOOLBAR),
            MenuCommand("&Status Bar", ID_VIEW_STATUS_BAR),
        }),
        MenuPopup("&Help", {
            MenuCommand("&About Tandrel...", ID_APP_ABOUT),
        }),
    });

    // Letters after & must stay distinct within one popup: in View, T and S go to Toolbar and
    // Status Bar, so Show Transparency uses r.
    Resources::AddMenu(IDR_IMAGETYPE, {
        MenuPopup("&File", {
            MenuCommand("&Open...\tCtrl+O", ID_FILE_OPEN),
            MenuCommand("&Close", ID_FILE_CLOSE),
            MenuCommand("&Save\tCtrl+S", ID_FILE_SAVE),
            MenuCommand("Save &As...", ID_FILE_SAVE_AS),
            MenuSeparator(),
            MenuCommand("&Print...\tCtrl+P", ID_FILE_PRINT),
            MenuCommand("Print Pre&view", ID_FILE_PRINT_PREVIEW),
            MenuCommand("P&rint Setup...", ID_FILE_PRINT_SETUP),
            MenuSeparator(),
            MenuCommand("Recent File", ID_FILE_MRU_FILE1, MF_GRAYED),
            MenuSeparator(),
            MenuCommand("E&xit", ID_APP_EXIT),
        }),
        MenuPopup("&Edit", {
            MenuCommand("&Undo\tCtrl+Z", ID_EDIT_UNDO),
            MenuCommand("&Redo\tCtrl+Y", ID_EDIT_REDO),
            MenuSeparator(),
            MenuCommand("Resize...\tShift+R", ID_EDIT_RESIZE),
            MenuSeparator(),
            MenuCommand("Cu&t\tCtrl+X", ID_EDIT_CUT),
            MenuCommand("&Copy\tCtrl+C", ID_EDIT_COPY),
            MenuCommand("&Paste\tCtrl+V", ID_EDIT_PASTE),
        }),
        MenuPopup("&View", {
            MenuCommand("Zoom &in\t+", ID_VIEW_ZOOMIN),
            MenuCommand("Zoom &out\t-", ID_VIEW_ZOOMOUT),
            MenuCommand("Zoom to &Fit\t*", ID_VIEW_ZOOMFIT),
            MenuSeparator(),
            MenuCommand("&Toolbar", ID_VIEW_TOOLBAR),
            MenuCommand("&Status Bar", ID_VIEW_STATUS_BAR),
            MenuSeparator(),
            MenuCommand("Show T&ransparency", ID_VIEW_SHOWTRANSPARENCY),
        }),
        MenuPopup("&Window", {
            MenuCommand("&Cascade", ID_WINDOW_CASCADE),
            MenuCommand("&Tile", ID_WINDOW_TILE_HORZ),
            MenuCommand("Tile &Side by Side", ID_WINDOW_TILE_VERT),
            MenuCommand("&Arrange Icons", ID_WINDOW_ARRANGE),
            MenuSeparator(),
            MenuCommand("Close all images", ID_WINDOW_CLOSEALL),
            MenuSeparator(),
            MenuCommand("&Link Views", ID_WINDOW_LINKVIEWS),
            MenuCommand("&Difference", ID_WINDOW_DIFFERENCE),
        }),
        MenuPopup("&Help", {
            MenuCommand("&About Tandrel...", ID_APP_ABOUT),
        }),
    });
}
