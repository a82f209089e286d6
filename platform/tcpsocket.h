#pragma once
// A thin POSIX TCP layer in place of Windows Sockets: IPv4 literals only,
// connect with a time-out, and sends that never raise SIGPIPE.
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

// A new IPv4 stream socket with keep-alive and no-delay on, or -1 (errno kept).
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
