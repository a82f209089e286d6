#pragma once
// A scriptable chat server for tests (and the local platform server): it
// listens on 127.0.0.1, cuts the byte stream into frames of the chat protocol
// (u32 length incl. the 10-byte header, u8 message id, u8 flag, u32 sequence,
// little-endian), records every frame it receives and answers from scripts.
// It has its own little-endian writer and reader, independent of the client.
//
// All public calls are thread-safe; the server runs on one thread of its own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testchat {

// Little-endian payload builder.
class LeWriter {
public:
    LeWriter& U8(uint32_t v) { return Int(v, 1); }
    LeWriter& U16(uint32_t v) { return Int(v, 2); }
    LeWriter& U32(uint32_t v) { return Int(v, 4); }
    LeWriter& I32(int32_t v) { return Int(uint32_t(v), 4); }
    // `width` bytes: the text's bytes (at most width), zero padded.
    LeWriter& Field(const std::string& text, int width);
    LeWriter& Zeros(int n) { bytes_.append(size_t(n > 0 ? n : 0), '\0'); return *this; }
    LeWriter& Raw(const std::string& raw) { bytes_ += raw; return *this; }
    const std::string& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    LeWriter& Int(uint32_t v, int width);
    std::string bytes_;
};

// Bounds-checked little-endian reads (0 / empty outside the bytes).
uint32_t LeU32(const std::string& bytes, size_t offset);
uint32_t LeU16(const std::string& bytes, size_t offset);
uint32_t LeU8(const std::string& bytes, size_t offset);
// A zero-terminated text field of `width` bytes.
std::string LeText(const std::string& bytes, size_t offset, size_t width);

// One frame: the header's fields and the payload.
struct Frame {
    int conn = 0;       // connection number, 1 for the first accepted
    int msgid = 0;
    int flag = 0;
    uint32_t seq = 0;
    std::string payload;
};

// The whole frame's bytes (header + payload); `lengthOverride` replaces the
// header's length field when not 0 (for broken frames).
std::string EncodeFrame(int msgid, const std::string& payload, uint32_t seq = 0, int flag = 0,
                        uint32_t lengthOverride = 0);

class TestChatServer {
public:
    static constexpr uint32_t kMaxFrame = 4194304;

    TestChatServer();
    ~TestChatServer();
    TestChatServer(const TestChatServer&) = delete;
    TestChatServer& operator=(const TestChatServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and starts the thread.
    bool Start(uint16_t port = 0);
    // Closes every connection and the listener, ends the thread.
    void Stop();
    uint16_t Port() const;

    // Stops listening (connects are refused); open connections stay.
    void Refuse();
    // Listens again on the same port.
    bool Restart();
    // Closes every open connection.
    void DropAll();
    // While stalled the server neither reads nor answers (connects still complete).
    void SetStalled(bool stalled);

    // Scripts, per received message id: frames sent back on the same connection;
    // or the connection is dropped when such a frame arrives.
    void SetReply(int msgid, std::vector<Frame> replies);
    void SetDropOn(int msgid, bool drop = true);
    void ClearScripts();

    // Writes raw bytes / one frame to a connection (0: the newest open one).
    bool SendRaw(const std::string& bytes, int conn = 0);
    bool SendFrame(int msgid, const std::string& payload, uint32_t seq = 0, int conn = 0);

    // What was received, in arrival order.
    std::vector<Frame> Frames() const;
    std::vector<Frame> FramesOf(int msgid) const;
    void ClearFrames();
    // Waits until at least n frames were received; false on time-out.
    bool WaitForFrames(size_t n, int timeoutMs) const;
    // Connections accepted so far / open now; broken streams seen (bad length).
    int AcceptedCount() const;
    int OpenCount() const;
    int ProtocolErrors() const;
    bool WaitForOpen(int n, int timeoutMs) const;
    bool WaitForAccepted(int n, int timeoutMs) const;

private:
    struct Conn {
        int id = 0;
        int fd = -1;
        std::string rx;
    };

    void Run();
    void Call(std::function<void()> task); // runs task on the server thread and waits
    bool Listen();
    void CloseListener();
    void CloseConn(size_t index);
    void Accept();
    void ReadFrom(size_t index);
    void Wake();
    void WriteAll(int fd, const std::string& bytes);

    uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakePipe_[2] = { -1, -1 };
    std::thread thread_;
    bool running_ = false;
    std::vector<Conn> conns_;       // server thread only

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Frame> frames_;
    std::map<int, std::vector<Frame>> replies_;
    std::map<int, bool> dropOn_;
    bool stalled_ = false;
    int accepted_ = 0;
    int open_ = 0;
    int protocolErrors_ = 0;
};

} // namespace testchat
