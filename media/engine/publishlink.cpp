#include "media/engine/publishlink.h"

bool PublishLinkRule::Add(const PublishLook& look)
{
    const int64_t now = look.atMs;
    // The first look, or counts that went back: a connection afresh.
    if (!started_ || look.sent < sentAtAck_) {
        started_ = true;
        acked_ = look.acked;
        sentAtAck_ = look.sent;
        ackCalmAt_ = tcpCalmAt_ = now;
    }
    // Acknowledgements: progress heard, or two windows sent since the last.
    if (look.acked != acked_) {
        acked_ = look.acked;
        sentAtAck_ = look.sent;
    }
    const bool ackOwed = look.window > 0 && look.sent - sentAtAck_ >= 2 * uint64_t(look.window);
    if (!ackOwed)
        ackCalmAt_ = now;
    // TCP: data in flight all along, and no acknowledgement for as long.
    const bool inFlight = look.tcpKnown && look.tcpUnacked > 0;
    if (!inFlight)
        tcpCalmAt_ = now;
    const bool tcpQuiet = inFlight && now - tcpCalmAt_ >= quietMs_ && look.tcpSinceAckMs >= uint32_t(quietMs_);
    return tcpQuiet || now - ackCalmAt_ >= quietMs_;
}
