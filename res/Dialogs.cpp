/*
 * Registers the templates of the about box, the zoom bar and the resize dialog. Each is a
 * DialogRes holding a list of controls built by control(), with positions and sizes written out by
 * hand. Controls that code has to find carry an IDC_ number or a standard button number, and the
 * others have -1. Control numbers repeat between templates: IDC_ZOOM_OUT and IDC_OLD_WIDTH are
 * both 1002, so a number identifies a control only within its own dialog.
 */
#include "res/Ids.h"
#include "res/ResourceTables.h"
#include "res/Version.h"

#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"

using namespace fw;

namespace {

using Kind = ControlRes::Kind;

// Builds one control entry. The text is decoded as UTF-8, and style stays 0 for controls such as
// the group boxes that ask for nothing special.
ControlRes control(Kind kind, int id, const char* text, int x, int y, int cx, int cy, unsigned style = 0)
{
    return ControlRes{kind, id, QString::fromUtf8(text), x, y, cx, cy, style};
}

} // namespace

void RegisterDialogs()
{
    const QString font = QStringLiteral("MS Shell Dlg");

    // The icon control names its picture by number in its text: "128" is the value of
    // IDR_MAINFRAME, so renumbering that resource means changing this string too.
    Resources::AddDialog(IDD_ABOUTBOX, DialogRes{
        QStringLiteral("About Tandrel"), font, 8, 235, 55, false, {
            control(Kind::Icon, -1, "128", 11, 17, 20, 20),
            control(Kind::Static, -1, "Tandrel Version " TANDREL_VERSION_SHORT, 40, 10, 119, 8, SS_NOPREFIX | WS_GROUP),
            control(Kind::Static, -1, "Copyright (C) 2026 Korvath's programs.\nAll rights reserved.", 40, 25, 133, 16,
                    WS_GROUP),
            control(Kind::DefPushButton, IDOK, "OK", 178, 7, 50, 16, WS_TABSTOP | WS_GROUP),
        }});

    // The combo box is 153 high in a bar of 16 because, as in Windows dialog templates, its height
    // takes in the dropped list.
    Resources::AddDialog(IDR_MAINFRAME, DialogRes{
        QString(), font, 8, 181, 16, true, {
            control(Kind::Static, -1, "Zoom:", 4, 4, 21, 8, WS_GROUP),
            control(Kind::ComboBox, IDC_ZOOM, "", 27, 2, 48, 153, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP),
            control(Kind::PushButton, IDC_ZOOM_IN, "In", 78, 2, 16, 12, WS_TABSTOP),
            control(Kind::PushButton, IDC_ZOOM_OUT, "Out", 98, 2, 16, 12, WS_TABSTOP),
            control(Kind::CheckBox, IDC_RESIZE_WINDOW, "Resize window", 118, 3, 63, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        }});

    // The two pairs of edit fields differ in one flag: new sizes take digits, old sizes are
    // read-only.
    const unsigned newField = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const unsigned oldField = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    // Only the labels of the new fields have an & mnemonic, so Alt+W and Alt+H are not claimed
    // twice by the old ones.
    Resources::AddDialog(IDD_RESIZE, DialogRes{
        QStringLiteral("Resize image"), font, 8, 188, 92, false, {
            control(Kind::GroupBox, -1, "New dimensions", 95, 7, 86, 44),
            control(Kind::Static, -1, "&Width:", 102, 20, 22, 8, WS_GROUP),
            control(Kind::Edit, IDC_NEW_WIDTH, "", 127, 17, 50, 14, newField),
            control(Kind::Static, -1, "&Height:", 102, 36, 24, 8, WS_GROUP),
            control(Kind::Edit, IDC_NEW_HEIGHT, "", 127, 33, 50, 14, newField),
            control(Kind::CheckBox, IDC_LOCK_ASPECT, "Lock &aspect ratio", 14, 55, 70, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
            control(Kind::DefPushButton, IDOK, "Resize", 39, 71, 50, 14, WS_TABSTOP),
            control(Kind::PushButton, IDCANCEL, "Cancel", 98, 71, 50, 14, WS_TABSTOP),
            control(Kind::GroupBox, -1, "Old dimensions", 7, 7, 86, 44),
            control(Kind::Static, -1, "Width:", 14, 20, 22, 8, WS_GROUP),
            control(Kind::Edit, IDC_OLD_WIDTH, "", 39, 17, 50, 14, oldField),
            control(Kind::Static, -1, "Height:", 14, 36, 24, 8, WS_GROUP),
            control(Kind::Edit, IDC_OLD_HEIGHT, "", 39, 33, 50, 14, oldField),
        }});
}
