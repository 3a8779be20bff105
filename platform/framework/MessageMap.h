#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

namespace fw {

class CmdTarget;

// The state an update handler sets for one command: enabled, check mark, text.
class CmdUI {
public:
    explicit CmdUI(int id) : m_nID(id) {}
    virtual ~CmdUI() = default;

    virtual void Enable(bool on = true) { enabled = on; enableChanged = true; }
    virtual void SetCheck(int state = 1) { check = state; }
    virtual void SetText(const QString& value) { text = value; textChanged = true; }
    // The handler leaves the command to the next target on the route.
    void ContinueRouting() { continueRouting = true; }

    const int m_nID;
    bool enabled = false;
    bool enableChanged = false;
    int check = -1;  // -1: never set
    QString text;
    bool textChanged = false;
    bool continueRouting = false;
};

// One row of a class's message table: a command or control notification, an
// update handler, or a window message, bound by number to a member function.
struct MessageEntry {
    enum class Kind { Command, Update, Message };
    Kind kind = Kind::Command;
    int code = 0;     // notification code for commands, message number for messages
    int firstId = 0;
    int lastId = 0;
    std::function<void(CmdTarget&, int id)> command;
    // A command handler that may decline: false passes the command on along the route.
    std::function<bool(CmdTarget&, int id)> commandEx;
    std::function<void(CmdTarget&, CmdUI&)> update;
    std::function<int(CmdTarget&)> message;
};

struct MessageMap {
    const MessageMap* base = nullptr;
    std::vector<MessageEntry> entries;
};

template <class T>
MessageEntry OnCommand(int id, void (T::*fn)())
{
    MessageEntry e;
    e.firstId = e.lastId = id;
    e.command = [fn](CmdTarget& t, int) { (static_cast<T&>(t).*fn)(); };
    return e;
}

template <class T>
MessageEntry OnCommandRange(int firstId, int lastId, void (T::*fn)(int))
{
    MessageEntry e;
    e.firstId = firstId;
    e.lastId = lastId;
    e.command = [fn](CmdTarget& t, int id) { (static_cast<T&>(t).*fn)(id); };
    return e;
}

template <class T>
MessageEntry OnCommandRangeEx(int firstId, int lastId, bool (T::*fn)(int))
{
    MessageEntry e;
    e.firstId = firstId;
    e.lastId = lastId;
    e.commandEx = [fn](CmdTarget& t, int id) { return (static_cast<T&>(t).*fn)(id); };
    return e;
}

template <class T>
MessageEntry OnNotify(int controlId, int code, void (T::*fn)())
{
    MessageEntry e = OnCommand(controlId, fn);
    e.code = code;
    return e;
}

template <class T>
MessageEntry OnUpdateCommand(int id, void (T::*fn)(CmdUI*))
{
    MessageEntry e;
    e.kind = MessageEntry::Kind::Update;
    e.firstId = e.lastId = id;
    e.update = [fn](CmdTarget& t, CmdUI& ui) { (static_cast<T&>(t).*fn)(&ui); };
    return e;
}

template <class T>
MessageEntry OnUpdateCommandRange(int firstId, int lastId, void (T::*fn)(CmdUI*))
{
    MessageEntry e = OnUpdateCommand(firstId, fn);
    e.lastId = lastId;
    return e;
}

template <class T>
MessageEntry OnMessage(int message, int (T::*fn)())
{
    MessageEntry e;
    e.kind = MessageEntry::Kind::Message;
    e.code = message;
    e.message = [fn](CmdTarget& t) { return (static_cast<T&>(t).*fn)(); };
    return e;
}

template <class T>
MessageEntry OnMessage(int message, void (T::*fn)())
{
    MessageEntry e;
    e.kind = MessageEntry::Kind::Message;
    e.code = message;
    e.message = [fn](CmdTarget& t) { (static_cast<T&>(t).*fn)(); return 0; };
    return e;
}

// Anything that can receive commands through its message table.
class CmdTarget {
public:
    virtual ~CmdTarget() = default;

    static const MessageMap* Map();
    virtual const MessageMap* GetMessageMap() const { return Map(); }

    // Looks in this object's own table chain only; routing is the caller's.
    // code CN_COMMAND with ui == nullptr runs the handler; with ui set it only
    // asks whether one exists. code CN_UPDATE_COMMAND_UI runs an update handler.
    virtual bool OnCmdMsg(int id, int code, CmdUI* ui);

    // Runs the table's handler for a window message; false when there is none.
    bool DispatchWindowMessage(int message, int* result = nullptr);
};

} // namespace fw
