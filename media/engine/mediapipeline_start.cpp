// A pipeline's start on a thread of its own, an element opened apart from
// it, and letting the pipeline go: each may wait long on a device, so none
// holds its owner's thread.

#include "media/engine/mediapipeline.h"
#include "media/engine/mediapipeline_p.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<bool> g_failNextStart{false};
// Every start's and close's state, guarded by `mutex`. Never freed: a start
// left to its thread may end after the process began to exit.
struct Starts {
    std::mutex mutex;
    std::condition_variable leftFreed; // also when a device of a pipeline let go was closed
    // Pipelines let go, still starting or closing; [1]: those of a speaker
    // (a speaker's element opened apart, a speaker's own pipeline).
    int left[2] = {0, 0};
};

Starts& TheStarts()
{
    static Starts* const starts = new Starts;
    return *starts;
}

void NotifyLeft(bool freed, bool speaker = false)
{
    Starts& starts = TheStarts();
    std::lock_guard<std::mutex> lock(starts.mutex);
    if (freed)
        --starts.left[speaker];
    starts.leftFreed.notify_all();
}

// A thread of its own for `work`, which runs here when none can be made.
template <typename Work>
void Detached(Work work)
{
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        work();
    }
}

// How often a start that waits for a device's earlier open looks again
// besides being told: an element let go inside another pipeline may end
// without a word.
constexpr std::chrono::milliseconds kReadyLook(50);

} // namespace

// Guarded by the mutex of TheStarts().
struct MediaPipeline::Start {
    bool running = true;
    bool left = false; // the owner let go meanwhile: the start's thread frees the pipeline
    bool speaker = false; // a speaker's pipeline
};

// An element opened apart from its pipeline's start: outside the pipeline
// until it is open (a bin's state change waits for every child's, locked
// ones too), then added to it, locked. Its fields but the references are
// guarded by the mutex of TheStarts(); it holds the pipeline too, which is
// freed only once the element is closed.
struct MediaPipeline::Apart {
    Apart(GstElement* e, GstPad* from, GstElement* p)
        : element(GST_ELEMENT(gst_object_ref_sink(e))), upstream(from), pipeline(GST_ELEMENT(gst_object_ref(p)))
    {
    }
    ~Apart()
    {
        if (before)
            gst_object_unref(before);
        gst_object_unref(upstream);
        gst_object_unref(element);
        gst_object_unref(pipeline);
    }
    Apart(const Apart&) = delete;
    Apart& operator=(const Apart&) = delete;
    void Close() { gst_element_set_state(element, GST_STATE_NULL); }
    static void Join(std::shared_ptr<Apart> apart);
    static void TakeOut(std::shared_ptr<Apart> apart);
    static void WhenIdle(std::shared_ptr<Apart> apart, void (*swap)(GstPad*, Apart&),
                         void (*done)(std::shared_ptr<Apart>));

    GstElement* const element;
    GstPad* const upstream; // the source pad it follows
    GstElement* const pipeline;
    GstPad* before = nullptr; // what followed `upstream` before it joined, set by Join's probe
    bool opening = true;   // its thread runs
    bool left = false;     // the pipeline was let go: whoever ends last closes it
    bool leftOut = false;  // its owner dropped it
    bool joined = false;   // opened and put in its place
};

// Calls `swap` once no data passes through `upstream` (on its streaming
// thread, or here when none passes now), then `done`, also when the pad went
// with its pipeline before.
void MediaPipeline::Apart::WhenIdle(std::shared_ptr<Apart> apart, void (*swap)(GstPad*, Apart&),
                                    void (*done)(std::shared_ptr<Apart>))
{
    struct Call {
        std::shared_ptr<Apart> apart;
        void (*swap)(GstPad*, Apart&);
        void (*done)(std::shared_ptr<Apart>);
    };
    // The call, and the element's link it swaps, are handed to the
    // streaming thread by GStreamer's locks, which ThreadSanitizer cannot see.
    GstPad* const upstream = apart->upstream;
    auto* call = new Call{std::move(apart), swap, done};
    TsanRelease(call);
    TsanRelease(call->apart.get());
    gst_pad_add_probe(
        upstream, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
            TsanAcquire(data);
            auto* call = static_cast<Call*>(data);
            TsanAcquire(call->apart.get());
            call->swap(pad, *call->apart);
            TsanRelease(call->apart.get());
            TsanRelease(data);
            return GST_PAD_PROBE_REMOVE;
        },
        call,
        [](gpointer data) {
            TsanAcquire(data);
            auto* call = static_cast<Call*>(data);
            TsanAcquire(call->apart.get());
            if (call->done)
                call->done(std::move(call->apart));
            delete call;
        });
}

// What follows `upstream` is swapped for the element while no data passes;
// when the element cannot be linked, the old peer stays.
void MediaPipeline::Apart::Join(std::shared_ptr<Apart> apart)
{
    gst_bin_add(GST_BIN(apart->pipeline), apart->element);
    WhenIdle(
        std::move(apart),
        [](GstPad* pad, Apart& apart) {
            GstPad* sink = gst_element_get_static_pad(apart.element, "sink");
            GstPad* old = gst_pad_get_peer(pad);
            if (sink && old)
                gst_pad_unlink(pad, old);
            if (sink && GST_PAD_LINK_FAILED(gst_pad_link(pad, sink)) && old)
                gst_pad_link(pad, old);
            else if (sink && old && !apart.before)
                apart.before = GST_PAD(gst_object_ref(old));
            if (old)
                gst_object_unref(old);
            if (sink)
                gst_object_unref(sink);
        },
        nullptr);
}

// What followed `upstream` before takes the element's place again while no
// data passes; the element, out of the pipeline, is closed on a thread of
// its own once that is done (or once the pad is gone with its pipeline).
void MediaPipeline::Apart::TakeOut(std::shared_ptr<Apart> apart)
{
    WhenIdle(
        std::move(apart),
        [](GstPad* pad, Apart& apart) {
            GstPad* sink = gst_element_get_static_pad(apart.element, "sink");
            if (sink && gst_pad_unlink(pad, sink) && apart.before)
                gst_pad_link(pad, apart.before);
            if (sink)
                gst_object_unref(sink);
        },
        [](std::shared_ptr<Apart> apart) {
            Detached([apart = std::move(apart)] {
                if (GstObject* parent = gst_object_get_parent(GST_OBJECT(apart->element))) {
                    gst_bin_remove(GST_BIN(parent), apart->element);
                    gst_object_unref(parent);
                    GiveOwnBus(apart->element);
                }
                apart->Close();
                NotifyLeft(true, true);
            });
        });
}

MediaPipeline::~MediaPipeline()
{
    // Streaming threads, threads outside them (the RTMP connection's) and a
    // start may still call: the gate turns later calls away and waits for
    // those under way, which are short (they post, or hand a buffer on).
    {
        std::unique_lock<std::mutex> lock(gate_->mutex);
        gate_->pipe = nullptr;
        gate_->idle.wait(lock, [this] { return gate_->inside == 0; });
    }
    bool leftToStart = false;
    if (start_) {
        Starts& starts = TheStarts();
        std::lock_guard<std::mutex> lock(starts.mutex);
        if (start_->running) {
            // Its device may take long to open: the start's thread frees it.
            start_->left = true;
            ++starts.left[start_->speaker];
            starts.leftFreed.notify_all(); // a start that waits for others no longer does
            starter_.detach();
            leftToStart = true;
        }
    }
    if (starter_.joinable())
        starter_.join();
    if (apart_) {
        Starts& starts = TheStarts();
        bool opening;
        {
            std::lock_guard<std::mutex> lock(starts.mutex);
            apart_->left = true;
            ++starts.left[1];
            starts.leftFreed.notify_all(); // an open that waits for others no longer does
            opening = apart_->opening;
        }
        if (!opening)
            Detached([apart = std::move(apart_)] {
                apart->Close();
                NotifyLeft(true, true);
            });
        apart_.reset();
    }
    LetGo(pipeline_, std::move(devices_), leftToStart, speaker_);
}

// Stopping joins streaming threads and closes devices, which may take long:
// done on a thread of its own. A pipeline left to its start is freed by that
// start; its devices that are not the one it waits on are closed meanwhile.
// `devices` are references of the caller's, which this takes: the start may
// free the pipeline before they are closed.
void MediaPipeline::LetGo(GstElement* pipeline, std::vector<GstElement*> devices, bool leftToStart, bool speaker)
{
    if (!leftToStart) {
        for (GstElement* device : devices)
            gst_object_unref(device);
        {
            Starts& starts = TheStarts();
            std::lock_guard<std::mutex> lock(starts.mutex);
            ++starts.left[speaker];
        }
        Detached([pipeline, speaker] {
            Free(pipeline);
            NotifyLeft(true, speaker);
        });
        return;
    }
    if (devices.empty())
        return;
    Detached([devices] {
        for (GstElement* device : devices) {
            // Locked, the start leaves it closed once its other open
            // returned. The one in its open is left to the start, which
            // stops it with the pipeline: a locked element would be freed
            // running. What it sent is flushed first: its thread may wait in
            // a sink that waits for the pipeline's start, which waits for it.
            if (!InStateChange(device)) {
                gst_element_set_locked_state(device, TRUE);
                if (GstPad* src = gst_element_get_static_pad(device, "src")) {
                    gst_pad_push_event(src, gst_event_new_flush_start());
                    gst_object_unref(src);
                }
                gst_element_set_state(device, GST_STATE_NULL);
            }
            gst_object_unref(device);
        }
        NotifyLeft(false);
    });
}

bool MediaPipeline::WaitForLeftStarts(int limitMs, bool speakers)
{
    Starts& starts = TheStarts();
    std::unique_lock<std::mutex> lock(starts.mutex);
    return starts.leftFreed.wait_for(lock, std::chrono::milliseconds(limitMs), [&starts, speakers] {
        return starts.left[0] == 0 && (!speakers || starts.left[1] == 0);
    });
}

void MediaPipeline::FailNextStartThreadForTest()
{
    g_failNextStart = true;
}

void MediaPipeline::CloseWhenLeft(GstElement* element)
{
    if (element)
        devices_.push_back(GST_ELEMENT(gst_object_ref(element)));
}

void MediaPipeline::PlayAsync(std::function<bool()> ready, int readyWaitMs)
{
    if (start_)
        return;
    auto start = std::make_shared<Start>();
    start->speaker = speaker_;
    // The thread holds no pointer to this object, which may be gone before it ends.
    auto run = [start, pipeline = pipeline_, gate = gate_, ready = std::move(ready),
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyWaitMs)] {
        Starts& starts = TheStarts();
        bool play;
        {
            std::unique_lock<std::mutex> lock(starts.mutex);
            while (ready && !start->left && !ready() && std::chrono::steady_clock::now() < until)
                starts.leftFreed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kReadyLook));
            play = !start->left && (!ready || ready());
        }
        if (play && gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            const CallbackScope scope(gate);
            if (scope.Pipe())
                scope.Pipe()->ReportError(false, std::string()); // in case no element said why
        }
        {
            std::lock_guard<std::mutex> lock(starts.mutex);
            start->running = false;
            if (!start->left)
                return;
        }
        Free(pipeline);
        NotifyLeft(true, start->speaker);
    };
    try {
        if (g_failNextStart.exchange(false))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        starter_ = std::thread(std::move(run));
    } catch (const std::system_error&) {
        // No thread to start on: a failed start, which its owner retries.
        ReportError(false, std::string());
        return;
    }
    // Only a start whose thread runs is one the destructor may leave to it.
    start_ = std::move(start);
}

void MediaPipeline::OpenApart(GstElement* element, const char* upstream, std::function<bool()> ready,
                              int readyWaitMs)
{
    GstElement* peer = Element(upstream);
    GstPad* from = peer ? gst_element_get_static_pad(peer, "src") : nullptr;
    if (apart_ || !element || !from) {
        if (from)
            gst_object_unref(from);
        if (element)
            gst_object_unref(gst_object_ref_sink(element));
        return;
    }
    gst_element_set_locked_state(element, TRUE);
    auto apart = std::make_shared<Apart>(element, from, pipeline_);
    GiveOwnBus(apart->element);
    auto run = [apart, gate = gate_, ready = std::move(ready),
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyWaitMs)] {
        Starts& starts = TheStarts();
        bool open;
        {
            std::unique_lock<std::mutex> lock(starts.mutex);
            while (ready && !apart->left && !apart->leftOut && !ready() && std::chrono::steady_clock::now() < until)
                starts.leftFreed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kReadyLook));
            open = !apart->left && !apart->leftOut && (!ready || ready());
        }
        const bool opened =
            open && gst_element_set_state(apart->element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        bool joined, left;
        {
            std::lock_guard<std::mutex> lock(starts.mutex);
            apart->opening = false;
            apart->joined = joined = opened && !apart->left && !apart->leftOut;
            left = apart->left;
        }
        if (joined)
            Apart::Join(apart);
        else
            apart->Close();
        if (open && !opened) { // outside the pipeline, its error reached no bus
            gchar* name = gst_object_get_name(GST_OBJECT(apart->element));
            const CallbackScope scope(gate);
            if (scope.Pipe())
                scope.Pipe()->ReportError(false, name ? name : "");
            g_free(name);
        }
        if (left)
            NotifyLeft(true, true);
    };
    apart_ = apart;
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to open it on: it stays closed, which its owner's limit judges.
        std::lock_guard<std::mutex> lock(TheStarts().mutex);
        apart->opening = false;
    }
}

void MediaPipeline::TakeOutApart()
{
    if (!apart_)
        return;
    std::shared_ptr<Apart> apart = std::move(apart_);
    Starts& starts = TheStarts();
    {
        std::lock_guard<std::mutex> lock(starts.mutex);
        if (!apart->joined) { // its open's thread closes it
            apart->leftOut = true;
            starts.leftFreed.notify_all();
            return;
        }
        ++starts.left[1];
    }
    Apart::TakeOut(std::move(apart));
}

bool MediaPipeline::LeaveOutApart()
{
    if (!apart_)
        return true;
    Starts& starts = TheStarts();
    std::lock_guard<std::mutex> lock(starts.mutex);
    if (apart_->joined)
        return false;
    apart_->leftOut = true;
    starts.leftFreed.notify_all();
    return true;
}
