/*
 * Keeps weak references to the elements made for devices and answers from them whether an earlier
 * open still stands in the way of a new one. Queries take a strong reference only while they look,
 * so the list does not keep an element alive. The start waits work on copied lists of shared
 * references, not on the member list, so they can be called from another thread.
 */
#include "media/engine/deviceopens.h"

#include <algorithm>

std::shared_ptr<WeakElement> DeviceOpens::Add(const std::string& id, GstElement* element)
{
    Forget();
    opens_.push_back(Open{id, std::make_shared<WeakElement>(element), std::chrono::steady_clock::now()});
    return opens_.back().element;
}

void DeviceOpens::Forget()
{
    opens_.erase(std::remove_if(opens_.begin(), opens_.end(),
                                [](const Open& open) {
                                    // Get hands out a reference of its own, which must be dropped
                                    // here or the element would never die.
                                    GstElement* element = open.element->Get();
                                    if (element)
                                        gst_object_unref(element);
                                    return !element;
                                }),
                 opens_.end());
}

DeviceOpens::Elements DeviceOpens::Earlier(const std::string& id, GstElement* added)
{
    Forget();
    Elements earlier;
    for (const Open& open : opens_) {
        if (open.id != id)
            continue;
        GstElement* element = open.element->Get();
        if (element && element != added)
            earlier.push_back(open.element);
        if (element)
            gst_object_unref(element);
    }
    return earlier;
}

bool DeviceOpens::UnderWay(const std::string& id, int limitMs, GstElement* except)
{
    const auto now = std::chrono::steady_clock::now();
    for (const Open& open : opens_) {
        // Age counts from Add: with a limit of 4000, an open noted 3999 ms ago is passed over and
        // one at 4000 ms counts. A negative limit skips the age test.
        if (open.id != id || (limitMs >= 0 && now - open.since < std::chrono::milliseconds(limitMs)))
            continue;
        GstElement* element = open.element->Get();
        const bool opening = element && element != except && IsOpening(element);
        if (element)
            gst_object_unref(element);
        if (opening)
            return true;
    }
    return false;
}

bool DeviceOpens::Holding(const std::string& id, GstElement* except)
{
    return !NoneHolding(Earlier(id, except));
}

bool DeviceOpens::NoneHolding(const Elements& elements)
{
    return std::none_of(elements.begin(), elements.end(),
                        [](const std::shared_ptr<WeakElement>& e) { return e->Holding(); });
}

bool DeviceOpens::NoneOpening(const Elements& elements)
{
    return std::none_of(elements.begin(), elements.end(),
                        [](const std::shared_ptr<WeakElement>& e) { return e->Opening(); });
}

std::function<bool()> DeviceOpens::LetGo(Elements elements)
{
    return [elements = std::move(elements)] { return NoneHolding(elements); };
}

std::function<bool()> DeviceOpens::LetGoOrLeaveOut(std::vector<Wait> waits, int closeWaitMs,
                                                   std::shared_ptr<std::atomic<gint64>> readyAt)
{
    using Clock = std::chrono::steady_clock;
    // The close wait counts from the first call, not from the creation of this function, hence the
    // mutable state.
    return [waits = std::move(waits), closeWaitMs, readyAt = std::move(readyAt), first = Clock::time_point()]() mutable {
        const Clock::time_point now = Clock::now();
        if (first == Clock::time_point())
            first = now;
        bool ready = true;
        for (const Wait& wait : waits) {
            if (wait.leftOut->load() || NoneHolding(wait.earlier))
                continue;
            // With a close wait of 500, anything still holding blocks at 300 ms; at 600 ms only an
            // element still opening does. The loop goes on so that the other devices are judged in
            // the same pass.
            if (now - first < std::chrono::milliseconds(closeWaitMs) || !NoneOpening(wait.earlier)) {
                ready = false;
                continue;
            }
            if (GstElement* element = wait.element->Get()) {
                // A locked element ignores its parent's state changes, so this must precede the
                // pipeline's start.
                gst_element_set_locked_state(element, TRUE);
                gst_object_unref(element);
            }
            wait.leftOut->store(true);
        }
        if (ready)
            readyAt->store(g_get_monotonic_time());
        return ready;
    };
}
