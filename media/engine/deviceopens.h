#pragma once
// The one rule for opening a device, for the capture's camera and
// microphone and for the plays' speaker alike: every element made for a
// device is known for as long as it lives (a pipeline let go keeps its
// elements until it is stopped), with when its open began. A new open of a
// device waits for its earlier elements to be closed; an earlier one still
// in its open past a limit makes the device count as hanging. Any thread may
// ask the elements; the list itself belongs to its owner's thread.

#include "media/engine/mediapipeline.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceOpens {
public:
    using Elements = std::vector<std::shared_ptr<WeakElement>>;

    // Notes a new element of the device `id`; the returned one stays valid.
    std::shared_ptr<WeakElement> Add(const std::string& id, GstElement* element);
    // The elements of `id` still alive, but for `added`: the dead ones are forgotten.
    Elements Earlier(const std::string& id, GstElement* added = nullptr);
    // An element of `id` other than `except` in its open, for `limitMs` at least when given.
    bool UnderWay(const std::string& id, int limitMs = -1, GstElement* except = nullptr);
    // An element of `id` other than `except` not yet closed: its device may still be held.
    bool Holding(const std::string& id, GstElement* except = nullptr);

    // Whether none of `elements` still holds its device, or is in its open.
    static bool NoneHolding(const Elements& elements);
    static bool NoneOpening(const Elements& elements);
    // For a start's wait: true once none of `elements` holds its device.
    static std::function<bool()> LetGo(Elements elements);

    // A device of a pipeline about to start, and its earlier elements.
    struct Wait {
        Elements earlier;
        std::shared_ptr<WeakElement> element;       // the device's in that pipeline
        std::shared_ptr<std::atomic<bool>> leftOut; // set when the start left it out
    };
    // For the start's wait of a pipeline of several devices (called on the
    // start's thread): true once every device's earlier elements let it go.
    // One whose earlier elements are only closing, still `closeWaitMs` after
    // the wait began, is left out: locked, it stays closed while the pipeline
    // plays, and the others go on. Once true, notes when in `readyAt`
    // (g_get_monotonic_time).
    static std::function<bool()> LetGoOrLeaveOut(std::vector<Wait> waits, int closeWaitMs,
                                                 std::shared_ptr<std::atomic<gint64>> readyAt);

private:
    struct Open {
        std::string id;
        std::shared_ptr<WeakElement> element;
        std::chrono::steady_clock::time_point since;
    };
    void Forget();
    std::vector<Open> opens_;
};
