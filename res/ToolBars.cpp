#include "res/Ids.h"
#include "res/ResourceTables.h"

#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

using namespace fw;

void RegisterToolBars()
{
    // res/toolbar.bmp holds one image per button, in the order the buttons
    // appear here: Open, Save, Save As, Cut, Copy, Paste, Print, About.
    Resources::AddToolBar(IDR_MAINFRAME, {
        16, 15,
        {
            ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS,
            0,
            ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
            0,
            ID_FILE_PRINT, ID_APP_ABOUT,
        },
        std::vector<std::uint8_t>(kToolBarBitmap, kToolBarBitmap + kToolBarBitmapSize),
    });
}
