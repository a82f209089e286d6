#pragma once
// The TCP state of one of this process's own TCP connections, as the
// system's TCP knows it: for a connection that a library opened and keeps
// to itself (GStreamer's RTMP sink), named by its identity (the address it
// is connected to and its own local port) and read without touching it. A
// link that went quiet shows here whatever the far end's own protocol
// acknowledges. Which connection to follow is its user's choice: this layer
// lists the connections to an address and answers for the one named.
// Linux only: the socket is found among the process's descriptors and read
// with TCP_INFO. Elsewhere nothing is known (every call answers "unknown").
// On Windows the plan is the same split: the connections to an address from
// GetTcpTable2, one read by its addresses with GetPerTcpConnectionEStats.

#include <cstdint>
#include <string>
#include <vector>

struct SentDataState {
    uint64_t bytesAcked = 0;     // data the peer acknowledged
    uint64_t bytesReceived = 0;  // data that came from the peer
    uint32_t unackedSegments = 0; // sent and not yet acknowledged
    uint32_t sinceAckMs = 0;     // since the peer's last acknowledgement came
};

// Who a connection is: the address it is connected to and its local port.
struct TcpConnectionId {
    std::string peerHost; // numeric
    uint16_t peerPort = 0;
    uint16_t localPort = 0;
    bool operator==(const TcpConnectionId& o) const
    {
        return peerHost == o.peerHost && peerPort == o.peerPort && localPort == o.localPort;
    }
    bool operator!=(const TcpConnectionId& o) const { return !(*this == o); }
};

struct TcpConnectionSeen {
    TcpConnectionId id;
    SentDataState state;
};

// Follows one connection of this process; thread that uses it only.
class SentDataWatch {
public:
    SentDataWatch() = default;
    SentDataWatch(const SentDataWatch&) = delete;
    SentDataWatch& operator=(const SentDataWatch&) = delete;

    // This process's TCP connections to `peerPort` (at `peerHost` when that
    // is an IP literal, else at any host), each with its state; none where
    // the system cannot tell.
    static std::vector<TcpConnectionSeen> ConnectionsTo(const std::string& peerHost, uint16_t peerPort);

    // Follows the connection `id` from now on, and only it.
    void Follow(const TcpConnectionId& id);
    bool Following() const { return !id_.peerHost.empty(); }
    // The state of the connection followed; false ("unknown") when none is
    // followed, it is gone, or the system cannot tell.
    bool Read(SentDataState* state);

    // Forgets the connection followed.
    void Reset()
    {
        fd_ = -1;
        id_ = TcpConnectionId();
    }

    // The descriptor of the connection followed (-1: not found) and its
    // local port, for a HeldConnection to take over: it checks the port again
    // on its own duplicate, since the owner may close the number meanwhile.
    int Descriptor();
    uint16_t LocalPort() const { return id_.localPort; }

private:
    // The descriptor of the one followed when last found: checked against
    // `id_` at each use, since its owner may close it and the number be reused.
    bool FindFollowed();
    TcpConnectionId id_;
    int fd_ = -1;
};
