/*
 * Keeps a TCP connection open past its owner's close by duplicating the descriptor, and lists each
 * duplicate in a process-wide set so that other code can tell it apart. Hold enters the duplicate
 * there; Close takes it out and closes it, with a reset if asked. A mutex guards the set, but not
 * the object itself.
 */
#include "platform/heldconnection.h"

#include <mutex>
#include <set>

namespace {

std::mutex heldMutex;
std::set<int>& HeldSet()
{
    static std::set<int> held;
    return held;
}

} // namespace

HeldConnection& HeldConnection::operator=(HeldConnection&& other) noexcept
{
    if (this != &other) {
        // Whatever was held so far is closed first, or its descriptor would leak.
        Close(false);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool HeldConnection::IsHeld(int fd)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    return HeldSet().count(fd) > 0;
}

#if defined(__linux__)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

uint16_t LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

} // namespace

bool HeldConnection::Hold(int fd, uint16_t localPort)
{
    if (fd_ >= 0 || fd < 0 || localPort == 0)
        return false;
    const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return false;
    // Checked on the duplicate: the owner may close `fd` at any time.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (LocalPort(held) != localPort || getpeername(held, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        close(held);
        return false;
    }
    std::lock_guard<std::mutex> lock(heldMutex);
    HeldSet().insert(held);
    fd_ = held;
    return true;
}

void HeldConnection::Close(bool reset)
{
    if (fd_ < 0)
        return;
    if (reset) {
        // Linger with a time of 0 makes the last close of the socket drop unsent data and send an
        // RST.
        const linger abort{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        // Taken out before close(): once closed, the number can be reused by another thread and
        // would wrongly count as held.
        HeldSet().erase(fd_);
    }
    close(fd_);
    fd_ = -1;
}

#else

bool HeldConnection::Hold(int, uint16_t)
{
    return false;
}

void HeldConnection::Close(bool)
{
    fd_ = -1;
}

#endif
