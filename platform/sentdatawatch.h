#pragma once
// How long the data this process sent on one of its own TCP connections has
// gone unacknowledged, as the system's TCP knows it: for a connection that a
// library opened and keeps to itself (GStreamer's RTMP sink), found by the
// address it is connected to and read without touching it. A link that went
// quiet shows here whatever the far end's own protocol acknowledges.
// On Linux the socket is found among the process's descriptors and read with
// TCP_INFO; on Windows the connection is found by its addresses in
// GetTcpTable2 and read with GetPerTcpConnectionEStats (SIO_TCP_INFO reads
// the same from a socket handle). Elsewhere nothing is known.

#include <cstdint>
#include <string>

struct SentDataState {
    uint64_t bytesAcked = 0;     // data the peer acknowledged
    uint32_t unackedSegments = 0; // sent and not yet acknowledged
    uint32_t sinceAckMs = 0;     // since the peer's last acknowledgement came
};

// Follows one connection of this process; thread that uses it only.
class SentDataWatch {
public:
    SentDataWatch() = default;
    SentDataWatch(const SentDataWatch&) = delete;
    SentDataWatch& operator=(const SentDataWatch&) = delete;

    // Reads the connection to `peerPort` (at `peerHost` when that is an IPv4
    // literal, else at any host) that sent `sentBytes`, the count of the
    // program that writes it: of the connections to that address the one
    // whose acknowledged bytes come nearest to it from below, so that other
    // connections to the same server (plays, probes) are told apart by what
    // they sent. The one found is followed until it closes. False when no
    // such connection is found, or the system cannot tell.
    bool Read(const std::string& peerHost, uint16_t peerPort, uint64_t sentBytes, SentDataState* state);

    // Forgets the connection followed: the next Read looks for it afresh.
    void Reset() { fd_ = -1; }

    // The descriptor of the connection followed (-1: none) and its local
    // port, for a HeldConnection to take over.
    int Descriptor() const { return fd_; }
    uint16_t LocalPort() const { return localPort_; }

private:
    int fd_ = -1;
    uint16_t localPort_ = 0; // of the one followed, to tell a descriptor reused for another
};
