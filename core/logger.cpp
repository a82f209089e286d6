/*
 * Formats messages on the calling thread and passes them through a bounded queue to one writer
 * thread, which appends them to a log file that changes with time. Init opens the first file and
 * starts the thread; before that and after Stop, messages that pass the level check are turned
 * away with -1. controlMutex_ keeps Init and Stop apart, queueMutex_ guards the queue and its
 * flags, fileMutex_ the open file and its names. queueMutex_ is not held during file writes, so a
 * slow disk does not block the callers.
 */
#include "core/logger.h"

#include "platform/threadid.h"

#include <QDir>
#include <QString>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

const char kTooLarge[] = "log message is too large";

// Rounds down where plain division rounds toward zero. For -1 ms this gives second -1, and
// LocalTime gets 999 ms instead of a negative count.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Local broken-down time of `ms`; false when it cannot be computed.
bool LocalTime(int64_t ms, std::tm* out, int* millis)
{
    const int64_t secs = FloorDiv(ms, 1000);
    *millis = int(ms - secs * 1000);
    const std::time_t t = std::time_t(secs);
    // Catches a time_t too narrow to hold the value.
    if (int64_t(t) != secs)
        return false;
    return localtime_r(&t, out) != nullptr;
}

bool MakeDirs(const std::string& dir)
{
    // QDir::mkpath creates every missing parent and fails when a part exists as a file.
    return !dir.empty() && QDir().mkpath(QString::fromLocal8Bit(dir.data(), int(dir.size())));
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
        return dir + name;
    return dir + '/' + name;
}

} // namespace

CLogger* CLogger::GetInstance()
{
    static CLogger instance;
    return &instance;
}

CLogger::~CLogger()
{
    Stop(true);
}

int CLogger::LevelFromEnvironment(int fallback)
{
    const char* value = std::getenv("OSTRA_LOG_LEVEL");
    // An empty value fails the first comparison, as NUL is below '0', so value[1] is read only
    // behind a digit. "10" gives the fallback.
    if (!value || value[0] < '0' || value[0] > '5' || value[1] != '\0')
        return fallback;
    return value[0] - '0';
}

const char* CLogger::LevelTag(int level)
{
    static const char* const tags[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    if (level < 0 || level > LogLevel::Fatal)
        return "INFO";
    return tags[level];
}

// The name goes down to the hour, so two calls within one hour give the same file;
// EnsureFileLocked relies on this.
std::string CLogger::FileNameFor(const std::string& base, int64_t ms)
{
    std::tm tm{};
    int millis = 0;
    char suffix[32];
    if (LocalTime(ms, &tm, &millis))
        std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour);
    else
        std::snprintf(suffix, sizeof suffix, "_1970010100.log");
    return base + suffix;
}

void CLogger::SetClock(Clock clock)
{
    // Exchanged atomically as a shared pointer: a thread inside NowMs keeps the old clock alive
    // until its call returns. An empty clock brings back the system time.
    std::shared_ptr<const Clock> p;
    if (clock)
        p = std::make_shared<const Clock>(std::move(clock));
    std::atomic_store(&clock_, p);
}

void CLogger::SetCaptureHook(CaptureHook hook)
{
    std::shared_ptr<const CaptureHook> p;
    if (hook)
        p = std::make_shared<const CaptureHook>(std::move(hook));
    std::atomic_store(&hook_, p);
}

int64_t CLogger::NowMs() const
{
    if (auto clock = std::atomic_load(&clock_))
        return (*clock)();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string CLogger::CurrentPath() const
{
    // Copied under the lock because the writer thread changes the path when it switches files.
    std::lock_guard<std::mutex> lock(fileMutex_);
    return filePath_;
}

std::string CLogger::FormatLine(int level, const char* text, int64_t ms) const
{
    std::tm tm{};
    int millis = 0;
    char head[96];
    if (LocalTime(ms, &tm, &millis))
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    else
        std::snprintf(head, sizeof head, "1970-01-01 00:00:00.000 ");
    std::string line(head);
    line += '[';
    line += LevelTag(level);
    line += "][";
    line += std::to_string(CurrentThreadId());
    line += "] ";
    line += text;
    if (line.back() != '\n')
        line += '\n';
    return line;
}

int CLogger::Enqueue(int level, const char* text)
{
    std::string line = FormatLine(level, text, NowMs());
    // The hook gets the line even if it is then refused or dropped, and runs on the caller's
    // thread before the lock is taken.
    if (auto hook = std::atomic_load(&hook_))
        (*hook)(level, line);

    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!started_ || stopping_)
        return -1;
    if (queue_.size() < kQueueLimit) {
        queue_.push_back(Entry{level, std::move(line)});
        cond_.notify_one();
        return 0;
    }
    // Only losses to a full queue are counted; Run turns the count into one warning line.
    ++dropped_;
    return -1;
}

int CLogger::LogV(int level, const char* fmt, va_list args)
{
    if (!fmt)
        return -1;
    if (level < minLevel_.load(std::memory_order_relaxed))
        return 0;
    std::vector<char> buf(512);
    for (;;) {
        va_list copy;
        // Each pass needs its own copy, since vsnprintf() uses up the list it is given.
        va_copy(copy, args);
        // A text of 600 characters does not fit the first 512 bytes: the call returns 600, the
        // buffer grows to 601 to hold the closing NUL, and the second pass succeeds.
        const int n = std::vsnprintf(buf.data(), buf.size(), fmt, copy);
        va_end(copy);
        size_t need;
        if (n < 0)
            need = buf.size() * 2;
        else if (size_t(n) < buf.size())
            break;
        else
            need = size_t(n) + 1;
        if (need > kMaxMessage)
            return Enqueue(level, kTooLarge);
        buf.resize(need);
    }
    return Enqueue(level, buf.data());
}

int CLogger::Log(int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int rc = LogV(level, fmt, args);
    va_end(args);
    return rc;
}

int CLogger::LogInfo(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int rc = LogV(LogLevel::Info, fmt, args);
    va_end(args);
    return rc;
}

// The text is not a format string, so a percent sign in it is logged as it stands.
int CLogger::LogStr(const char* text)
{
    if (!text)
        return -1;
    if (LogLevel::Info < minLevel_.load(std::memory_order_relaxed))
        return 0;
    // Same bound as formatted lines, so one call cannot pin an unbounded buffer.
    if (std::strlen(text) >= kMaxMessage)
        return Enqueue(LogLevel::Info, kTooLarge);
    return Enqueue(LogLevel::Info, text);
}

// The caller holds fileMutex_, and now is in seconds. On false the entry at hand is not written,
// and the next one tries again.
bool CLogger::EnsureFileLocked(int64_t now)
{
    if (dir_.empty() || base_.empty())
        return false;
    // With a period of 2 hours, a file opened at 14:50 is used until 16:50. A clock set back to
    // before openedAt_ fails this test, and the name is worked out again.
    if (file_ && openedAt_ != 0 && now >= openedAt_ && now - openedAt_ < rotateSeconds_)
        return true;
    if (!MakeDirs(dir_))
        return false;
    std::string name = FileNameFor(base_, now * 1000);
    std::string path = JoinPath(dir_, name);
    if (file_ && path == filePath_) {
        openedAt_ = now;
        return true;
    }
    // Append mode, so a restart within the same hour adds to the file instead of emptying it.
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false; // the old file, if any, stays for the next attempt
    // Must come before any other use of the stream. Run flushes after each batch, so lines do not
    // linger in this buffer.
    std::setvbuf(f, nullptr, _IOFBF, 65536);
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
    }
    file_ = f;
    fileName_ = std::move(name);
    filePath_ = std::move(path);
    openedAt_ = now;
    return true;
}

void CLogger::Run()
{
    for (;;) {
        std::deque<Entry> batch;
        int dropped = 0;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            cond_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            // The thread leaves only when the queue is empty, so lines queued before a stop are
            // still handled unless StopLocked cleared them.
            if (stopping_ && queue_.empty())
                break;
            // Swapping takes the whole queue in one short step; callers can queue again while the
            // batch is written.
            batch.swap(queue_);
            dropped = dropped_;
            dropped_ = 0;
        }
        const int64_t ms = NowMs();
        if (dropped > 0) {
            const std::string text =
                "logger queue is full, dropped " + std::to_string(dropped) + " messages";
            std::string line = FormatLine(LogLevel::Warn, text.c_str(), ms);
            if (auto hook = std::atomic_load(&hook_))
                (*hook)(LogLevel::Warn, line);
            batch.push_front(Entry{LogLevel::Warn, std::move(line)});
        }
        std::lock_guard<std::mutex> lock(fileMutex_);
        const int64_t now = FloorDiv(ms, 1000);
        for (const Entry& e : batch) {
            if (EnsureFileLocked(now) && !e.line.empty())
                std::fwrite(e.line.data(), 1, e.line.size(), file_);
        }
        if (file_)
            std::fflush(file_);
    }
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (file_)
        std::fflush(file_);
}

// The caller holds controlMutex_. The join must run without queueMutex_ and fileMutex_, since Run
// needs both to finish. A batch Run has already taken is still handled when keep is false. A
// repeated call finds no thread and no file and changes nothing more.
void CLogger::StopLocked(bool keep)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
        if (!keep) {
            queue_.clear();
            dropped_ = 0;
        }
    }
    cond_.notify_all();
    if (writer_.joinable())
        writer_.join();
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
    }
    file_ = nullptr;
    fileName_.clear();
    filePath_.clear();
    openedAt_ = 0;
}

void CLogger::Stop(bool keep)
{
    std::lock_guard<std::mutex> lock(controlMutex_);
    StopLocked(keep);
}

int CLogger::Init(const char* dir, const char* baseName, int hours)
{
    if (!dir || !baseName)
        return -1;
    std::lock_guard<std::mutex> control(controlMutex_);
    // An earlier writer must be joined first: assigning to a std::thread that is still joinable
    // ends the program.
    StopLocked(true);
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.clear();
        dropped_ = 0;
        started_ = false;
        stopping_ = false;
    }
    bool opened;
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        dir_ = dir;
        base_ = baseName;
        // Zero or negative hours fall back to a period of 2 hours, 7200 seconds.
        const int64_t h = hours > 0 ? hours : 2;
        rotateSeconds_ = h * 3600;
        // Opened here rather than by the writer, so that a folder that cannot be used is reported
        // to the caller as -1.
        opened = EnsureFileLocked(FloorDiv(NowMs(), 1000));
    }
    if (!opened)
        return -1;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Set before the thread exists; messages queued from now on wait until Run takes them.
        started_ = true;
        stopping_ = false;
    }
    try {
        writer_ = std::thread(&CLogger::Run, this);
    } catch (...) {
        // Without a thread nothing would empty the queue, so it is cleared, the file is closed and
        // new messages are refused again.
        StopLocked(false);
        return -1;
    }
    return 0;
}
