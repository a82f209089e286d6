#pragma once
// Whether the media server of an RTMP address takes connections, asked
// without blocking the caller's thread: tells a stream that ended at its
// source from a server that went away.

#include <QObject>

#include <functional>
#include <string>

// How long a connect may take before the server counts as away.
constexpr int kServerProbeTimeoutMs = 300;

// Starts a connect to the address's host and port (1935 when none) and calls
// `done` once, later, on `context`'s thread, unless `context` went first.
void ProbeServer(QObject* context, const std::string& url, std::function<void(bool reachable)> done);
