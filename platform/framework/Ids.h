/*
 * Unscoped enums, so the values pass as plain int or unsigned to message maps, resource lookups
 * and bar lookups. Several sets meet on purpose: a bar's id is also the command that toggles it,
 * and a plain click carries the same notification code as a command. Changing one number therefore
 * means checking its partner in another enum.
 */
#pragma once

// The framework's own command, control, message and string numbers. Program
// ids live with the program's resources.
namespace fw {

enum StdCommand : int {
    ID_SEPARATOR = 0,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    // With ID_FILE_MRU_LAST this spans 16 ids, 57616 to 57631.
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_LAST = 57631,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_WINDOW_TILE_VERT = 57652,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_INDICATOR_EXT = 59136,
    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    // Items of the Window menu's list of open windows.
    ID_WINDOW_LIST_FIRST = 0xFF00,
    // Inclusive, which leaves room for 255 windows.
    ID_WINDOW_LIST_LAST = 0xFFFE,
};

enum StdBarId : int {
    // The same number as ID_VIEW_TOOLBAR (59392), as the next one is ID_VIEW_STATUS_BAR; FrameWnd
    // finds the bar from the command through this.
    AFX_IDW_TOOLBAR = 0xE800,
    AFX_IDW_STATUS_BAR = 0xE801,
    AFX_IDW_REBAR = 0xE804,
    AFX_IDW_DIALOGBAR = 0xE805,
};

enum StdString : int {
    IDS_APP_TITLE = 57344,
    IDS_IDLE_MESSAGE = 57345,
    IDP_FAILED_TO_SAVE_DOC = 61698,
    IDP_ASK_TO_SAVE = 61699,
    IDP_PARSE_INT = 61712,
};

enum DialogResult : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The low four bits choose the buttons and the next four the icon, joined with "|": MB_YESNO |
// MB_ICONQUESTION is 0x24. Compare each group as a whole, since 0x30 contains the bits of both
// 0x10 and 0x20.
enum MessageBoxStyle : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// Notification codes; a command is notification 0 of its id.
enum Notification : int {
    CN_COMMAND = 0,
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    CBN_KILLFOCUS = 4,
    EN_CHANGE = 0x0300,
    // Negative, so it cannot collide with the notification codes above.
    CN_UPDATE_COMMAND_UI = -1,
};

enum WindowMessage : int {
    WM_CREATE = 0x0001,
    WM_SIZE = 0x0005,
    WM_SHOWWINDOW = 0x0018,
    WM_CHILDACTIVATE = 0x0022,
};

} // namespace fw
