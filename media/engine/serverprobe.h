#pragma once
// Whether the media server of an RTMP address takes connections, asked
// without blocking the caller's thread: tells a stream that ended at its
// source from a server that went away.

#include <QObject>

#include <functional>
#include <string>

// How long a connect may take before the server counts as away: sized for
// a far link, whose round trip alone may take 300 ms and more, that loses
// its first SYN and sends it again a second later. The name lookup has as
// long again of its own. A refused or failed connect says so at once.
constexpr int kServerProbeTimeoutMs = 5000;

// Starts a connect to the address's host and port (1935 when none) and calls
// `done` once, later, on `context`'s thread, unless `context` went first. The
// connect counts as failed after `timeoutMs`.
void ProbeServer(QObject* context, const std::string& url, std::function<void(bool reachable)> done,
                 int timeoutMs = kServerProbeTimeoutMs);

// The server an address names, "host:port" (1935 when none), judged there
// or away on its own.
std::string ServerOf(const std::string& url);
