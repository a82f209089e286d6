/*
 * Runs a scriptable chat server on the loopback interface in one background thread, which accepts
 * clients, records their frames and answers them from prepared replies. While it runs, that thread
 * alone touches the sockets and the connection list; methods that need them pass a task to Call
 * and block until it has run. Scripts, recorded frames and counters are shared with the test's
 * threads under mutex_, and changed_ wakes whoever waits for them. A test calls Start, sets
 * scripts, lets a client connect, waits for frames or counts and finally calls Stop.
 */
#include "tools/testchatserver/testchatserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testchat {

// Appends the low byte first: 0x1234 with width 2 gives 0x34, 0x12. The width may be at most 4,
// since a shift by 32 bits or more is undefined.
LeWriter& LeWriter::Int(uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        bytes_.push_back(char((v >> (8 * i)) & 0xFF));
    return *this;
}

LeWriter& LeWriter::Field(const std::string& text, int width)
{
    const size_t n = text.size() < size_t(width) ? text.size() : size_t(width);
    bytes_.append(text, 0, n);
    bytes_.append(size_t(width) - n, '\0');
    return *this;
}

// Returns 0 when the number does not lie wholly inside the buffer, so a caller cannot tell a short
// buffer from a stored zero without checking the size. The loop starts at the highest byte, which
// is the last one in memory.
static uint32_t LeRead(const std::string& b, size_t off, int width)
{
    if (off + size_t(width) > b.size())
        return 0;
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[off + size_t(i)]);
    return v;
}

uint32_t LeU32(const std::string& b, size_t off) { return LeRead(b, off, 4); }
uint32_t LeU16(const std::string& b, size_t off) { return LeRead(b, off, 2); }
uint32_t LeU8(const std::string& b, size_t off) { return LeRead(b, off, 1); }

// Ends at the first zero byte, at the field's width or at the end of the buffer, whichever comes
// first, so a full field without terminator is read correctly.
std::string LeText(const std::string& b, size_t off, size_t width)
{
    if (off >= b.size())
        return std::string();
    const size_t avail = b.size() - off < width ? b.size() - off : width;
    const std::string field = b.substr(off, avail);
    const size_t zero = field.find('\0');
    return zero == std::string::npos ? field : field.substr(0, zero);
}

// A lengthOverride other than 0 goes out in place of the true length, which lets a test send a
// malformed frame. The true length includes the 10 header bytes.
std::string EncodeFrame(int msgid, const std::string& payload, uint32_t seq, int flag, uint32_t lengthOverride)
{
    LeWriter w;
    w.U32(lengthOverride ? lengthOverride : uint32_t(payload.size() + 10));
    w.U8(uint32_t(msgid)).U8(uint32_t(flag)).U32(seq).Raw(payload);
    return w.Bytes();
}

TestChatServer::TestChatServer() = default;

TestChatServer::~TestChatServer()
{
    Stop();
}

// With port_ 0 the system picks a free port. The chosen number is read back and kept, so a later
// Restart listens on the same port and clients can reconnect.
bool TestChatServer::Listen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Without this option, binding the same port again could fail while closed connections still
    // linger in the system.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port_);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    listenFd_ = fd;
    return true;
}

bool TestChatServer::Start(uint16_t port)
{
    if (running_)
        return false;
    port_ = port;
    if (!Listen())
        return false;
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseListener();
        return false;
    }
    // Must be set before the thread starts, because Run returns as soon as it sees false.
    running_ = true;
    thread_ = std::thread(&TestChatServer::Run, this);
    return true;
}

// Does nothing when the server is not running, so the destructor may follow an explicit call. The
// sockets are closed on the server thread, and the pipe only after the join, since Run polls it
// until it ends.
void TestChatServer::Stop()
{
    if (!running_)
        return;
    Call([this] {
        while (!conns_.empty())
            CloseConn(conns_.size() - 1);
        CloseListener();
        // Taken only now because CloseConn locks the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    });
    thread_.join();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
}

uint16_t TestChatServer::Port() const
{
    return port_;
}

// Makes poll return early. The pipe does not block, so a full one cannot hold up the caller.
void TestChatServer::Wake()
{
    const char c = 1;
    if (::write(wakePipe_[1], &c, 1) < 0) {
        // The pipe is full: the thread is awake anyway.
    }
}

// Runs the task on the server thread and returns when it is done, which is why callers may capture
// locals by reference. It must not be called from the server thread, which would wait for itself,
// nor with mutex_ held. When the server is not running, the task runs directly on the caller's
// thread.
void TestChatServer::Call(std::function<void()> task)
{
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) {
        lock.unlock();
        task();
        return;
    }
    tasks_.push_back([task, done, this] {
        task();
        std::lock_guard<std::mutex> l(mutex_);
        *done = true;
        changed_.notify_all();
    });
    Wake();
    // Waiting releases the mutex, so the server thread can fetch the task and set done.
    changed_.wait(lock, [&] { return *done; });
}

void TestChatServer::CloseListener()
{
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

// Stops new connections only; open ones continue until DropAll, Stop or the client ends them.
void TestChatServer::Refuse()
{
    Call([this] { CloseListener(); });
}

// Also returns true when the listener was still open.
bool TestChatServer::Restart()
{
    bool ok = false;
    Call([this, &ok] { ok = listenFd_ >= 0 || Listen(); });
    return ok;
}

void TestChatServer::DropAll()
{
    Call([this] {
        while (!conns_.empty())
            CloseConn(conns_.size() - 1);
    });
}

// While stalled, connections are left out of the poll set, so arriving bytes stay in the system's
// buffers. New clients are still accepted. Going through Call also wakes the thread, so the set is
// rebuilt with the new value.
void TestChatServer::SetStalled(bool stalled)
{
    Call([this, stalled] {
        std::lock_guard<std::mutex> lock(mutex_);
        stalled_ = stalled;
    });
}

// Replaces earlier replies for this id. No task is needed, since ReadFrom looks up the scripts
// under the same lock.
void TestChatServer::SetReply(int msgid, std::vector<Frame> replies)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[msgid] = std::move(replies);
}

void TestChatServer::SetDropOn(int msgid, bool drop)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dropOn_[msgid] = drop;
}

void TestChatServer::ClearScripts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.clear();
    dropOn_.clear();
}

// Connections are kept in the order of acceptance, so searching from the back makes conn 0 mean
// the newest one. The result says whether a connection was found, not whether the bytes arrived.
bool TestChatServer::SendRaw(const std::string& bytes, int conn)
{
    bool ok = false;
    Call([&] {
        for (auto it = conns_.rbegin(); it != conns_.rend(); ++it) {
            if (conn == 0 || it->id == conn) {
                WriteAll(it->fd, bytes);
                ok = true;
                return;
            }
        }
    });
    return ok;
}

bool TestChatServer::SendFrame(int msgid, const std::string& payload, uint32_t seq, int conn)
{
    return SendRaw(EncodeFrame(msgid, payload, seq), conn);
}

std::vector<Frame> TestChatServer::Frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::vector<Frame> TestChatServer::FramesOf(int msgid) const
{
    std::vector<Frame> out;
    for (const Frame& f : Frames()) {
        if (f.msgid == msgid)
            out.push_back(f);
    }
    return out;
}

void TestChatServer::ClearFrames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

// Counts the frames recorded since the last ClearFrames and returns false on timeout.
bool TestChatServer::WaitForFrames(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= n; });
}

int TestChatServer::AcceptedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

int TestChatServer::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int TestChatServer::ProtocolErrors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return protocolErrors_;
}

// Waits for an exact number, as the count goes up and down. WaitForAccepted can use "at least"
// because its counter only rises.
bool TestChatServer::WaitForOpen(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return open_ == n; });
}

bool TestChatServer::WaitForAccepted(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= n; });
}

// The loop is needed because send may take only part of the bytes. MSG_NOSIGNAL turns a closed
// peer into an error instead of a signal that would end the process.
void TestChatServer::WriteAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

// Later connections move down one place, so indices above this one and references into conns_ are
// no longer valid afterwards.
void TestChatServer::CloseConn(size_t index)
{
    ::shutdown(conns_[index].fd, SHUT_RDWR);
    ::close(conns_[index].fd);
    conns_.erase(conns_.begin() + std::ptrdiff_t(index));
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    changed_.notify_all();
}

void TestChatServer::Accept()
{
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Each frame goes out when sent, as from a chat server, not held back
    // until the client acknowledges the one before.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> lock(mutex_);
    Conn conn;
    // Ids start at 1, which leaves 0 free for "the newest" in SendRaw.
    conn.id = ++accepted_;
    conn.fd = fd;
    conns_.push_back(conn);
    ++open_;
    changed_.notify_all();
}

// Reads what arrived and handles every whole frame; a bad length ends the connection.
void TestChatServer::ReadFrom(size_t index)
{
    char buf[8192];
    const ssize_t n = ::recv(conns_[index].fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Zero means the client closed its side; other errors are treated the same way.
    if (n <= 0) {
        CloseConn(index);
        return;
    }
    Conn& conn = conns_[index];
    conn.rx.append(buf, size_t(n));
    size_t pos = 0;
    bool drop = false;
    std::vector<std::string> out;
    // TCP has no message borders, so rx may hold several frames or part of one. With 30 bytes and
    // a first length of 22, one frame is handled and 8 bytes wait for the next read.
    while (!drop && conn.rx.size() - pos >= 10) {
        const uint32_t length = LeU32(conn.rx, pos);
        if (length < 10 || length > kMaxFrame) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++protocolErrors_;
            drop = true;
            break;
        }
        if (conn.rx.size() - pos < length)
            break;
        Frame f;
        f.conn = conn.id;
        f.msgid = int(LeU8(conn.rx, pos + 4));
        f.flag = int(LeU8(conn.rx, pos + 5));
        f.seq = LeU32(conn.rx, pos + 6);
        f.payload = conn.rx.substr(pos + 10, length - 10);
        pos += length;
        std::lock_guard<std::mutex> lock(mutex_);
        auto reply = replies_.find(f.msgid);
        if (reply != replies_.end()) {
            // Replies are only collected here and sent after the loop, so the lock is not held
            // while a send may block.
            for (const Frame& r : reply->second)
                out.push_back(EncodeFrame(r.msgid, r.payload, r.seq, r.flag));
        }
        auto dropIt = dropOn_.find(f.msgid);
        // The frame that triggers the drop is still recorded and answered, but frames behind it
        // are not looked at.
        drop = dropIt != dropOn_.end() && dropIt->second;
        frames_.push_back(std::move(f));
        changed_.notify_all();
    }
    conn.rx.erase(0, pos);
    for (const std::string& bytes : out)
        WriteAll(conn.fd, bytes);
    // Has to come last, because closing removes the element that conn refers to.
    if (drop)
        CloseConn(index);
}

void TestChatServer::Run()
{
    for (;;) {
        bool stalled;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_)
                return;
            stalled = stalled_;
        }
        // Rebuilt on every turn in a fixed order: the pipe, the listener if open, then the
        // connections in the order of conns_, so that i - firstConn is a connection's index.
        std::vector<pollfd> fds;
        fds.push_back({ wakePipe_[0], POLLIN, 0 });
        if (listenFd_ >= 0)
            fds.push_back({ listenFd_, POLLIN, 0 });
        const size_t firstConn = fds.size();
        if (!stalled) {
            for (const Conn& c : conns_)
                fds.push_back({ c.fd, POLLIN, 0 });
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            return;

        if (fds[0].revents) {
            char drain[64];
            // Emptying the pipe before taking the tasks matters: the other way round, the byte of
            // a task queued in between would be lost and that task would wait for the poll
            // timeout.
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                tasks.swap(tasks_);
            }
            // Run without the lock, since the tasks lock mutex_ themselves.
            for (auto& task : tasks)
                task();
            continue; // the sets may have changed
        }
        // firstConn is 2 only when the listener is in the set. Accept appends at the end, so the
        // indices of the polled connections still hold.
        if (firstConn == 2 && fds[1].revents)
            Accept();
        // Highest index first, so closing one does not shift the others.
        for (size_t i = fds.size(); i-- > firstConn;) {
            if (fds[i].revents)
                ReadFrom(i - firstConn);
        }
    }
}

} // namespace testchat
