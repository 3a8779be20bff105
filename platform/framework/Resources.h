#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace fw {

// Menu item flags.
enum MenuFlag : unsigned {
    MF_GRAYED = 0x0001,
    MF_CHECKED = 0x0008,
};

// One menu item: a command (id, text), a separator (no text), or a pop-up
// (text and a non-empty list of items). "&" marks the access key, "\t" the
// start of the key hint.
struct MenuItemRes {
    QString text;
    int id = 0;
    unsigned flags = 0;
    std::vector<MenuItemRes> popup;

    bool IsSeparator() const { return text.isEmpty() && popup.empty(); }
    bool IsPopup() const { return !popup.empty(); }
};

using MenuRes = std::vector<MenuItemRes>;

inline MenuItemRes MenuCommand(const char* text, int id, unsigned flags = 0)
{
    return MenuItemRes{QString::fromUtf8(text), id, flags, {}};
}
inline MenuItemRes MenuSeparator() { return MenuItemRes{}; }
inline MenuItemRes MenuPopup(const char* text, std::vector<MenuItemRes> items)
{
    return MenuItemRes{QString::fromUtf8(text), 0, 0, std::move(items)};
}

// Key-table entry. A virtual-key entry matches its Qt key with exactly its
// modifiers; a character entry matches the typed character without Alt.
struct AccelRes {
    enum class Kind { VirtKey, Char };
    Kind kind = Kind::VirtKey;
    int key = 0;  // Qt::Key for VirtKey, the character for Char
    unsigned modifiers = 0;  // Qt::KeyboardModifiers without keypad
    int command = 0;
};

// Control and dialog style bits the layer understands.
enum Style : unsigned {
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    WS_VSCROLL = 0x00200000,
    WS_BORDER = 0x00800000,
    ES_READONLY = 0x0800,
    ES_NUMBER = 0x2000,
    ES_AUTOHSCROLL = 0x0080,
    SS_NOPREFIX = 0x0080,
    BS_AUTOCHECKBOX = 0x0003,
    CBS_DROPDOWN = 0x0002,
};

struct ControlRes {
    enum class Kind { Static, Icon, PushButton, DefPushButton, CheckBox, Edit, ComboBox, GroupBox };
    Kind kind = Kind::Static;
    int id = -1;
    QString text;  // for an icon: the icon's resource id as decimal text
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    unsigned style = 0;
};

struct DialogRes {
    QString caption;
    QString fontFamily;
    int pointSize = 8;
    int cx = 0, cy = 0;  // dialog units
    bool child = false;  // a bar's child window rather than a pop-up dialog
    std::vector<ControlRes> controls;  // template order is tab order
};

// A toolbar: its items in order, a command id per button and 0 for a
// separator, and one bitmap holding the buttons' images side by side, image k
// for the k-th button, so the bar's layout and its picture stay in step.
struct ToolBarRes {
    int buttonWidth = 0;
    int buttonHeight = 0;
    std::vector<int> items;
    std::vector<std::uint8_t> bitmap;  // the bytes of a BMP file
};

// The program's resources, registered once at start and looked up by number.
class Resources {
public:
    static void AddString(int id, const QString& text);
    static QString String(int id);  // empty when missing
    static bool HasString(int id);

    static void AddMenu(int id, MenuRes menu);
    static const MenuRes* Menu(int id);

    static void AddAccelerators(int id, std::vector<AccelRes> table);
    static const std::vector<AccelRes>* Accelerators(int id);

    static void AddDialog(int id, DialogRes dialog);
    static const DialogRes* Dialog(int id);

    static void AddToolBar(int id, ToolBarRes toolBar);
    static const ToolBarRes* ToolBar(int id);

    // Icons are drawn on first use, once the window system is up.
    static void AddIcon(int id, std::function<QIcon()> make);
    static QIcon Icon(int id);

    static void Clear();
};

// "a\nb\nc" field n (0-based), empty when absent.
QString SubString(const QString& text, int index);

} // namespace fw
