#pragma once
// A TCP connection of this process kept open past its owner's close, so that
// it sends nothing more (no close the peer would take only at TCP's next
// retransmission, long after a quiet link is back) until it is reset: its
// peer then hears at once that it is gone (an RST), so that a server that
// would wait long for it (nginx keeps an idle publisher, by default) lets
// its stream go. Held once: a second hold keeps the first. Its end without
// a reset closes it as its owner would have.
// A connection is held on Linux only: a duplicate of the owner's descriptor,
// closed with SO_LINGER of 0 to reset it. On Windows (where a
// WSADuplicateSocket handle would hold it the same way) and elsewhere Hold
// takes nothing, Holding stays false, and the peer hears of the close only
// as its owner closed it.

#include <cstdint>

// Thread that uses it only (IsHeld: any thread).
class HeldConnection {
public:
    HeldConnection() = default;
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    HeldConnection(HeldConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldConnection& operator=(HeldConnection&& other) noexcept;
    ~HeldConnection() { Close(false); }

    // Holds the connection on descriptor `fd` if it still is the one with
    // the local port `localPort` (a descriptor closed meanwhile may hold
    // another now). False when nothing was taken; one already held stays.
    bool Hold(int fd, uint16_t localPort);
    bool Holding() const { return fd_ >= 0; }
    // Its peer hears at once that it is gone; nothing is held after it.
    void Reset() { Close(true); }

    // Whether `fd` is a descriptor some HeldConnection holds: a connection
    // no program of ours writes to any more.
    static bool IsHeld(int fd);

private:
    void Close(bool reset);

    int fd_ = -1;
};
