#pragma once
// A speaker for the engine tests that plays into a FIFO read here, and stops
// being read while stalled: its writes then block, as those of a sound server
// that holds its stream do. Paced, it takes sound as a device does, in real
// time (48 kHz stereo of 16 bits), its FIFO holding about 20 ms; it may start
// taking late, as a sound server that starts a stream late does.

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class StallingSpeaker {
public:
    static constexpr int kBytesPerSecond = 48000 * 2 * 2;

    // `paced`: taken in real time, from `lateMs` after its first sound.
    explicit StallingSpeaker(bool paced = false, int lateMs = 0)
        : path_(dir_.filePath("speaker").toStdString()), paced_(paced), lateMs_(lateMs)
    {
        ok_ = dir_.isValid() && mkfifo(path_.c_str(), 0600) == 0;
        reader_ = std::thread([this] { Read(); });
    }
    ~StallingSpeaker()
    {
        stop_ = true;
        reader_.join();
    }
    bool Ok() const { return ok_; }
    std::string Description() const
    {
        return (paced_ ? "audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! " : "")
               + std::string(paced_ ? "filesink buffer-mode=unbuffered location=" : "filesink location=") + path_;
    }
    void Stall(bool on) { stalled_ = on; }
    uint64_t Taken() const { return taken_; }
    // Whether it takes sound at its pace now (past its late start).
    bool Taking() const { return taking_; }

private:
    void Read()
    {
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        if (paced_)
            fcntl(fd, F_SETPIPE_SZ, 4096);
        using Clock = std::chrono::steady_clock;
        Clock::time_point start; // of its pace, once it takes
        uint64_t paced = 0;      // taken since then
        char buffer[65536];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (stalled_ || poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) {
                if (taking_ && !stalled_) { // ran dry: a device plays on, what was missed is not made up
                    start = Clock::now();
                    paced = 0;
                }
                usleep(paced_ ? 5000 : 20000);
                continue;
            }
            size_t want = sizeof buffer;
            if (paced_) {
                if (!taking_) {
                    usleep(useconds_t(lateMs_) * 1000);
                    start = Clock::now();
                    taking_ = true;
                }
                const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
                const uint64_t due = uint64_t(since.count()) * kBytesPerSecond / 1000000 + 4 * 192;
                want = size_t(std::min<uint64_t>(sizeof buffer, due > paced ? due - paced : 0));
                if (want < 4) {
                    usleep(2000);
                    continue;
                }
                want -= want % 4;
            }
            const ssize_t n = read(fd, buffer, want);
            if (n > 0) {
                taken_ += uint64_t(n);
                paced += uint64_t(n);
            }
        }
        close(fd);
    }

    QTemporaryDir dir_;
    const std::string path_;
    const bool paced_;
    const int lateMs_;
    bool ok_ = false;
    std::atomic<bool> stop_{false}, stalled_{false}, taking_{false};
    std::atomic<uint64_t> taken_{0};
    std::thread reader_;
};
