/*
 * Runs one TCP connection: it connects, receives on its own thread, cuts the byte stream into
 * frames for a callback, sends, and can reconnect from a second thread. Connect and the reconnect
 * loop both go through ConnectImpl, which ends the old receive thread before it starts a new one.
 * Stopping works through the running and reconnecting flags, a generation number that outdates
 * older reconnect threads, and a socket shutdown that wakes blocked calls. A thread cannot join
 * itself, so calls made from callbacks on these threads take separate paths.
 */
#include "connection/socketclient.h"

#include "core/logger.h"
#include "platform/tcpsocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

namespace {

// The unsigned view keeps bytes of 0x80 and above from being sign-extended. The bytes 22, 0, 0, 0
// give 22.
uint32_t ReadLe32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

// A frame found by Parse. It owns nothing: the pointer holds only while the chunk and the scratch
// of that call are alive.
struct CutFrame {
    tagMsgDataInfo info;
    const char* at; // the payload: in the chunk, or in the scratch for a frame put together
};

// Per-thread scratch for the frames of one Parse call, reused between calls.
thread_local std::vector<char> tlsPayloads;
thread_local std::vector<CutFrame> tlsCuts;

} // namespace

SocketClient::SocketClient()
{
    recvBuffer_.reserve(kRecvChunk);
}

SocketClient::~SocketClient()
{
    // The flags are set before anything is woken, so that a woken thread finds them and ends
    // instead of carrying on. Shutting the socket must come before the join, or a blocked call
    // could hold it up.
    stopped_ = true;
    running_ = false;
    reconnecting_ = false;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        // Changed under the mutex that the reconnect wait uses, so the change cannot fall between
        // that thread's check and its sleep, where the wake-up would be lost.
        ++reconnectGen_;
    }
    reconnectWake_.notify_all();
    CloseSocket();
    JoinThreads();
    if (recvThread_.joinable() || reconnectThread_.joinable() || !retired_.empty()) {
        // Destroyed from one of its own threads: that thread would run on in
        // freed memory, and a joinable thread object would end the program.
        std::fputs("socket client destroyed from its own thread\n", stderr);
        std::terminate();
    }
    std::lock_guard<std::mutex> lock(handleMutex_);
    for (int fd : pendingClose_)
        tcp::Close(fd);
    pendingClose_.clear();
}

void SocketClient::SetStateCallback(StateCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackMutex_);
    stateCallback_ = std::move(callback);
}

void SocketClient::SetMessageCallback(MessageCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackMutex_);
    messageCallback_ = std::move(callback);
}

void SocketClient::SetBurstCallback(BurstCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackMutex_);
    burstCallback_ = std::move(callback);
}

// The callback is copied under the lock and called outside it, so it may itself set callbacks
// without blocking on callbackMutex_.
void SocketClient::NotifyState(int code, const char* text)
{
    StateCallback callback;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback = stateCallback_;
    }
    if (callback)
        callback(code, text);
}

int SocketClient::Connect(const char* host, int port)
{
    if (!host) {
        NotifyState(kStateDisconnected, "server ip invalid");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(connectMutex_);
        host_ = host;
        port_ = port;
    }
    // Allows StartReconnect again after an earlier Close. It is set before the attempt, so a
    // reconnect can also follow a failed first connect.
    stopped_ = false;
    CLogger::GetInstance()->LogInfo("link server ip:%s port:%d", host, port);
    return ConnectInternal() == 0 ? 0 : -2;
}

int SocketClient::ConnectInternal()
{
    return ConnectImpl(0);
}

bool SocketClient::ReconnectWanted(uint64_t gen) const
{
    std::lock_guard<std::mutex> lock(threadMutex_);
    return reconnecting_ && gen == reconnectGen_;
}

// reconnectGen is 0 for the owner's connect, else the generation of the
// reconnect thread that runs it; a stop in between abandons that try silently.
int SocketClient::ConnectImpl(uint64_t reconnectGen)
{
    // Held for the whole attempt, so connects run one after another and host_ and port_ stay
    // fixed. The state callbacks fired below run under it too.
    std::lock_guard<std::mutex> connectLock(connectMutex_);
    if (host_.empty() || port_ <= 0) {
        NotifyState(kStateConnectError, "connect server error");
        return -1;
    }

    // Together with the closed socket this ends the old receive loop, which is then joined before
    // the new connection exists.
    running_ = false;
    CloseSocket();
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        // The thread is moved out here and joined after the lock is released, because the loop
        // takes threadMutex_ in IsRecvThread before it ends. If this code runs on the receive
        // thread itself, the object stays in place for now.
        if (recvThread_.joinable() && recvThread_.get_id() != std::this_thread::get_id())
            previous = std::move(recvThread_);
    }
    if (previous.joinable())
        previous.join();

    const bool fromReconnect = reconnectGen != 0;
    if (fromReconnect && !ReconnectWanted(reconnectGen))
        return -1;

    if (!TcpConnect(host_, port_, kConnectTimeoutMs)) {
        if (!fromReconnect || ReconnectWanted(reconnectGen))
            NotifyState(kStateConnectError, "connect server error");
        return -1;
    }
    // The connect may have waited up to its timeout, so the wish to reconnect is checked again
    // before the connection is announced.
    if (fromReconnect && !ReconnectWanted(reconnectGen)) {
        CloseSocket();
        return -1;
    }

    // Both flags precede the callback and the thread: Send refuses while connected_ is false, and
    // the receive loop would end at once if running_ were false.
    connected_ = true;
    running_ = true;
    NotifyState(kStateConnected, "client connect success");

    // Held until recvThread_ is assigned. The new thread's IsRecvThread waits for this mutex and
    // so cannot compare itself with the old thread object.
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (fromReconnect) {
        if (!reconnecting_ || reconnectGen != reconnectGen_) {
            running_ = false;
            CloseSocket(); // stopped while the state was reported
            return -1;
        }
        // A loss right after this connect may start the next reconnect at once.
        reconnecting_ = false;
    }
    // Assigning to a joinable std::thread ends the program, so the calling receive thread is moved
    // aside first and JoinThreads collects it later.
    if (recvThread_.joinable()) // a connect from the receive thread itself: joined later
        retired_.push_back(std::move(recvThread_));
    try {
        recvThread_ = std::thread(&SocketClient::RecvLoop, this);
    } catch (const std::system_error&) {
        CLogger::GetInstance()->LogInfo("exception recv_thread_ = std::thread");
        running_ = false;
        CloseSocket();
        return -1;
    }
    return 0;
}

bool SocketClient::TcpConnect(const std::string& host, int port, int timeoutMs)
{
    if (host.empty() || port < 1 || port > 65535)
        return false;
    const int fd = tcp::CreateStream();
    if (fd < 0) {
        CLogger::GetInstance()->LogInfo("create socket fail errno:%d", tcp::LastError());
        return false;
    }
    const int err = tcp::Connect(fd, host.c_str(), port, timeoutMs);
    if (err != 0) {
        CLogger::GetInstance()->LogInfo("connect fail errno:%d", err);
        tcp::Close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(handleMutex_);
    // The descriptor is published only after the connect succeeds. Until then CloseSocket cannot
    // reach it, and ConnectImpl notices a stop by its check afterwards.
    handle_ = fd;
    return true;
}

bool SocketClient::SetNonBlocking(int handle, bool on)
{
    return handle >= 0 && tcp::SetNonBlocking(handle, on);
}

int SocketClient::GetSocket() const
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    return handle_;
}

// Returns the current descriptor and counts the caller as a user. Each successful call needs one
// ReleaseHandle, otherwise descriptors parked by CloseSocket stay open.
int SocketClient::AcquireHandle()
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (handle_ < 0)
        return -1;
    ++handleUsers_;
    return handle_;
}

void SocketClient::ReleaseHandle(int fd)
{
    (void)fd;
    std::lock_guard<std::mutex> lock(handleMutex_);
    // The count covers users of old and new descriptors together. If a send and a receive both
    // hold one when CloseSocket parks it, the first release brings the count from 2 to 1 and the
    // second closes it.
    if (--handleUsers_ == 0) {
        for (int pending : pendingClose_)
            tcp::Close(pending);
        pendingClose_.clear();
    }
}

void SocketClient::CloseSocket()
{
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        const int fd = handle_;
        // Cleared under the lock, so a second call finds -1 and does not close the same descriptor
        // again.
        handle_ = -1;
        if (fd >= 0) {
            // Wakes a blocked send or receive; the descriptor number is not
            // reused while another thread still works with it.
            tcp::Shutdown(fd);
            if (handleUsers_ == 0)
                tcp::Close(fd);
            else
                pendingClose_.push_back(fd);
        }
    }
    connected_ = false;
}

int SocketClient::RecvTimeout(int handle, char* buf, int size, int timeoutMs)
{
    if (handle < 0 || !buf || size <= 0)
        return -1;
    if (timeoutMs > 0) {
        const int ready = tcp::WaitReadable(handle, timeoutMs);
        // Anything but "ready", a timeout or an error, goes back to the caller as it is. A timeout
        // of 0 or less skips the wait and goes straight to the receive.
        if (ready != 1)
            return ready;
    }
    return tcp::RecvSome(handle, buf, size);
}

// One receive step without the thread: 0 means nothing has arrived yet, -1 a lost connection or a
// bad frame, and a positive result the number of bytes parsed.
int SocketClient::RecvOnce(int handle)
{
    char buf[kRecvChunk];
    const int n = RecvTimeout(handle, buf, kRecvChunk, kRecvWaitMs);
    if (n == tcp::kTryAgain)
        return 0;
    if (n <= 0)
        return -1;
    return Parse(buf, n) ? n : -1;
}

void SocketClient::RecvLoop()
{
    char buf[kRecvChunk];
    while (running_) {
        const int fd = AcquireHandle();
        if (fd < 0)
            break;
        // The wait is limited, so the loop returns regularly to check running_ even on a silent
        // connection.
        const int n = RecvTimeout(fd, buf, kRecvChunk, kRecvWaitMs);
        // Released before the callbacks run, so a callback that closes the socket does not find
        // this loop counted as a user.
        ReleaseHandle(fd);
        if (n == tcp::kTryAgain)
            continue;
        if (n <= 0) {
            // When running_ is already false the connection was ended on purpose, and no loss is
            // reported.
            if (running_)
                NotifyState(kStateDisconnected, "recv net work disconnect");
            break;
        }
        const bool parsed = Parse(buf, n);
        if (!IsRecvThread())
            return; // a connect made from a callback of this thread replaced it
        if (!parsed) {
            if (running_)
                NotifyState(kStateParseFail, "parse server message fail");
            break;
        }
    }
    // Asked again because the state callback just above may also have connected anew. Going on
    // would then reset the flags and close the socket of the new connection.
    if (!IsRecvThread())
        return; // the new connection is not this thread's to close
    running_ = false;
    connected_ = false;
    CloseSocket();
}

bool SocketClient::IsRecvThread() const
{
    std::lock_guard<std::mutex> lock(threadMutex_);
    return recvThread_.get_id() == std::this_thread::get_id();
}

// Cuts the stream into frames and keeps an unfinished one for the next call. With two 22-byte
// frames arriving as 30 and 14 bytes, the first call delivers one frame and stores 8 bytes; the
// second takes 2 bytes to complete the header, reads length 22, and takes the last 12.
bool SocketClient::Parse(const char* chunk, int len)
{
    if (!chunk || len <= 0)
        return false;

    std::vector<char> payloads;
    std::vector<CutFrame> cuts;
    payloads.swap(tlsPayloads); // keeps their capacity; re-entrant all the same
    cuts.swap(tlsCuts);
    payloads.clear();
    cuts.clear();

    bool ok = true;
    {
        // Covers only the cutting. It is released before the callbacks, so a callback that leads
        // back into Parse does not block on it.
        std::lock_guard<std::mutex> lock(recvBufferMutex_);
        const size_t size = size_t(len);
        // -2 marks "not read yet", because -1 is what GetSocket returns once the socket is closed.
        int socket = -2; // read once per call, when the first frame is cut
        auto cut = [&](const char* frame, uint32_t length, const char* at) {
            if (socket == -2)
                socket = GetSocket();
            CutFrame c;
            c.info.mainid = static_cast<unsigned char>(frame[4]);
            c.info.socket = socket;
            c.info.datalen = int(length) - kHeaderSize;
            c.info.seq = ReadLe32(frame + 6);
            c.at = at;
            cuts.push_back(c);
        };
        // A bad length leaves no way to find the next frame, so the stored bytes go, and with them
        // the good frames already cut from this chunk; none of them reaches the callback.
        auto refuse = [&](uint32_t length) {
            CLogger::GetInstance()->LogInfo("invalid packet length:%d", int(length));
            recvBuffer_.clear();
            cuts.clear();
            ok = false;
        };
        size_t pos = 0;
        // A frame begun in an earlier chunk is completed from this one; only
        // its bytes are copied. The frames that follow are cut where they lie.
        if (!recvBuffer_.empty()) {
            if (recvBuffer_.size() < size_t(kHeaderSize)) {
                const size_t take = std::min(size_t(kHeaderSize) - recvBuffer_.size(), size);
                recvBuffer_.insert(recvBuffer_.end(), chunk, chunk + take);
                pos = take;
            }
            if (recvBuffer_.size() >= size_t(kHeaderSize)) {
                const uint32_t length = ReadLe32(recvBuffer_.data());
                // The length counts the header, so 10 is the smallest valid value and means an
                // empty payload.
                if (length < uint32_t(kHeaderSize) || length > kMaxFrame) {
                    refuse(length);
                } else {
                    const size_t take = std::min(size_t(length) - recvBuffer_.size(), size - pos);
                    recvBuffer_.insert(recvBuffer_.end(), chunk + pos, chunk + pos + take);
                    pos += take;
                    if (recvBuffer_.size() == length) {
                        // The whole frame moves to the scratch, leaving the
                        // buffer to the start of the next one.
                        payloads.swap(recvBuffer_);
                        recvBuffer_.clear();
                        // The pointers are taken after the swap, from the vector that now owns the
                        // bytes. payloads must not change again until the callbacks are done.
                        cut(payloads.data(), length, payloads.data() + kHeaderSize);
                    }
                }
            }
        }
        // Bytes still in the buffer mean that the whole chunk went into an unfinished frame, so
        // nothing is left to cut.
        if (ok && recvBuffer_.empty()) {
            while (size - pos >= size_t(kHeaderSize)) {
                const uint32_t length = ReadLe32(chunk + pos);
                if (length < uint32_t(kHeaderSize) || length > kMaxFrame) {
                    refuse(length);
                    break;
                }
                if (size - pos < length)
                    break;
                cut(chunk + pos, length, chunk + pos + kHeaderSize);
                pos += length;
            }
            // Copies the tail, or empties the buffer when the chunk ends exactly on a frame
            // boundary.
            if (ok)
                recvBuffer_.assign(chunk + pos, chunk + size); // the start of the next frame
        }
    }

    if (!cuts.empty()) {
        MessageCallback callback;
        BurstCallback burst;
        {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            callback = messageCallback_;
            burst = burstCallback_;
        }
        // Without a message callback the frames are dropped and the burst callback is not called
        // either. With one, burst(true) and burst(false) enclose the frames of a single call.
        if (callback) {
            if (burst)
                burst(true);
            for (const CutFrame& cut : cuts)
                callback(cut.info, cut.info.datalen > 0 ? cut.at : nullptr);
            if (burst)
                burst(false);
        }
    }
    payloads.swap(tlsPayloads);
    cuts.swap(tlsCuts);
    return ok;
}

// Returns the bytes sent, or a negative error, which replaces the count even if part of the data
// has gone out. A result below len is possible when the socket accepts 0 bytes.
int SocketClient::Send(const char* data, int len)
{
    if (!data || len <= 0)
        return -1;
    // Held until the last byte is handed over, so that frames from two threads cannot mix in the
    // stream.
    std::lock_guard<std::mutex> sendLock(sendMutex_);
    if (!connected_)
        return -1;
    const int fd = AcquireHandle();
    if (fd < 0)
        return -1;
    int sent = 0;
    int result = 0;
    while (sent < len) {
        const int n = tcp::SendSome(fd, data + sent, len - sent);
        if (n > 0) {
            sent += n;
        } else if (n == 0) {
            break;
        } else if (n == tcp::kTryAgain) {
            // The socket cannot take more at the moment; the short sleep keeps the retry from
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (n == -EINTR) {
            continue;
        } else {
            result = n;
            break;
        }
    }
    ReleaseHandle(fd);
    return result < 0 ? result : sent;
}

bool SocketClient::StartReconnect(int intervalSeconds, int tries)
{
    return StartReconnectMs(intervalSeconds > 0 ? intervalSeconds * 1000 : 0, tries);
}

// True means that a reconnect has been started or was already running; in the second case the new
// interval and number of tries are not used.
bool SocketClient::StartReconnectMs(int intervalMs, int tries)
{
    if (tries <= 0 || stopped_)
        return false;
    std::thread previous;
    uint64_t gen;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (reconnecting_.exchange(true))
            return true;
        if (reconnectThread_.joinable()) {
            // A thread cannot join itself, so a call from the reconnect thread is refused and the
            // flag just set is taken back.
            if (reconnectThread_.get_id() == std::this_thread::get_id()) {
                reconnecting_ = false;
                return false;
            }
            previous = std::move(reconnectThread_);
        }
        // From here on an older loop sees a foreign generation and ends, even though reconnecting_
        // is true again.
        gen = ++reconnectGen_;
    }
    if (previous.joinable())
        previous.join(); // it has finished or sees the new generation and ends

    // The join above ran without the lock, because the old loop needs it to finish. A Close may
    // have come in between, hence the second check.
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (gen != reconnectGen_ || !reconnecting_)
        return false; // stopped meanwhile
    try {
        reconnectThread_ = std::thread(&SocketClient::ReconnectLoop, this, intervalMs, tries, gen);
    } catch (const std::system_error&) {
        reconnecting_ = false;
        CLogger::GetInstance()->LogInfo("exception reconnect_thread_ = std::thread");
        return false;
    }
    return true;
}

void SocketClient::ReconnectLoop(int intervalMs, int tries, uint64_t gen)
{
    int count = 0;
    bool connected = false;
    // The first try is made at once and the interval lies only between tries: 3 tries at 5000 ms
    // mean two waits.
    while (count < tries && ReconnectWanted(gen)) {
        if (count > 0 && intervalMs > 0) {
            std::unique_lock<std::mutex> lock(threadMutex_);
            // A stop or a newer generation ends the wait early, so Close need not sit out the
            // interval.
            reconnectWake_.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                    [&] { return !reconnecting_ || gen != reconnectGen_; });
        }
        if (!ReconnectWanted(gen))
            break;
        if (ConnectImpl(gen) == 0) {
            connected = true;
            break;
        }
        ++count;
        CLogger::GetInstance()->LogInfo("re connect server count:%d ..............", count);
    }
    if (!connected && ReconnectWanted(gen))
        NotifyState(kStateReconnectFail, "net work re connect fail.");
    std::lock_guard<std::mutex> lock(threadMutex_);
    // Only the current generation may clear the flag; an outdated loop would otherwise cancel the
    // reconnect that replaced it.
    if (gen == reconnectGen_)
        reconnecting_ = false;
}

// Moves the threads out under the lock and joins them outside it, since they need threadMutex_ to
// finish. The calling thread is left in its member, which is how the destructor detects that it
// runs on one of them.
void SocketClient::JoinThreads()
{
    std::thread recv;
    std::thread reconnect;
    std::vector<std::thread> retired;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        const auto self = std::this_thread::get_id();
        if (recvThread_.joinable() && recvThread_.get_id() != self)
            recv = std::move(recvThread_);
        if (reconnectThread_.joinable() && reconnectThread_.get_id() != self)
            reconnect = std::move(reconnectThread_);
        for (auto it = retired_.begin(); it != retired_.end();) {
            if (it->get_id() == self) {
                ++it;
                continue;
            }
            retired.push_back(std::move(*it));
            it = retired_.erase(it);
        }
    }
    if (reconnect.joinable())
        reconnect.join();
    if (recv.joinable())
        recv.join();
    for (std::thread& t : retired)
        t.join();
}

// A handle of 0 or more closes just that descriptor and leaves the client alone. A negative one
// stops the client: no reconnect can start until Connect is called again, and on return the
// threads other than the caller have ended.
int SocketClient::Close(int handle)
{
    if (handle >= 0)
        return tcp::Close(handle);
    stopped_ = true;
    reconnecting_ = false;
    running_ = false;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        ++reconnectGen_;
    }
    reconnectWake_.notify_all();
    CloseSocket();
    JoinThreads();
    return 0;
}
