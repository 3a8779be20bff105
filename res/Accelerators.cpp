/*
 * Registers the main window's key table, in which each entry ties a key and its modifiers to a
 * command number. The numbers are the ones the menus and strings use.
 */
#include "res/Ids.h"
#include "res/ResourceTables.h"

#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

#include <Qt>

using namespace fw;

void RegisterAccelerators()
{
    using K = AccelRes::Kind;
    const unsigned ctrl = Qt::ControlModifier;
    const unsigned shift = Qt::ShiftModifier;
    const unsigned alt = Qt::AltModifier;
    // Copy, cut, paste and undo have two entries each, so both keys must follow if the command
    // changes. The zoom entries give a character and no modifiers, since the key that types '+' or
    // '*' varies with the keyboard layout.
    Resources::AddAccelerators(IDR_MAINFRAME, {
        {K::VirtKey, Qt::Key_C, ctrl, ID_EDIT_COPY},
        {K::VirtKey, Qt::Key_Insert, ctrl, ID_EDIT_COPY},
        {K::VirtKey, Qt::Key_Delete, shift, ID_EDIT_CUT},
        {K::VirtKey, Qt::Key_X, ctrl, ID_EDIT_CUT},
        {K::VirtKey, Qt::Key_V, ctrl, ID_EDIT_PASTE},
        {K::VirtKey, Qt::Key_Insert, shift, ID_EDIT_PASTE},
        {K::VirtKey, Qt::Key_R, shift, ID_EDIT_RESIZE},
        {K::VirtKey, Qt::Key_Backspace, alt, ID_EDIT_UNDO},
        {K::VirtKey, Qt::Key_Z, ctrl, ID_EDIT_UNDO},
        {K::VirtKey, Qt::Key_O, ctrl, ID_FILE_OPEN},
        {K::VirtKey, Qt::Key_P, ctrl, ID_FILE_PRINT},
        {K::VirtKey, Qt::Key_S, ctrl, ID_FILE_SAVE},
        {K::VirtKey, Qt::Key_F6, 0, ID_NEXT_PANE},
        {K::VirtKey, Qt::Key_F6, shift, ID_PREV_PANE},
        {K::Char, '+', 0, ID_VIEW_ZOOMIN},
        {K::Char, '-', 0, ID_VIEW_ZOOMOUT},
        {K::Char, '*', 0, ID_VIEW_ZOOMFIT},
    });
}
