#pragma once
// The receiver side of the source rule: a posted mainEvent names the
// connection that posted it (its serial; 0 for the app context's ring). A
// receiver takes the record only from that connection's store, and drops the
// event when it no longer holds that connection.

#include "core/msgdata.h"

#include <initializer_list>

class mainEvent;
class WorkHandler;

// GUI thread. The connection among `held` (null entries allowed) that posted
// `ev`; null for source 0 or a connection the receiver no longer holds.
WorkHandler* FindEventSource(const mainEvent& ev, std::initializer_list<WorkHandler*> held);

// GUI thread. Takes (peek: copies without clearing) the record announced by
// `ev` from its source's store. False, with a log line, when the source is
// gone or is the app context, or when the slot no longer holds that record.
bool TakeEventRecord(const mainEvent& ev, std::initializer_list<WorkHandler*> held, MsgData& out,
                     bool peek = false);
