#include "media/engine/heldconnections.h"

#include "media/engine/serverprobe.h"

#include <algorithm>

HeldConnections::Server& HeldConnections::ServerFor(const std::string& key)
{
    std::unique_ptr<Server>& server = servers_[key];
    if (!server) {
        server.reset(new Server);
        connect(&server->look, &QTimer::timeout, this, [this, key] { Look(key); });
    }
    return *server;
}

bool HeldConnections::Hold(const std::string& key, const std::string& url, int fd, uint16_t localPort)
{
    Server& server = ServerFor(key);
    for (const auto& one : server.held)
        if (one.first == localPort)
            return false;
    auto held = std::make_unique<HeldConnection>();
    if (!held->Hold(fd, localPort))
        return false;
    server.url = url;
    server.held.emplace_back(localPort, std::move(held));
    if (!server.look.isActive())
        server.look.start(kLookMs);
    return true;
}

bool HeldConnections::Holding(const std::string& key) const
{
    auto it = servers_.find(key);
    return it != servers_.end() && !it->second->held.empty();
}

void HeldConnections::Answered(const std::string& key)
{
    auto it = servers_.find(key);
    if (it == servers_.end() || it->second->held.empty())
        return;
    Server& server = *it->second;
    for (auto& one : server.held)
        one.second->Reset();
    server.held.clear();
    server.look.stop();
    server.lastReset = Clock::now();
}

void HeldConnections::LookNow(const std::string& key)
{
    if (Holding(key))
        Look(key);
}

HeldConnections::Clock::time_point HeldConnections::LastReset(const std::string& key) const
{
    auto it = servers_.find(key);
    return it == servers_.end() ? Clock::time_point{} : it->second->lastReset;
}

// Over a quiet link a look hangs until its limit; the next one starts anyway,
// so that the first after the link's return answers at once.
void HeldConnections::Look(const std::string& key)
{
    auto it = servers_.find(key);
    if (it == servers_.end() || it->second->held.empty())
        return;
    ProbeServer(
        this, it->second->url, [this, key](bool reached) {
            if (reached)
                Answered(key);
        },
        kLookLimitMs);
}
