#pragma once
// A speaker for the engine tests that plays into a FIFO read here, and stops
// being read while stalled: its writes then block, as those of a sound server
// that holds its stream do.

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class StallingSpeaker {
public:
    StallingSpeaker() : path_(dir_.filePath("speaker").toStdString())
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
    std::string Description() const { return "filesink location=" + path_; }
    void Stall(bool on) { stalled_ = on; }
    uint64_t Taken() const { return taken_; }

private:
    void Read()
    {
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        char buffer[65536];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (stalled_ || poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) {
                usleep(20000);
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                taken_ += uint64_t(n);
        }
        close(fd);
    }

    QTemporaryDir dir_;
    const std::string path_;
    bool ok_ = false;
    std::atomic<bool> stop_{false}, stalled_{false};
    std::atomic<uint64_t> taken_{0};
    std::thread reader_;
};

