#pragma once
// A TCP relay on a free loopback port in front of a local server that delays
// what the server sends, chunk by chunk, as a jittery link does: calm (no
// delay), per chunk (each read drawn anew from 0 to `maxMs`), or in bursts
// (one delay drawn anew every 100 to 300 ms). The link keeps its order: a
// chunk never overtakes the one before. What the client sends passes at
// once. Threads of its own; it stops with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class JitterRelay {
public:
    enum class Mode { Calm, PerChunk, Bursts };
    using Clock = std::chrono::steady_clock;

    ~JitterRelay()
    {
        stop_ = true;
        if (listener_ >= 0)
            shutdown(listener_, SHUT_RDWR);
        if (accepter_.joinable())
            accepter_.join();
        for (std::thread& t : threads_)
            t.join();
        for (const auto& link : links_)
            for (int fd : {link->client, link->server})
                close(fd);
        if (listener_ >= 0)
            close(listener_);
    }

    // Listens on a free port of 127.0.0.1 for connections to pass to `target`.
    bool Start(uint16_t target)
    {
        target_ = target;
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        port_ = ntohs(addr.sin_port);
        accepter_ = std::thread([this] { Accept(); });
        return true;
    }
    uint16_t Port() const { return port_; }
    void SetMode(Mode mode, int maxMs = 150)
    {
        maxMs_ = maxMs;
        mode_ = mode;
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::string data;
    };
    struct Link {
        int client = -1, server = -1;
        std::mutex mutex;
        std::condition_variable more;
        std::deque<Chunk> chunks;
        bool ended = false;
    };

    static int Connect(uint16_t port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

    // Whether `fd` has data within a tenth of a second; false also once stopped.
    bool Readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 100) > 0;
    }

    void Accept()
    {
        while (!stop_) {
            if (!Readable(listener_))
                continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = Connect(target_);
            if (server < 0) {
                close(client);
                continue;
            }
            for (int fd : {client, server}) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            auto link = std::make_shared<Link>();
            link->client = client;
            link->server = server;
            links_.push_back(link);
            threads_.emplace_back([this, link] { Up(*link); });
            threads_.emplace_back([this, link] { Down(*link); });
            threads_.emplace_back([this, link] { Deliver(*link); });
        }
    }

    void End(Link& link)
    {
        std::lock_guard<std::mutex> lock(link.mutex);
        link.ended = true;
        link.more.notify_all();
    }

    // The client's bytes, at once.
    void Up(Link& link)
    {
        char buffer[16384];
        while (!stop_ && !link.ended) {
            if (!Readable(link.client))
                continue;
            const ssize_t n = read(link.client, buffer, sizeof buffer);
            if (n <= 0 || send(link.server, buffer, size_t(n), MSG_NOSIGNAL) != n)
                break;
        }
        End(link);
    }

    int DelayMs(Clock::time_point now)
    {
        std::uniform_int_distribution<int> delay(0, maxMs_);
        switch (mode_.load()) {
        case Mode::Calm:
            return 0;
        case Mode::PerChunk:
            return delay(random_);
        case Mode::Bursts:
            if (now >= burstEnd_) {
                burstEnd_ = now + std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 300)(random_));
                burstMs_ = delay(random_);
            }
            return burstMs_;
        }
        return 0;
    }

    // The server's bytes, each read a chunk due after its delay, in order.
    void Down(Link& link)
    {
        char buffer[16384];
        Clock::time_point last;
        while (!stop_ && !link.ended) {
            if (!Readable(link.server))
                continue;
            const ssize_t n = read(link.server, buffer, sizeof buffer);
            if (n <= 0)
                break;
            const Clock::time_point now = Clock::now();
            last = std::max(last, now + std::chrono::milliseconds(DelayMs(now)));
            std::lock_guard<std::mutex> lock(link.mutex);
            link.chunks.push_back({last, std::string(buffer, size_t(n))});
            link.more.notify_all();
        }
        End(link);
    }

    void Deliver(Link& link)
    {
        std::unique_lock<std::mutex> lock(link.mutex);
        while (!stop_) {
            if (link.chunks.empty()) {
                if (link.ended)
                    break;
                link.more.wait_for(lock, std::chrono::milliseconds(100));
                continue;
            }
            const Chunk& next = link.chunks.front();
            if (Clock::now() < next.due) {
                link.more.wait_until(lock, std::min(next.due, Clock::now() + std::chrono::milliseconds(100)));
                continue;
            }
            const std::string data = next.data;
            link.chunks.pop_front();
            lock.unlock();
            const bool sent = send(link.client, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
            lock.lock();
            if (!sent) {
                link.ended = true;
                break;
            }
        }
        lock.unlock();
        shutdown(link.client, SHUT_RDWR);
        shutdown(link.server, SHUT_RDWR);
        // The other two threads end on the shutdown; the last closes.
        End(link);
    }

    uint16_t target_ = 0, port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<Mode> mode_{Mode::Calm};
    std::atomic<int> maxMs_{150};
    std::mt19937 random_{20261217};
    Clock::time_point burstEnd_;
    int burstMs_ = 0;
    std::thread accepter_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<Link>> links_;
};
