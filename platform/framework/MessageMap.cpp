/*
 * Finds the handler for a command, update or window message by walking a target's table and then
 * its base tables. The first matching row decides, so a derived class's entry hides the base's.
 */
#include "platform/framework/MessageMap.h"

#include "platform/framework/Ids.h"

namespace fw {

const MessageMap* CmdTarget::Map()
{
    // An empty table with no base, which ends a chain and matches nothing.
    static const MessageMap map;
    return &map;
}

bool CmdTarget::OnCmdMsg(int id, int code, CmdUI* ui)
{
    const bool update = code == CN_UPDATE_COMMAND_UI;
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageEntry& e : map->entries) {
            if (id < e.firstId || id > e.lastId)
                continue;
            if (update && e.kind == MessageEntry::Kind::Update) {
                e.update(*this, *ui);
                // A handler that declines ends the search here too: false is returned without
                // trying base tables, and the flag is reset for the next target.
                const bool declined = ui->continueRouting;
                ui->continueRouting = false;
                return !declined;
            }
            if (!update && e.kind == MessageEntry::Kind::Command && e.code == code) {
                // A set ui makes this a query, so the handler is reported but not run.
                if (ui)
                    return true;
                if (e.commandEx)
                    return e.commandEx(*this, id);
                e.command(*this, id);
                return true;
            }
        }
    }
    return false;
}

bool CmdTarget::DispatchWindowMessage(int message, int* result)
{
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageEntry& e : map->entries) {
            if (e.kind == MessageEntry::Kind::Message && e.code == message) {
                const int r = e.message(*this);
                if (result)
                    *result = r;
                return true;
            }
        }
    }
    return false;
}

} // namespace fw
