#include "media/engine/publishlink.h"

#include <algorithm>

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
    // TCP decides where it can be read: a server slow to acknowledge (one
    // that stopped reading a while) over a link that delivers is not away.
    if (!ackOwed || look.tcpKnown)
        ackCalmAt_ = now;
    // TCP: data in flight all along, and no acknowledgement for as long.
    const bool inFlight = look.tcpKnown && look.tcpUnacked > 0;
    if (!inFlight)
        tcpCalmAt_ = now;
    if (look.tcpKnown)
        return inFlight && now - tcpCalmAt_ >= quietMs_ && look.tcpSinceAckMs >= uint32_t(quietMs_);
    return now - ackCalmAt_ >= quietMs_;
}

bool PublishConnection::Choose(const std::vector<TcpConnectionSeen>& seen, const std::vector<uint16_t>& before,
                               uint64_t sent, TcpConnectionId* chosen)
{
    int found = 0;
    TcpConnectionId id;
    for (const TcpConnectionSeen& one : seen) {
        const SentDataState& s = one.state;
        if (std::find(before.begin(), before.end(), one.id.localPort) != before.end() || s.bytesAcked < kKnownBytes
            || s.bytesAcked > sent + kUncountedBytes || s.bytesAcked <= s.bytesReceived)
            continue;
        if (++found > 1)
            return false;
        id = one.id;
    }
    if (found == 1)
        *chosen = id;
    return found == 1;
}
