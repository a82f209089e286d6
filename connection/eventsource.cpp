/*
 * Finds the connection that posted an event by comparing serials, then reads the announced record
 * from that connection's store.
 */
#include "connection/eventsource.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"

WorkHandler* FindEventSource(const mainEvent& ev, std::initializer_list<WorkHandler*> held)
{
    // Source 0 is refused before the search, so it cannot match a connection.
    if (ev.source == 0)
        return nullptr;
    for (WorkHandler* conn : held) {
        if (conn && conn->Serial() == ev.source)
            return conn;
    }
    return nullptr;
}

bool TakeEventRecord(const mainEvent& ev, std::initializer_list<WorkHandler*> held, MsgData& out, bool peek)
{
    WorkHandler* conn = FindEventSource(ev, held);
    if (!conn) {
        CLogger::GetInstance()->LogInfo("event code:%d slot:%d dropped: source %d is not held", ev.code, ev.slot,
                                        ev.source);
        return false;
    }
    // The sequence number goes along with the slot so that the store can tell this record from a
    // later one in the same slot.
    return peek ? conn->PeekResponse(ev.slot, out, ev.seq) : conn->TakeResponse(ev.slot, out, ev.seq);
}
