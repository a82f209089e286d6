#pragma once
// The length rule for decoders whose dispatch row is marked `own`: they write
// their first lines before the check, or drop a short payload silently.

#include "core/msgdata.h"

// Receive thread. True when the payload holds at least the row's minimum;
// otherwise false, after the invalid-payload line when `logLine`.
bool PayloadFits(const tagMsgDataInfo& info, const char* payload, bool logLine);
