#pragma once
// TWaitqueue: slot indices handed to worker threads that call one bound handler.
// TMsgRing: a fixed ring of MsgSlots feeding a TWaitqueue.

#include "core/msgdata.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWaitqueue {
public:
    static constexpr int kMaxQueued = 3200;
    static constexpr int kBatch = 32;
    using Handler = std::function<int(int)>;

    TWaitqueue() = default;
    ~TWaitqueue();
    TWaitqueue(const TWaitqueue&) = delete;
    TWaitqueue& operator=(const TWaitqueue&) = delete;

    // Any thread. Returns the queue length after the push, or -1 once stopped.
    int Push(int index);
    // Owner's thread, once: binds the handler and starts `workers` threads.
    void Start(Handler handler, int workers = 1);
    // Owner's thread: sets the stop flag and joins the workers. Idempotent.
    void Stop();
    int Size() const;

private:
    void Run();

    std::deque<int> queue_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    Handler handler_;
};

// One slot: what the record is (request type, message id or event code), the
// record, and a sequence number so a reader can tell its record was overwritten.
struct MsgSlot {
    int kind = 0;
    MsgData data;
    uint64_t seq = 0;
};

class TMsgRing {
public:
    TMsgRing() = default;
    ~TMsgRing();
    TMsgRing(const TMsgRing&) = delete;
    TMsgRing& operator=(const TMsgRing&) = delete;

    // Sizes the ring once, before first use.
    void Resize(int count);
    int SlotCount() const;

    // The put step: writes kind and record at the write position, pushes the
    // index to the queue (when `push`), returns the slot and its sequence number.
    int Put(int kind, const MsgData& data, uint64_t* seqOut = nullptr, bool push = true);
    // Copies a slot out. False (nothing copied) when the index is out of range,
    // the slot is empty or already taken, or when `expectSeq` is non-zero and
    // the slot now holds another record (it was overwritten).
    bool Peek(int index, MsgSlot* out, uint64_t expectSeq = 0) const;
    // Like Peek, then empties the slot, so one record is handed out once.
    bool Take(int index, MsgSlot* out, uint64_t expectSeq = 0);
    // Sequence number of the record now in a slot (0 when empty or out of range).
    uint64_t SeqOf(int index) const;

    TWaitqueue& Queue() { return queue_; }

private:
    int pos_ = 0;
    mutable std::mutex mutex_;
    TWaitqueue queue_;
    std::vector<MsgSlot> slots_;
    uint64_t nextSeq_ = 1;
};
