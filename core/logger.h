#pragma once
// CLogger: the program's log file. Any thread formats a line and queues it;
// one writer thread appends the queued lines to <dir>/<base>_YYYYMMDDHH.log and
// starts a new file when the current one has been open for the rotation period.

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace LogLevel {
enum : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5 };
}

class CLogger {
public:
    static constexpr size_t kQueueLimit = 65536;
    static constexpr size_t kMaxMessage = 1048576; // terminating zero included
    static constexpr int kDefaultRotateSeconds = 7200;

    // Milliseconds since 1970 (UTC); stamps lines and names/rotates files.
    using Clock = std::function<int64_t()>;
    // Receives every formatted line that passes the level filter, started or not.
    using CaptureHook = std::function<void(int level, const std::string& line)>;

    static CLogger* GetInstance();

    // Any thread, not concurrently with itself or Stop. 0 when running afterwards, -1 otherwise.
    int Init(const char* dir, const char* baseName, int hours);
    // Any thread but the writer. Stops the writer (draining the queue when keep) and closes the file.
    void Stop(bool keep);

    // Any thread. 0 when queued or below the minimum level, -1 when refused.
    // Outside text always goes through "%s".
    int Log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    int LogInfo(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int LogStr(const char* text);
    // Any thread.
    void SetLevel(int level) { minLevel_.store(level, std::memory_order_relaxed); }
    int Level() const { return minLevel_.load(std::memory_order_relaxed); }
    // The level that the environment variable OSTRA_LOG_LEVEL (0 = trace ..
    // 5 = fatal) asks for, so a run can be made as verbose as it gets;
    // `fallback` when it is unset or not such a number.
    static int LevelFromEnvironment(int fallback);

    // Any thread. An empty function restores the system clock / removes the hook.
    // The hook runs on the logging thread (and on the writer for the overflow notice);
    // it must not log.
    void SetClock(Clock clock);
    void SetCaptureHook(CaptureHook hook);

    // Tag of a level in a line ("INFO" for unknown levels).
    static const char* LevelTag(int level);
    // File name for the time `ms` (local time): base_YYYYMMDDHH.log.
    static std::string FileNameFor(const std::string& base, int64_t ms);
    // Path of the current file, empty when none is open.
    std::string CurrentPath() const;

    ~CLogger();

private:
    CLogger() = default;
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    struct Entry {
        int level;
        std::string line;
    };

    void Run();
    int64_t NowMs() const;
    std::string FormatLine(int level, const char* text, int64_t ms) const;
    int Enqueue(int level, const char* text);
    int LogV(int level, const char* fmt, va_list args);
    void StopLocked(bool keep);
    bool EnsureFileLocked(int64_t seconds); // file mutex held

    std::string dir_;
    std::string base_;
    int64_t rotateSeconds_ = kDefaultRotateSeconds;
    std::atomic<int> minLevel_{0};

    std::deque<Entry> queue_;
    int dropped_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    std::mutex queueMutex_;
    std::condition_variable cond_;

    FILE* file_ = nullptr;
    std::string fileName_;
    std::string filePath_;
    int64_t openedAt_ = 0;
    mutable std::mutex fileMutex_;

    std::mutex controlMutex_; // serialises Init and Stop
    std::thread writer_;

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<const CaptureHook> hook_;
};
