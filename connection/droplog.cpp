/*
 * Writes warnings about dropped messages at a limited rate. The other entry points add the current
 * tick and end in the timed Line, which keeps window and counters under one mutex and calls the
 * logger after releasing it.
 */
#include "connection/droplog.h"

#include "core/logger.h"
#include "platform/tickcount.h"

#include <cstdio>

std::string DropLog::DropText(int mainid, int datalen, const std::string& why)
{
    char head[80];
    std::snprintf(head, sizeof head, "dropped message mainid:%d datalen:%d: ", mainid, datalen);
    return head + why;
}

void DropLog::Dropped(int mainid, int datalen, const std::string& why)
{
    Line(GetTickCount(), DropText(mainid, datalen, why));
}

void DropLog::Line(const std::string& line)
{
    Line(GetTickCount(), line);
}

void DropLog::Line(uint32_t nowMs, const std::string& line)
{
    int skipped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unsigned subtraction survives the tick's wrap: from 4294967000 to 500 it gives 796 ms.
        // The started flag opens the first window whatever the tick.
        if (!started_ || nowMs - windowStart_ >= kWindowMs) {
            started_ = true;
            windowStart_ = nowMs;
            lines_ = 0;
        }
        if (lines_ >= kBurst) {
            ++suppressed_;
            return;
        }
        ++lines_;
        skipped = suppressed_;
        suppressed_ = 0;
    }
    CLogger* log = CLogger::GetInstance();
    if (skipped > 0)
        log->Log(LogLevel::Warn, "%d more dropped messages were not logged", skipped);
    log->Log(LogLevel::Warn, "%s", line.c_str());
}
