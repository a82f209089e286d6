#pragma once
// TurnQueue: long GUI-thread work cut into steps (building a room window,
// tearing one down) runs one step per turn of the event loop, whoever queued
// it. Posted events that wait at the start of a turn all run in it, so the
// steps of two windows, each posted on its own, would share turns and add up.
// GUI thread only.

#include <QObject>

#include <functional>

namespace TurnQueue {

// Queues `step`: it runs in a later turn, after the steps queued before it,
// unless `context` is gone by then (a step skipped so takes no turn).
void Post(QObject* context, std::function<void()> step);

} // namespace TurnQueue
