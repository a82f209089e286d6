/*
 * Opens IPv4 stream sockets, connects them and moves bytes, turning the outcome of a system call
 * into a return code. A descriptor comes from CreateStream, goes through Connect, is then used
 * with WaitReadable, RecvSome and SendSome, and ends with Close. Connect reports errors as
 * positive numbers, the transfer calls as negative ones, since their positive results are byte
 * counts or readiness. The caller owns the descriptor throughout, also when Connect fails.
 */
#include "platform/tcpsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

#include <atomic>
#include <cstring>

namespace tcp {

int LastError()
{
    return errno;
}

// Null or empty text is refused before inet_pton sees it. The result is already in network byte
// order, so Connect stores it in sin_addr unchanged. It is written only on success, and a null
// addrNetOrder merely checks the text.
bool ParseIPv4(const char* text, uint32_t* addrNetOrder)
{
    if (!text || !*text)
        return false;
    in_addr addr {};
    if (inet_pton(AF_INET, text, &addr) != 1)
        return false;
    if (addrNetOrder)
        *addrNetOrder = addr.s_addr;
    return true;
}

namespace {

// Sets one option; a refusal is warned about once per process (the first
// one names its option), since every socket would repeat it.
template <class T> void SetOption(int fd, int level, int name, const T& value, const char* label)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) == 0)
        return;
    // Copied first, because the logging below may itself change errno.
    const int err = errno;
    static std::atomic<bool> warned { false };
    if (!warned.exchange(true))
        qWarning("socket option %s refused (%s): a quiet link may go unnoticed", label, std::strerror(err));
}

} // namespace

int CreateStream()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, on, "SO_KEEPALIVE");
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, on, "TCP_NODELAY");
    // The system's keep-alive waits two hours and its retransmits go on for
    // a quarter of an hour: a quiet link would look alive all that time.
    // (Windows: SIO_KEEPALIVE_VALS and TCP_MAXRT.)
    const int idle = kKeepAliveIdleS, interval = kKeepAliveIntervalS, probes = kKeepAliveProbes;
    // TCP_USER_TIMEOUT takes an unsigned int in milliseconds, while TCP_KEEPIDLE and TCP_KEEPINTVL
    // take ints in seconds.
    const unsigned int unacked = kUnackedLimitMs;
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle, "TCP_KEEPIDLE");
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval, "TCP_KEEPINTVL");
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, probes, "TCP_KEEPCNT");
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, unacked, "TCP_USER_TIMEOUT");
    return fd;
}

bool SetNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    // F_SETFL replaces the status flags as a set, so the new set is built from the current one;
    // when nothing changes, the second call is skipped.
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

int Connect(int fd, const char* host, int port, int timeoutMs)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (!ParseIPv4(host, &sa.sin_addr.s_addr))
        return EINVAL;
    auto* addr = reinterpret_cast<const sockaddr*>(&sa);

    if (timeoutMs < 1) {
        int rc;
        do {
            rc = ::connect(fd, addr, sizeof sa);
        } while (rc < 0 && errno == EINTR);
        return rc == 0 ? 0 : errno;
    }

    if (!SetNonBlocking(fd, true))
        return errno ? errno : EINVAL;
    if (::connect(fd, addr, sizeof sa) != 0) {
        const int err = errno;
        if (err != EINPROGRESS && err != EWOULDBLOCK && err != EINTR)
            return err;
        pollfd p { fd, POLLOUT, 0 };
        int rc;
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0)
            return ETIMEDOUT;
        if (rc < 0)
            return errno;
        // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for a connection,
        // or a code such as ECONNREFUSED.
        int soErr = 0;
        socklen_t len = sizeof soErr;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0)
            return errno;
        if (soErr != 0)
            return soErr;
    }
    return SetNonBlocking(fd, false) ? 0 : (errno ? errno : EINVAL);
}

int WaitReadable(int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    const int rc = ::poll(&p, 1, timeoutMs);
    // Also true for a hang-up or an error, which poll reports unasked; the RecvSome that follows
    // then tells which.
    if (rc > 0)
        return 1;
    if (rc == 0 || errno == EINTR)
        return kTryAgain;
    return -errno;
}

// size must be above 0: a zero-length read also returns 0, which would look like a closed peer.
int RecvSome(int fd, char* buf, int size)
{
    const ssize_t n = ::recv(fd, buf, static_cast<size_t>(size), 0);
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        return kTryAgain;
    return -errno;
}

// May take fewer bytes than asked: if 3000 of 5000 are accepted it returns 3000, and the caller
// sends the other 2000 from data + 3000.
int SendSome(int fd, const char* data, int len)
{
    const ssize_t n = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return kTryAgain;
    return -errno;
}

void Shutdown(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
}

int Close(int fd)
{
    return ::close(fd);
}

} // namespace tcp
