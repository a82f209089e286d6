#pragma once
// Whether a running publish's link went quiet, told from looks at its
// connection: a rule over the series of those looks, with no server, socket
// or clock of its own.
//
// Two signals, the first deciding wherever it can be read:
// - The system's TCP state of the publish's own connection, which needs
//   nothing of the server: data in flight and no TCP acknowledgement of
//   anything for `quietMs`. A server that stops reading for a while leaves
//   nothing in flight (its window is closed and TCP's probes are answered),
//   so it is slow, not away.
// - Only where TCP cannot be read (no such reading on this system, or the
//   connection not known yet): the media server's acknowledgements. The
//   server acknowledges every `window` bytes it took; its count is a 32-bit
//   one that some servers restart at 0 well before it wraps (nginx near
//   3.75 GiB), which the sink then reads as a rollover. So no count is
//   compared with another: the acknowledgements are judged by progress
//   alone. Any change of the acknowledged count is one heard; the server
//   owes one once the publish sent two windows past what it had sent when
//   it heard the last; one owed for `quietMs` is silence. A window of 0
//   (none) or too large to come due within that time tells nothing.

#include "platform/sentdatawatch.h"

#include <cstdint>
#include <vector>

struct PublishLook {
    int64_t atMs = 0;           // by a steady clock
    uint64_t sent = 0;          // bytes the sink sent on its connection
    uint64_t acked = 0;         // the server's acknowledged count, as the sink read it
    unsigned window = 0;        // the server's acknowledgement window, 0: none
    bool tcpKnown = false;      // whether the two below were read
    uint32_t tcpUnacked = 0;    // segments sent and not yet acknowledged
    uint32_t tcpSinceAckMs = 0; // since TCP's last acknowledgement came
};

class PublishLinkRule {
public:
    // Windows larger than this come due too seldom for a publish that sends
    // little (the camera off, the microphone muted) to be judged by them:
    // two of them are more than such a publish sends in a quiet time.
    static constexpr unsigned kUsableWindowMax = 64 * 1024;

    explicit PublishLinkRule(int quietMs) : quietMs_(quietMs) {}

    static bool WindowUsable(unsigned window) { return window > 0 && window <= kUsableWindowMax; }

    // Takes the next look (of one connection: a new one starts with Reset);
    // true when the link counts as quiet.
    bool Add(const PublishLook& look);
    void Reset() { started_ = false; }

private:
    const int quietMs_;
    bool started_ = false;
    uint64_t acked_ = 0;     // the count last heard
    uint64_t sentAtAck_ = 0; // what the sink had sent when it was heard
    int64_t ackCalmAt_ = 0;  // the last look with nothing owed or an acknowledgement heard
    int64_t tcpCalmAt_ = 0;  // the last look with nothing in flight
};

// Which of this process's connections to the publish's server is the
// publish's own, learnt once it has sent more than any other connection
// there does as it starts (a play or a probe sends its handshake and a few
// commands, under 4 KB): the one that was not there when the publish
// started, that sent no more than the sink counts (the handshake aside), and
// far more than it received (a play receives far more). Exactly one such
// connection, or none is named ("unknown" until a later look tells).
struct PublishConnection {
    static constexpr uint64_t kKnownBytes = 8 * 1024;
    // The RTMP handshake goes out before the sink counts its bytes.
    static constexpr uint64_t kUncountedBytes = 4096;

    static bool Choose(const std::vector<TcpConnectionSeen>& seen, const std::vector<uint16_t>& before,
                       uint64_t sent, TcpConnectionId* chosen);
};
