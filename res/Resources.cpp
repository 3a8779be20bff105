/*
 * Runs the six registration functions one after another, strings first.
 */
#include "res/Ids.h"
#include "res/ResourceTables.h"

void RegisterResources()
{
    RegisterStrings();
    RegisterMenus();
    RegisterAccelerators();
    RegisterDialogs();
    RegisterIcons();
    RegisterToolBars();
}
