#pragma once
// A device whose open does not return by itself: a FIFO that nobody writes,
// which GStreamer's filesrc opens and waits on, or that nobody reads, which
// filesink opens and waits on (a speaker). A timer on the creating thread
// beats every 20 ms and keeps the largest gap between its beats: how long
// that thread was held. Release() lets every open waiting on the FIFO
// return, and every later one soon after; so does that thread being held for
// kHeldMs, so that a held thread fails its test instead of hanging it. From
// then on what a speaker writes is read and dropped.

#include "media/engine/mediapipeline.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HangingDevice {
public:
    static constexpr int kHeldMs = 5000;

    HangingDevice() : path_(dir_.filePath("device").toStdString())
    {
        ok_ = dir_.isValid() && mkfifo(path_.c_str(), 0600) == 0;
        signal(SIGPIPE, SIG_IGN); // a speaker still writing when the reader closed fails, not the process
        clock_.start();
        beat_.setInterval(20);
        QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
        beat_.start();
        opener_ = std::thread([this] { OpenWhileNeeded(); });
    }
    // Lets the opens go and waits a while for the pipelines they held to end.
    ~HangingDevice()
    {
        Release();
        for (int i = 0; i < 200 && MediaPipeline::LiveCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        opener_.join();
    }
    HangingDevice(const HangingDevice&) = delete;
    HangingDevice& operator=(const HangingDevice&) = delete;

    bool Ok() const { return ok_; }
    std::string Description() const { return "filesrc location=" + path_; }
    std::string SinkDescription() const { return "filesink location=" + path_; }

    void ResetGap()
    {
        last_ = clock_.elapsed();
        maxGap_ = 0;
    }
    qint64 MaxGapMs()
    {
        Beat();
        return maxGap_;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    void Beat()
    {
        const qint64 now = clock_.elapsed();
        maxGap_ = std::max(maxGap_, now - last_);
        last_ = now;
        lastBeat_ = now;
    }
    // A writer that opens and closes at once wakes every read open waiting,
    // and the files they opened then end. A reader kept open wakes every
    // write open and takes what is written.
    void OpenWhileNeeded()
    {
        int reader = -1;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(50));
            if (released_ || clock_.elapsed() - lastBeat_ > kHeldMs) {
                if (reader < 0)
                    reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
                const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
            }
            char drained[65536];
            while (reader >= 0 && read(reader, drained, sizeof drained) > 0) {
            }
        }
        if (reader >= 0)
            close(reader);
    }

    QTemporaryDir dir_;
    std::string path_;
    bool ok_ = false;
    QElapsedTimer clock_;
    QTimer beat_;
    qint64 last_ = 0;
    qint64 maxGap_ = 0;
    std::atomic<qint64> lastBeat_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    bool stop_ = false;
    std::thread opener_;
};

// A device that opens only once Open() was called, then delivers: a FIFO that
// a writer opens from then on, each time one reads it, writing `chunk` every
// `periodMs` (at most a pipe's atomic write, so whole chunks arrive), the
// first `firstDataMs` after it opened. Its descriptions parse what is written
// as raw sound or raw pictures.
class SlowDevice {
public:
    SlowDevice(std::vector<char> chunk, int periodMs, int firstDataMs = 0)
        : path_(dir_.filePath("device").toStdString()), chunk_(std::move(chunk)), periodMs_(periodMs),
          firstDataMs_(firstDataMs)
    {
        ok_ = dir_.isValid() && mkfifo(path_.c_str(), 0600) == 0 && chunk_.size() <= 4096;
        signal(SIGPIPE, SIG_IGN);
        writer_ = std::thread([this] { Write(); });
    }
    ~SlowDevice()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        writer_.join();
    }
    SlowDevice(const SlowDevice&) = delete;
    SlowDevice& operator=(const SlowDevice&) = delete;

    // Loud sound: a square wave, 20 ms of 48 kHz stereo a chunk.
    static std::unique_ptr<SlowDevice> Microphone()
    {
        std::vector<char> chunk(3840);
        for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
            const int16_t sample = (i / 4) % 48 < 24 ? 12000 : -12000;
            chunk[i] = char(sample & 0xff);
            chunk[i + 1] = char((sample >> 8) & 0xff);
        }
        return std::unique_ptr<SlowDevice>(new SlowDevice(std::move(chunk), 20));
    }
    // Grey pictures of 32 by 32, 25 a second.
    static std::unique_ptr<SlowDevice> Camera(int firstDataMs = 0)
    {
        return std::unique_ptr<SlowDevice>(new SlowDevice(std::vector<char>(4096, char(0x80)), 40, firstDataMs));
    }

    bool Ok() const { return ok_; }
    std::string Description(bool camera) const
    {
        return "filesrc location=" + path_
               + (camera ? " ! rawvideoparse use-sink-caps=false width=32 height=32 format=bgrx framerate=25/1"
                         : " ! rawaudioparse use-sink-caps=false format=pcm pcm-format=s16le sample-rate=48000 "
                           "num-channels=2");
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }

private:
    void Write()
    {
        int fd = -1;
        std::chrono::steady_clock::time_point opened;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(periodMs_));
            if (!open_)
                continue;
            if (fd < 0) {
                fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK); // fails until one reads it
                opened = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() - opened < std::chrono::milliseconds(firstDataMs_))
                continue;
            if (fd >= 0 && write(fd, chunk_.data(), chunk_.size()) < 0 && errno == EPIPE) {
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0)
            close(fd);
    }

    QTemporaryDir dir_;
    std::string path_;
    std::vector<char> chunk_;
    int periodMs_;
    int firstDataMs_;
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    bool stop_ = false;
    std::thread writer_;
};
