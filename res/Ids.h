#pragma once

// Resource, command and control numbers of the program.
enum ResourceId : int {
    IDD_ABOUTBOX = 100,
    IDR_MAINFRAME = 128,
    IDR_IMAGETYPE = 129,
    IDD_RESIZE = 130,
};

enum CommandId : int {
    ID_VIEW_ZOOMIN = 32773,
    ID_VIEW_ZOOMOUT = 32774,
    ID_EDIT_RESIZE = 32779,
    ID_WINDOW_CLOSEALL = 32781,
    ID_VIEW_ZOOMFIT = 32782,
    ID_WINDOW_LINKVIEWS = 32783,
    ID_WINDOW_DIFFERENCE = 32784,
    // The status-bar pane of the pixel under the pointer.
    ID_INDICATOR_PIXEL = 32785,
    ID_VIEW_SHOWTRANSPARENCY = 32786,
};

enum ControlId : int {
    IDC_ZOOM = 1000,
    IDC_ZOOM_IN = 1001,
    IDC_ZOOM_OUT = 1002,
    IDC_OLD_WIDTH = 1002,
    IDC_OLD_HEIGHT = 1003,
    IDC_NEW_WIDTH = 1004,
    IDC_NEW_HEIGHT = 1005,
    IDC_LOCK_ASPECT = 1006,
    IDC_RESIZE_WINDOW = 1007,
};

// Puts every menu, key table, string, dialog template, icon and toolbar of
// the program into the framework's resource tables.
void RegisterResources();
