#pragma once
// A thin TCP layer on Linux sockets in place of Windows Sockets: IPv4
// literals only, connect with a time-out, and sends that never raise SIGPIPE.
// The keep-alive timing and the limit on unacknowledged data below are
// Linux's socket options (TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT,
// TCP_USER_TIMEOUT), not POSIX ones.
// Errors are returned as positive errno values; functions are thread-safe
// as the system calls beneath them are.

#include <cstddef>
#include <cstdint>

namespace tcp {

// Result of WaitReadable and RecvSome when nothing arrived and the caller
// should simply try again (time-out, EINTR, EAGAIN).
constexpr int kTryAgain = -10000;

// errno of the calling thread.
int LastError();

// Parses a dotted-decimal IPv4 address (no host names); false otherwise.
bool ParseIPv4(const char* text, uint32_t* addrNetOrder);

// A link that goes quiet (no packet passes, nothing is closed) is found dead
// by the socket itself: keep-alive probes after this much silence, this far
// apart, and data left unacknowledged this long gives the connection up. A
// blocked or waiting receive then fails (ETIMEDOUT) as on any lost socket.
constexpr int kKeepAliveIdleS = 10;
constexpr int kKeepAliveIntervalS = 3;
// Changes nothing on Linux while kUnackedLimitMs is set: TCP_USER_TIMEOUT
// then also decides when unanswered probes end the connection (after about
// 20 s of them, not after this many). Set all the same, for a system whose
// limit on unacknowledged data is missing or off.
constexpr int kKeepAliveProbes = 3;
constexpr int kUnackedLimitMs = 20000;

// A new IPv4 stream socket with no-delay on and the keep-alive and
// unacknowledged-data limits above, or -1 (errno kept). An option the system
// refuses leaves the socket usable (a quiet link is then found out later, or
// not at all) and is warned about once per process.
int CreateStream();
bool SetNonBlocking(int fd, bool on);

// Connects fd to host:port. timeoutMs < 1 makes a plain blocking connect;
// otherwise a non-blocking connect waited for at most timeoutMs, after which
// the socket is blocking again. Returns 0 or a positive error code.
int Connect(int fd, const char* host, int port, int timeoutMs);

// Waits at most timeoutMs for fd to become readable: 1 when it is,
// kTryAgain on time-out or interruption, or -errno.
int WaitReadable(int fd, int timeoutMs);

// One recv: bytes read (0 = peer closed), kTryAgain, or -errno.
int RecvSome(int fd, char* buf, int size);

// One send with MSG_NOSIGNAL: bytes written, kTryAgain for EAGAIN,
// -EINTR for an interrupted call, or -errno.
int SendSome(int fd, const char* data, int len);

// Shuts both directions down (wakes threads blocked on fd); closes fd.
void Shutdown(int fd);
int Close(int fd);

} // namespace tcp
