/*
 * Holds the program's resources in one process-wide store, with a separate id space for each kind.
 * Add calls fill the maps, and a later Add for the same id replaces the earlier entry. Lookups
 * hand back a copy or a pointer into the store, while icons are made from a registered function
 * and then cached.
 */
#include "platform/framework/Resources.h"

namespace fw {

namespace {

struct Store {
    std::map<int, QString> strings;
    std::map<int, MenuRes> menus;
    std::map<int, std::vector<AccelRes>> accelerators;
    std::map<int, DialogRes> dialogs;
    std::map<int, ToolBarRes> toolBars;
    std::map<int, std::function<QIcon()>> iconMakers;
    std::map<int, QIcon> icons;
};

Store& store()
{
    // Built on the first call, so registration also works from the initialisers of other static
    // objects.
    static Store s;
    return s;
}

// The pointer stays good while other ids are added, because std::map does not move its elements;
// Clear() leaves it dangling.
template <class M>
const typename M::mapped_type* find(const M& m, int id)
{
    auto it = m.find(id);
    return it == m.end() ? nullptr : &it->second;
}

} // namespace

void Resources::AddString(int id, const QString& text) { store().strings[id] = text; }
QString Resources::String(int id)
{
    const QString* s = find(store().strings, id);
    return s ? *s : QString();
}
bool Resources::HasString(int id) { return find(store().strings, id) != nullptr; }

void Resources::AddMenu(int id, MenuRes menu) { store().menus[id] = std::move(menu); }
const MenuRes* Resources::Menu(int id) { return find(store().menus, id); }

void Resources::AddAccelerators(int id, std::vector<AccelRes> table)
{
    store().accelerators[id] = std::move(table);
}
const std::vector<AccelRes>* Resources::Accelerators(int id) { return find(store().accelerators, id); }

void Resources::AddDialog(int id, DialogRes dialog) { store().dialogs[id] = std::move(dialog); }
const DialogRes* Resources::Dialog(int id) { return find(store().dialogs, id); }

void Resources::AddToolBar(int id, ToolBarRes toolBar) { store().toolBars[id] = std::move(toolBar); }
const ToolBarRes* Resources::ToolBar(int id) { return find(store().toolBars, id); }

void Resources::AddIcon(int id, std::function<QIcon()> make)
{
    store().iconMakers[id] = std::move(make);
    // Without this, an icon already drawn by the previous maker would keep being returned.
    store().icons.erase(id);
}

QIcon Resources::Icon(int id)
{
    if (const QIcon* icon = find(store().icons, id))
        return *icon;
    const auto* make = find(store().iconMakers, id);
    if (!make)
        return QIcon();
    // The maker runs once per registration, and even a null icon it returns is cached.
    return store().icons[id] = (*make)();
}

void Resources::Clear() { store() = Store(); }

QString SubString(const QString& text, int index)
{
    const QStringList parts = text.split(QLatin1Char('\n'));
    // For "Open\nOpen a file" index 1 gives "Open a file". An empty field and an absent one look
    // the same to the caller.
    return index >= 0 && index < parts.size() ? parts[index] : QString();
}

} // namespace fw
