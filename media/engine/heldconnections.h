#pragma once
// The connections of publishes dropped on a quiet link (HeldConnection), in
// one registry keyed by the media server they went to ("host:port", see
// ServerOf), whatever room or stream named that server: each is reset as
// soon as that server answers anything (a room's look, a publish taken, a
// picture played, or a look of the registry's own), also after the room
// that dropped it was left, so that the server frees the stream's name
// instead of waiting long for a publisher that went silent. While it holds a
// connection to a server, the registry looks for that server itself, each
// look a fresh connect that may overlap the ones before: every lookMs for
// lookSteadyMs, then on a wait that doubles up to lookMaxMs. A server that
// has not answered for letGoMs (a network change, a server moved; well past
// any server's own drop of an idle publisher) is let go: its connections are
// closed as their owner would have closed them and it is looked for no more.
// A connection is held only where HeldConnection holds one (Linux); elsewhere
// Hold takes nothing, nothing is looked for and the server lets the name go
// at its own timeout. Thread that created it only.

#include "platform/heldconnection.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HeldConnections : public QObject {
    Q_OBJECT
public:
    static constexpr int kLookMs = 500;
    static constexpr int kLookLimitMs = 2000;
    using Clock = std::chrono::steady_clock;
    struct Timings {
        int lookMs = kLookMs;
        int lookSteadyMs = 10000;
        int lookMaxMs = 10000;
        int lookLimitMs = kLookLimitMs; // a look with no answer by then failed
        int letGoMs = 300000;
    };

    explicit HeldConnections(QObject* parent = nullptr) : QObject(parent) {}
    // Tests shorten them.
    void SetTimings(const Timings& timings) { timings_ = timings; }

    // Holds the connection on descriptor `fd` (local port `localPort`) to the
    // server `key`, which `url` addresses; one already held stays.
    bool Hold(const std::string& key, const std::string& url, int fd, uint16_t localPort);
    bool Holding(const std::string& key) const;
    // The server answered: what is held for it is reset now.
    void Answered(const std::string& key);
    // Looks for the server at once when something is held for it.
    void LookNow(const std::string& key);
    // When a connection to the server was last reset; the epoch when never.
    Clock::time_point LastReset(const std::string& key) const;

signals:
    // A look for the server `key` starts.
    void Looking(const std::string& key);

private:
    struct Server {
        std::string url;
        std::vector<std::pair<uint16_t, std::unique_ptr<HeldConnection>>> held; // by local port
        QTimer look;
        Clock::time_point heldSince{}; // no answer since
        int longLooks = 0;
        bool letGoDue = false; // its timer lets it go rather than look
        Clock::time_point lastReset{};
    };
    Server& ServerFor(const std::string& key);
    // Looks for the server, or lets it go once it was silent for the bound.
    void LookDue(const std::string& key);
    void Look(const std::string& key);
    void ScheduleLook(Server& server);
    void Release(Server& server, bool reset);

    std::map<std::string, std::unique_ptr<Server>> servers_;
    Timings timings_;
};
