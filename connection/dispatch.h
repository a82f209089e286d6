#pragma once
// The one table that maps a chat-server message id to its decoder, its minimum
// payload length and its name in log lines. A new message is one row in
// dispatch_table.cpp plus one WorkHandler member function.

#include "core/msgdata.h"

#include <vector>

class WorkHandler;

// Receive thread: decodes one frame's payload (null when the frame has none).
using ResponseDecoder = void (WorkHandler::*)(const tagMsgDataInfo& info, const char* payload);

struct DispatchRow {
    int id;               // message id, 0 to 255
    int minSize;          // shorter payloads are dropped with the invalid-payload line
    const char* name;     // decoder name in that line, e.g. "WorkHandler::OnResponse_Hello"
    ResponseDecoder decode;
    bool exact = false;   // only a payload of exactly minSize bytes, others dropped silently
    // The decoder applies the length rule itself: it logs before the check, or
    // drops a short payload without the line.
    bool own = false;
};

// Every row; defined in dispatch_table.cpp.
const std::vector<DispatchRow>& DispatchRows();
// Any thread: the row of a message id, null for ids without a decoder.
const DispatchRow* FindDispatchRow(int id);
