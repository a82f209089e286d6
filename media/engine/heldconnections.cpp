#include "media/engine/heldconnections.h"

#include "media/engine/backoff.h"
#include "media/engine/serverprobe.h"

#include <algorithm>

HeldConnections::Server& HeldConnections::ServerFor(const std::string& key)
{
    std::unique_ptr<Server>& server = servers_[key];
    if (!server) {
        server.reset(new Server);
        server->look.setSingleShot(true);
        connect(&server->look, &QTimer::timeout, this, [this, key] { LookDue(key); });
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
    if (server.held.empty()) {
        server.heldSince = Clock::now();
        server.longLooks = 0;
        ScheduleLook(server);
    }
    server.held.emplace_back(localPort, std::move(held));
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
    Release(*it->second, true);
    it->second->lastReset = Clock::now();
}

void HeldConnections::Release(Server& server, bool reset)
{
    for (auto& one : server.held)
        if (reset)
            one.second->Reset();
    server.held.clear(); // what was not reset closes as its owner would have closed it
    server.look.stop();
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

void HeldConnections::ScheduleLook(Server& server)
{
    const auto now = Clock::now();
    int waitMs = timings_.lookMs;
    if (now - server.heldSince >= std::chrono::milliseconds(timings_.lookSteadyMs))
        waitMs = Backoff(server.longLooks, 2 * timings_.lookMs, timings_.lookMaxMs);
    // The bound is kept to, whatever the wait: the timer then lets it go.
    const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(
                            server.heldSince + std::chrono::milliseconds(timings_.letGoMs) - now).count();
    server.letGoDue = leftMs <= waitMs;
    server.look.start(int(std::max<int64_t>(0, std::min<int64_t>(waitMs, leftMs))));
}

void HeldConnections::LookDue(const std::string& key)
{
    auto it = servers_.find(key);
    if (it == servers_.end() || it->second->held.empty())
        return;
    Server& server = *it->second;
    if (server.letGoDue) {
        // Its reset would go into the same silence; a close is sent again by
        // TCP and still reaches the server should it come back.
        Release(server, false);
        qWarning("media engine: no answer from media server %s for %d s: its held connections were let go",
                 key.c_str(), timings_.letGoMs / 1000);
        return;
    }
    Look(key);
    ScheduleLook(server);
}

// Over a quiet link a look hangs until its limit; the next one starts anyway,
// so that the first after the link's return answers at once.
void HeldConnections::Look(const std::string& key)
{
    auto it = servers_.find(key);
    if (it == servers_.end() || it->second->held.empty())
        return;
    emit Looking(key);
    ProbeServer(
        this, it->second->url, [this, key](bool reached) {
            if (reached)
                Answered(key);
        },
        timings_.lookLimitMs);
}
