#pragma once
// What the parts of MediaPipeline share: the gate every callback passes.

#include "media/engine/mediapipeline.h"

#include "core/tsanhooks.h"

#include <condition_variable>
#include <mutex>

struct MediaPipeline::BusGate {
    std::mutex mutex;
    std::condition_variable idle;
    MediaPipeline* pipe = nullptr; // null once the destructor began
    int inside = 0;                // callbacks under way
};

// A callback's pass through the gate: `Pipe()` is the pipeline, or null once
// its destructor began, which waits for every pass under way. Streaming
// threads come from GStreamer's thread pool and its locks, which
// ThreadSanitizer cannot see: the gate and the callbacks are marked as
// handed over from Create; the gate's mutex orders the rest.
class MediaPipeline::CallbackScope {
public:
    explicit CallbackScope(gpointer gate) : gate_(static_cast<BusGate*>(gate))
    {
        TsanAcquire(gate_);
        std::lock_guard<std::mutex> lock(gate_->mutex);
        pipe_ = gate_->pipe;
        if (!pipe_)
            return;
        ++gate_->inside;
        TsanAcquire(&pipe_->callbacks_);
    }
    // The gate is freed with the bus, on whichever thread lets the bus go last.
    ~CallbackScope()
    {
        if (pipe_) {
            std::lock_guard<std::mutex> lock(gate_->mutex);
            if (--gate_->inside == 0)
                gate_->idle.notify_all();
        }
        TsanRelease(&gate_->inside);
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    MediaPipeline* Pipe() const { return pipe_; }

private:
    BusGate* gate_;
    MediaPipeline* pipe_ = nullptr;
};

// An element out of any pipeline (opened apart, or taken out) posts on a bus
// of its own, which only ranks its sound threads (MediaPipeline::FeedsSound):
// with none, its threads would start and stop unseen. A bin it joins gives
// it the bin's.
void GiveOwnBus(GstElement* element);
