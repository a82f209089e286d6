#pragma once
// SocketClient: the TCP client of one chat-server connection. It connects to
// an IPv4 address with a time-out, runs a receive thread that cuts the stream
// into frames, sends whole buffers, reconnects from a thread of its own on
// request, and reports to its owner through a state and a message callback.
//
// Lock order: connect mutex before handle and callback mutexes; receive-buffer
// mutex before handle mutex; the frame writer's mutex before handle and send
// mutexes. Callbacks are always called with no lock of this client held,
// except the state report of a connect, which runs under the connect mutex.

#include "core/msgdata.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Codes handed to the state callback.
enum ConnectionStateCode : int {
    kStateConnected = 0,
    kStateDisconnected = -1,   // also "server ip invalid"
    kStateConnectError = -2,
    kStateParseFail = -3,
    kStateReconnectFail = -100,
};

class SocketClient {
public:
    using StateCallback = std::function<void(int code, const char* text)>;
    using MessageCallback = std::function<void(tagMsgDataInfo info, const char* payload)>;
    // Called with true before the frames cut from one received chunk are
    // delivered and with false after the last of them.
    using BurstCallback = std::function<void(bool begins)>;

    static constexpr int kHeaderSize = 10;
    static constexpr uint32_t kMaxFrame = 4194304;
    static constexpr int kRecvChunk = 4096;
    static constexpr int kRecvWaitMs = 500;
    static constexpr int kConnectTimeoutMs = 5000;

    SocketClient();
    // Owner's thread; never the client's own receive or reconnect thread.
    virtual ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // One receive with 4096 bytes and 500 ms, then Parse: bytes, 0 on
    // time-out, -1 on an error or a refused stream.
    virtual int RecvOnce(int handle);

    // Owner's thread, before the first Connect.
    void SetStateCallback(StateCallback callback);
    void SetMessageCallback(MessageCallback callback);
    void SetBurstCallback(BurstCallback callback);

    // Owner's thread. 0 connected, -2 failed, -1 for a null host. Synchronous.
    int Connect(const char* host, int port);
    // Owner's thread or the reconnect thread: 0 connected, -1 failed.
    int ConnectInternal();
    bool TcpConnect(const std::string& host, int port, int timeoutMs);
    int RecvTimeout(int handle, char* buf, int size, int timeoutMs);
    // Receive thread (and tests): appends a chunk, cuts frames, delivers them.
    bool Parse(const char* chunk, int len);
    // Any thread: the whole buffer or an error (-1 when not connected).
    int Send(const char* data, int len);
    // Any thread. True when a reconnect thread was started or already runs.
    bool StartReconnect(int intervalSeconds, int tries);
    bool StartReconnectMs(int intervalMs, int tries);
    // handle >= 0: closes that handle. handle < 0: stops the client (no state
    // is reported, no reconnect until the owner connects again); safe from
    // the receive thread.
    int Close(int handle);
    void CloseSocket();
    int GetSocket() const;
    bool IsConnected() const { return connected_.load(); }
    bool IsReconnecting() const { return reconnecting_.load(); }
    void NotifyState(int code, const char* text);
    bool SetNonBlocking(int handle, bool on);

private:
    int ConnectImpl(uint64_t reconnectGen);
    void RecvLoop();
    bool IsRecvThread() const;
    void ReconnectLoop(int intervalMs, int tries, uint64_t gen);
    bool ReconnectWanted(uint64_t gen) const;
    // A handle in use by a send or the receive thread is closed by its last user.
    int AcquireHandle();
    void ReleaseHandle(int fd);
    void JoinThreads();

    std::atomic<bool> connected_ { false };
    std::atomic<bool> running_ { false };
    std::atomic<bool> reconnecting_ { false };
    std::atomic<bool> stopped_ { false };
    int port_ = 0;
    std::string host_;

    int handle_ = -1;                 // handleMutex_
    int handleUsers_ = 0;             // handleMutex_
    std::vector<int> pendingClose_;   // handleMutex_
    mutable std::mutex handleMutex_;
    mutable std::mutex callbackMutex_;
    std::mutex recvBufferMutex_;
    std::mutex sendMutex_;
    std::mutex connectMutex_;

    // Thread objects and the reconnect generation; never held while joining.
    mutable std::mutex threadMutex_;
    std::condition_variable reconnectWake_;
    uint64_t reconnectGen_ = 0;       // threadMutex_
    std::thread recvThread_;
    std::thread reconnectThread_;
    // Threads that were replaced while running on themselves (a connect made
    // from the receive thread); the next join from another thread ends them.
    std::vector<std::thread> retired_; // threadMutex_

    std::vector<char> recvBuffer_;    // recvBufferMutex_
    StateCallback stateCallback_;     // callbackMutex_
    MessageCallback messageCallback_; // callbackMutex_
    BurstCallback burstCallback_;     // callbackMutex_
};

// The class a connection creates; it adds nothing.
class ClientHandler : public SocketClient {
public:
    using SocketClient::SocketClient;
};
