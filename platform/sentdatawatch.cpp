/*
 * Finds this process's own TCP sockets by walking its open descriptors, and reads their counters
 * from the kernel. ConnectionsTo lists the matches for an address; Follow stores one identity,
 * which Read and Descriptor look up through FindFollowed, trying the remembered descriptor before
 * a new walk. That descriptor is borrowed and not closed here. Outside Linux nothing is found.
 */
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
#include <cstring>

namespace {

struct Peer {
    bool anyHost = true;
    int family = AF_INET;
    in6_addr host{}; // an IPv4 address in its first four bytes
    uint16_t port = 0;
};

// A host that is not an IP literal, such as a name, is not resolved: anyHost stays true and only
// the port is compared.
Peer PeerOf(const std::string& host, uint16_t port)
{
    Peer peer;
    peer.port = port;
    if (inet_pton(AF_INET, host.c_str(), &peer.host) == 1) {
        peer.anyHost = false;
    } else if (inet_pton(AF_INET6, host.c_str(), &peer.host) == 1) {
        peer.anyHost = false;
        peer.family = AF_INET6;
    }
    return peer;
}

uint16_t PortOf(const sockaddr_storage& address)
{
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// Who the TCP connection on `fd` is when it is connected to `peer`; false for anything else.
bool IdentityOf(int fd, const Peer& peer, TcpConnectionId* id)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        if (!peer.anyHost && (peer.family != AF_INET || memcmp(&in.sin_addr, &peer.host, sizeof in.sin_addr) != 0))
            return false;
        inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (!peer.anyHost && (peer.family != AF_INET6 || memcmp(&in6.sin6_addr, &peer.host, sizeof peer.host) != 0))
            return false;
        inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    } else {
        return false;
    }
    if (PortOf(address) != peer.port)
        return false;
    int type = 0;
    socklen_t typeLength = sizeof type;
    // A connected UDP socket has a peer and a port too, so the socket type has to be checked.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    // getpeername left the size of the peer's address here; getsockname needs the full buffer size
    // again.
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    id->peerHost = host;
    id->peerPort = peer.port;
    id->localPort = PortOf(address);
    return id->localPort != 0;
}

bool Is(int fd, const TcpConnectionId& id)
{
    TcpConnectionId seen;
    // The hosts are compared as text. An id from ConnectionsTo carries inet_ntop's spelling, so
    // the same address gives the same string; another spelling of an IPv6 address would not match.
    return IdentityOf(fd, PeerOf(id.peerHost, id.peerPort), &seen) && seen == id;
}

bool ReadInfo(int fd, SentDataState* state)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // An older kernel knows a shorter tcp_info and returns a smaller length. The fields past it
    // would stay zero and look like real counts, so the read fails instead.
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    // Its opening (the SYN) counts as one byte each way.
    state->bytesAcked = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
    state->bytesReceived = info.tcpi_bytes_received;
    state->unackedSegments = info.tcpi_unacked;
    state->sinceAckMs = info.tcpi_last_ack_recv;
    return true;
}

// Calls `each` with every descriptor of this process but those held: a held
// connection is no longer its owner's.
template <typename Each>
void ForEachDescriptor(Each each)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    // The walk itself opens a descriptor, which shows up in the listing and is skipped below.
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        // The number test also drops "." and "..".
        if (end == entry->d_name || *end != '\0' || fd == own || HeldConnection::IsHeld(int(fd)))
            continue;
        if (!each(int(fd)))
            break;
    }
    closedir(dir);
}

} // namespace

std::vector<TcpConnectionSeen> SentDataWatch::ConnectionsTo(const std::string& peerHost, uint16_t peerPort)
{
    const Peer peer = PeerOf(peerHost, peerPort);
    std::vector<TcpConnectionSeen> seen;
    ForEachDescriptor([&](int fd) {
        TcpConnectionSeen one;
        // A matching socket whose counters cannot be read is left out.
        if (IdentityOf(fd, peer, &one.id) && ReadInfo(fd, &one.state))
            seen.push_back(one);
        return true;
    });
    return seen;
}

void SentDataWatch::Follow(const TcpConnectionId& id)
{
    id_ = id;
    // The remembered descriptor belonged to the previous connection; the next use searches for the
    // new one.
    fd_ = -1;
}

bool SentDataWatch::FindFollowed()
{
    if (!Following())
        return false;
    // Usually the descriptor is still the right one, which saves a walk over the whole directory.
    if (fd_ >= 0 && Is(fd_, id_))
        return true;
    fd_ = -1;
    ForEachDescriptor([this](int fd) {
        if (!Is(fd, id_))
            return true;
        // Returning false ends the walk at the first match. A duplicate kept by a HeldConnection
        // has the same identity, but the walk does not offer it.
        fd_ = fd;
        return false;
    });
    return fd_ >= 0;
}

bool SentDataWatch::Read(SentDataState* state)
{
    return FindFollowed() && ReadInfo(fd_, state);
}

int SentDataWatch::Descriptor()
{
    return FindFollowed() ? fd_ : -1;
}

#else

std::vector<TcpConnectionSeen> SentDataWatch::ConnectionsTo(const std::string&, uint16_t)
{
    return {};
}

// The identity is still stored, so Following() and LocalPort() answer as on Linux although Read()
// fails.
void SentDataWatch::Follow(const TcpConnectionId& id)
{
    id_ = id;
}

bool SentDataWatch::Read(SentDataState*)
{
    return false;
}

int SentDataWatch::Descriptor()
{
    return -1;
}

#endif
