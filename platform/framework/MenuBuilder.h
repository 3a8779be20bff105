#pragma once

#include "platform/framework/Resources.h"

class QAction;
class QMenu;
class QMenuBar;

namespace fw {

class MDIFrameWnd;

// Builds a frame's menu bar from a menu resource and keeps it current: item
// states come from the command route when a pop-up opens, the recent-file
// placeholder expands to the list, and the Window pop-up lists the windows.
class MenuBuilder {
public:
    MenuBuilder(MDIFrameWnd* frame, QMenuBar* bar);

    bool Show(int menuId);
    // Brings every item of popup up to date, as when it opens.
    void UpdatePopup(QMenu* popup);

private:
    QMenu* Build(const MenuItemRes& item, QWidget* parent);
    void UpdateRecentFiles(QMenu* popup, QAction* placeholder);
    void UpdateWindowList(QMenu* popup);

    MDIFrameWnd* frame_;
    QMenuBar* bar_;
    int menuId_ = -1;
};

// Menu text for recent-file entry index (0-based): "&1 name" ... "1&0 name", "11 name".
QString RecentFileMenuText(int index, const QString& displayName);

} // namespace fw
