#pragma once
// The connections of publishes dropped on a quiet link (HeldConnection), in
// one registry keyed by the media server they went to ("host:port", see
// ServerOf), whatever room or stream named that server: each is reset as
// soon as that server answers anything (a room's look, a publish taken, a
// picture played, or a look of the registry's own), also after the room
// that dropped it was left, so that the server frees the stream's name
// instead of waiting long for a publisher that went silent. While it holds a
// connection to a server, the registry looks for that server itself every
// kLookMs, each look a fresh connect that may overlap the ones before.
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
public:
    static constexpr int kLookMs = 500;
    static constexpr int kLookLimitMs = 2000;
    using Clock = std::chrono::steady_clock;

    explicit HeldConnections(QObject* parent = nullptr) : QObject(parent) {}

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

private:
    struct Server {
        std::string url;
        std::vector<std::pair<uint16_t, std::unique_ptr<HeldConnection>>> held; // by local port
        QTimer look;
        Clock::time_point lastReset{};
    };
    Server& ServerFor(const std::string& key);
    void Look(const std::string& key);

    std::map<std::string, std::unique_ptr<Server>> servers_;
};
