/*
 * Passes records between threads: TMsgRing stores them in a fixed circle of slots, and TWaitqueue
 * hands the slot indices to worker threads. Put fills a slot and pushes its index; a worker pops
 * indices in batches and calls the handler, which can fetch the record with Peek or Take. Each
 * class has its own mutex, and Put takes the ring's first and the queue's second, so code holding
 * the queue's mutex must not call into the ring. Both structures overwrite or drop their oldest
 * entries when full rather than block the sender.
 */
#include "core/waitqueue.h"
#include "core/mainevent.h"

#include <cstdio>
#include <exception>

mainEvent::~mainEvent() = default;

TWaitqueue::~TWaitqueue()
{
    // Stop joins every worker except the calling thread, so one left over means this destructor
    // runs on a worker.
    Stop();
    if (!workers_.empty()) {
        // Destroyed by one of its own workers, which would go on in freed memory.
        std::fputs("wait queue destroyed from its own worker\n", stderr);
        std::terminate();
    }
}

int TWaitqueue::Push(int index)
{
    size_t before;
    size_t after;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            return -1;
        before = queue_.size();
        // A full queue gives up its oldest index, so the length stays at 3200.
        if (before >= static_cast<size_t>(kMaxQueued))
            queue_.pop_front();
        queue_.push_back(index);
        after = queue_.size();
    }
    // One signal is enough: a worker tests the queue again before it waits, so indices pushed
    // while it is busy are still found.
    if (before == 0)
        cond_.notify_one();
    return static_cast<int>(after);
}

void TWaitqueue::Start(Handler handler, int workers)
{
    std::vector<std::thread> ending; // workers that stopped their own queue
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!workers_.empty() && !stop_)
            return;
        ending.swap(workers_);
    }
    // Joined without the mutex, since an ending worker needs it to see the stop flag; holding it
    // here would deadlock.
    for (auto& t : ending)
        t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Another Start may have created workers while the mutex was free.
    if (!workers_.empty())
        return;
    // Indices left over from before the stop are still queued and go to the new workers.
    stop_ = false;
    handler_ = std::move(handler);
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back(&TWaitqueue::Run, this);
}

void TWaitqueue::Stop()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // Taking the list under the mutex means two Stop calls cannot join the same thread.
        workers.swap(workers_);
    }
    cond_.notify_all();
    for (auto& t : workers) {
        if (t.get_id() != std::this_thread::get_id()) {
            t.join();
            continue;
        }
        // A worker cannot join itself: it ends at its next stop check, and
        // the owner's next Stop (at the latest the destructor) joins it.
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.push_back(std::move(t));
    }
}

int TWaitqueue::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(queue_.size());
}

void TWaitqueue::Run()
{
    std::vector<int> batch;
    batch.reserve(kBatch);
    Handler handler;
    for (;;) {
        batch.clear();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cond_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // A worker that wakes to a stop with indices waiting still handles one batch, then
            // leaves at the check after it.
            if (stop_ && queue_.empty())
                return;
            while (!queue_.empty() && batch.size() < static_cast<size_t>(kBatch)) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
            // Copied so that the calls below run without the mutex; a handler may then push or
            // stop this queue without deadlock.
            handler = handler_;
        }
        // With no handler bound the batch is dropped, as calling an empty std::function would
        // throw.
        if (!handler)
            continue;
        for (int index : batch)
            handler(index);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            return;
    }
}

TMsgRing::~TMsgRing()
{
    // Members are destroyed in reverse order, slots_ before queue_, so the queue's own destructor
    // would stop the workers too late.
    queue_.Stop(); // no worker may still read a slot being destroyed
}

void TMsgRing::Resize(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Earlier records are dropped but nextSeq_ runs on, so an old sequence number cannot match a
    // new record.
    slots_.assign(static_cast<size_t>(count > 0 ? count : 0), MsgSlot());
    pos_ = 0;
}

int TMsgRing::SlotCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(slots_.size());
}

int TMsgRing::Put(int kind, const MsgData& data, uint64_t* seqOut, bool push)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty())
        return -1;
    const int index = pos_;
    MsgSlot& slot = slots_[static_cast<size_t>(index)];
    slot.kind = kind;
    slot.data = data;
    slot.seq = nextSeq_++;
    if (seqOut)
        *seqOut = slot.seq;
    // With 4 slots, index 3 is followed by 0. The next record there replaces the old one even if
    // nobody read it.
    pos_ = (pos_ + 1) % static_cast<int>(slots_.size());
    // Pushed while the ring is locked, so indices queue in the order their records were written.
    if (push)
        queue_.Push(index);
    return index;
}

bool TMsgRing::Peek(int index, MsgSlot* out, uint64_t expectSeq) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(slots_.size()))
        return false;
    const MsgSlot& slot = slots_[static_cast<size_t>(index)];
    // In a ring of 100 slots, records 5 and 105 both land in slot 4; asking for 5 after the second
    // Put fails here.
    if (slot.seq == 0 || (expectSeq != 0 && slot.seq != expectSeq))
        return false;
    if (out)
        *out = slot;
    return true;
}

bool TMsgRing::Take(int index, MsgSlot* out, uint64_t expectSeq)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(slots_.size()))
        return false;
    MsgSlot& slot = slots_[static_cast<size_t>(index)];
    if (slot.seq == 0 || (expectSeq != 0 && slot.seq != expectSeq))
        return false;
    if (out)
        *out = slot;
    // Emptied under the same lock as the check, so two threads cannot take one record. A null out
    // discards it.
    slot.data.Clear();
    slot.kind = 0;
    slot.seq = 0;
    return true;
}

uint64_t TMsgRing::SeqOf(int index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(slots_.size()))
        return 0;
    return slots_[static_cast<size_t>(index)].seq;
}
