#include "platform/sentdatawatch.h"

#include "platform/heldconnection.h"

#if defined(__linux__)

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace {

// The RTMP handshake goes out before the writer counts its bytes.
constexpr uint64_t kUncountedBytes = 4096;

struct Peer {
    bool anyHost = true;
    in_addr host{};
    uint16_t port = 0;
};

// The local port of a TCP connection to `peer`, 0 when the descriptor is none.
uint16_t ConnectedTo(int fd, const Peer& peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        if (ntohs(in->sin_port) != peer.port || (!peer.anyHost && in->sin_addr.s_addr != peer.host.s_addr))
            return 0;
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (ntohs(in6->sin6_port) != peer.port || !peer.anyHost)
            return 0;
    } else {
        return 0;
    }
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return 0;
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                                              : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

bool ReadInfo(int fd, SentDataState* state)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return false;
    // Its opening (the SYN) counts as one byte.
    state->bytesAcked = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
    state->unackedSegments = info.tcpi_unacked;
    state->sinceAckMs = info.tcpi_last_ack_recv;
    return true;
}

} // namespace

bool SentDataWatch::Read(const std::string& peerHost, uint16_t peerPort, uint64_t sentBytes, SentDataState* state)
{
    Peer peer;
    peer.port = peerPort;
    peer.anyHost = inet_pton(AF_INET, peerHost.c_str(), &peer.host) != 1;
    // The one followed, unless its descriptor now holds another connection.
    if (fd_ >= 0 && ConnectedTo(fd_, peer) == localPort_ && ReadInfo(fd_, state)
        && state->bytesAcked <= sentBytes + kUncountedBytes)
        return true;
    fd_ = -1;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    const int own = dirfd(dir);
    int best = -1;
    uint16_t bestPort = 0;
    SentDataState bestState;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own || HeldConnection::IsHeld(int(fd)))
            continue;
        const uint16_t localPort = ConnectedTo(int(fd), peer);
        SentDataState read;
        if (localPort == 0 || !ReadInfo(int(fd), &read) || read.bytesAcked > sentBytes + kUncountedBytes)
            continue;
        if (best < 0 || read.bytesAcked > bestState.bytesAcked) {
            best = int(fd);
            bestPort = localPort;
            bestState = read;
        }
    }
    closedir(dir);
    if (best < 0)
        return false;
    fd_ = best;
    localPort_ = bestPort;
    *state = bestState;
    return true;
}

#else

bool SentDataWatch::Read(const std::string&, uint16_t, uint64_t, SentDataState*)
{
    return false;
}

#endif
