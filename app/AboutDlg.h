/*
 * A dialog with no handlers or state of its own.
 */
#pragma once

#include "platform/framework/Dialog.h"

class CAboutDlg : public fw::Dialog {
public:
    CAboutDlg();
};
