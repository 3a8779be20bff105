/*
 * Turns a menu resource into Qt menus and refreshes them whenever a pop-up is about to open. Each
 * command action carries its number as a dynamic property, and the update code reads that number
 * back instead of keeping a table of its own. Show fills the bar through the recursive Build,
 * which hooks a pop-up's opening to UpdatePopup. That call first rebuilds the recent-file and
 * window entries, then asks the frame's router for the state of the remaining commands. The signal
 * handlers capture the builder itself, so it has to outlive the menus it made.
 */
#include "platform/framework/MenuBuilder.h"

#include "platform/framework/Application.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/RecentFileList.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>

namespace fw {

namespace {

// These tags mark what the update functions added, so that a later refresh can find and remove
// just those actions.
const char* kId = "fwCommandId";
const char* kRecent = "fwRecentEntry";
const char* kWindowList = "fwWindowList";
const char* kPlaceholder = "fwRecentPlaceholder";

int commandOf(const QAction* a)
{
    // Separators and actions that open a submenu are never tagged, so they yield 0, which
    // UpdatePopup takes as "no command".
    const QVariant v = a->property(kId);
    return v.isValid() ? v.toInt() : 0;
}

QString escapeAmpersands(QString s)
{
    // Qt treats a single ampersand as a mnemonic marker, so "R&D" has to be passed as "R&&D" to
    // show as typed.
    return s.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString RecentFileMenuText(int index, const QString& displayName)
{
    const int n = index + 1;
    // Index 0 gives "&1" and index 9 gives "1&0", so the tenth entry answers to the key 0; from
    // index 10 ("11") on there is no mnemonic.
    QString number;
    if (n < 10)
        number = QStringLiteral("&%1").arg(n);
    else if (n == 10)
        number = QStringLiteral("1&0");
    else
        number = QString::number(n);
    return number + QLatin1Char(' ') + escapeAmpersands(displayName);
}

MenuBuilder::MenuBuilder(MDIFrameWnd* frame, QMenuBar* bar) : frame_(frame), bar_(bar) {}

bool MenuBuilder::Show(int menuId)
{
    if (menuId == menuId_)
        return true;
    // The lookup comes before the bar is cleared, so an unknown menu number leaves the current
    // menu standing.
    const MenuRes* menu = Resources::Menu(menuId);
    if (!menu)
        return false;
    // Clearing the bar drops its actions but not the pop-ups, which are children of the bar and
    // would pile up with each switch. Deferred deletion lets a menu that is still delivering a
    // signal finish first.
    bar_->clear();
    for (QMenu* old : bar_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    for (const MenuItemRes& item : *menu) {
        if (item.IsPopup())
            bar_->addMenu(Build(item, bar_));
        else if (!item.IsSeparator()) {
            // A plain item directly on the bar runs its command when clicked; it belongs to no
            // pop-up, so UpdatePopup never refreshes it.
            QAction* a = bar_->addAction(item.text);
            a->setProperty(kId, item.id);
            QObject::connect(a, &QAction::triggered, bar_,
                             [this, id = item.id] { frame_->Router().ExecuteCommand(id); });
        }
    }
    menuId_ = menuId;
    return true;
}

QMenu* MenuBuilder::Build(const MenuItemRes& item, QWidget* parent)
{
    auto* popup = new QMenu(item.text, parent);
    for (const MenuItemRes& sub : item.popup) {
        if (sub.IsSeparator()) {
            popup->addSeparator();
        } else if (sub.IsPopup()) {
            // The submenu is a child of this pop-up, so deleting a top-level menu takes the whole
            // tree with it.
            popup->addMenu(Build(sub, popup));
        } else {
            QAction* a = popup->addAction(sub.text);
            a->setProperty(kId, sub.id);
            // The resource's grayed and checked flags give only the starting state; opening the
            // pop-up replaces the enabled state with the router's answer.
            a->setEnabled(!(sub.flags & MF_GRAYED));
            if (sub.flags & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            // UpdateRecentFiles changes this action's command number, so the placeholder is
            // recognised later by its tag and not by its number.
            if (sub.id == ID_FILE_MRU_FILE1)
                a->setProperty(kPlaceholder, true);
            QObject::connect(a, &QAction::triggered, popup,
                             [this, id = sub.id] { frame_->Router().ExecuteCommand(id); });
        }
    }
    QObject::connect(popup, &QMenu::aboutToShow, popup, [this, popup] { UpdatePopup(popup); });
    QObject::connect(popup, &QMenu::hovered, popup, [this](QAction* a) { frame_->ShowPrompt(commandOf(a)); });
    QObject::connect(popup, &QMenu::aboutToHide, popup, [this] { frame_->ShowIdleMessage(); });
    return popup;
}

void MenuBuilder::UpdatePopup(QMenu* popup)
{
    // This pass only looks; the rebuilding waits until the loop is over. Any one of the four
    // arranging commands identifies the Window pop-up.
    QAction* placeholder = nullptr;
    bool arranges = false;
    for (QAction* a : popup->actions()) {
        if (a->property(kPlaceholder).toBool())
            placeholder = a;
        const int id = commandOf(a);
        if (id == ID_WINDOW_CASCADE || id == ID_WINDOW_TILE_HORZ || id == ID_WINDOW_TILE_VERT || id == ID_WINDOW_ARRANGE)
            arranges = true;
    }
    if (placeholder)
        UpdateRecentFiles(popup, placeholder);
    if (arranges)
        UpdateWindowList(popup);

    // The action list is fetched again so that recent-file entries just inserted get their state
    // too. Window entries are skipped because UpdateWindowList has already set their check marks.
    for (QAction* a : popup->actions()) {
        const int id = commandOf(a);
        if (id == 0 || a->menu() || a->property(kWindowList).toBool())
            continue;
        CmdUI ui(id);
        frame_->Router().UpdateCmdUI(ui);
        // CmdUI starts out disabled, so a command whose state nothing sets ends up grayed. A check
        // of -1 leaves the existing mark alone.
        a->setEnabled(ui.enabled);
        if (ui.check >= 0) {
            a->setCheckable(true);
            a->setChecked(ui.check != 0);
        }
        if (ui.textChanged)
            a->setText(ui.text);
    }
}

void MenuBuilder::UpdateRecentFiles(QMenu* popup, QAction* placeholder)
{
    for (QAction* a : popup->actions())
        if (a->property(kRecent).toBool()) {
            // Removal takes the entry out of the menu at once, while the object itself lives until
            // the event loop runs. The loop walks a copy of the action list, so removing is
            // harmless to it.
            popup->removeAction(a);
            a->deleteLater();
        }
    Application* app = Application::Get();
    RecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    const int count = list ? list->Count() : 0;
    // An empty list leaves the grayed placeholder in place.
    placeholder->setVisible(count == 0);
    // With entries present, the first one takes over ID_FILE_MRU_FILE1 and the hidden placeholder
    // drops to 0, so UpdatePopup passes it by. Once the list is empty it gets its number back.
    placeholder->setProperty(kId, count == 0 ? ID_FILE_MRU_FILE1 : 0);
    for (int i = 0; i < count; ++i) {
        auto* a = new QAction(RecentFileMenuText(i, list->GetDisplayName(i)), popup);
        const int id = ID_FILE_MRU_FILE1 + i;
        a->setProperty(kId, id);
        a->setProperty(kRecent, true);
        QObject::connect(a, &QAction::triggered, popup, [this, id] { frame_->Router().ExecuteCommand(id); });
        // Inserting each entry before the placeholder keeps list order and uses the hidden action
        // as a fixed anchor for the next refresh.
        popup->insertAction(placeholder, a);
    }
}

void MenuBuilder::UpdateWindowList(QMenu* popup)
{
    // The old separator carries the same tag, so it goes too; with no children left, the pop-up
    // ends without a stray line.
    for (QAction* a : popup->actions())
        if (a->property(kWindowList).toBool()) {
            popup->removeAction(a);
            a->deleteLater();
        }
    const auto& children = frame_->Children();
    if (children.empty())
        return;
    QAction* sep = popup->addSeparator();
    sep->setProperty(kWindowList, true);
    MDIChildWnd* active = frame_->MDIGetActive();
    // The list ends at the last child or at the last reserved command number, whichever comes
    // first. Window 9 is labelled "&9 " and window 10 "10 ", without a mnemonic.
    for (std::size_t i = 0; i < children.size() && ID_WINDOW_LIST_FIRST + int(i) <= ID_WINDOW_LIST_LAST; ++i) {
        MDIChildWnd* child = children[i].get();
        const QString label = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QStringLiteral("%1 ").arg(i + 1);
        QAction* a = popup->addAction(label + escapeAmpersands(child->GetWindowText()));
        const int id = ID_WINDOW_LIST_FIRST + int(i);
        a->setProperty(kId, id);
        a->setProperty(kWindowList, true);
        a->setCheckable(true);
        a->setChecked(child == active);
        // Window entries go straight to the frame by number and bypass the command router.
        QObject::connect(a, &QAction::triggered, popup, [this, id] { frame_->OnWindowList(id); });
    }
}

} // namespace fw
