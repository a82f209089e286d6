/*
 * Checks the passing of work from one thread to a worker. A record goes into a ring slot, the
 * slot's index goes through a wait queue, and the handler on the worker thread takes the record
 * out by that index. A sequence number tells whether a slot still holds the record that was meant,
 * since old slots are overwritten. Handlers run on their own thread, so the tests poll for results
 * with the QTRY macros, and several fill the queue before Start() to get a fixed order.
 */
#include "core/mainevent.h"
#include "core/msgdata.h"
#include "core/waitqueue.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class tst_WaitQueue : public QObject {
    Q_OBJECT
private slots:
    void msgDataDefaultsAndCopies();
    void fullQueueDropsOldest();
    void pushAfterStopFails();
    void workerStoppingItsQueueIsJoined();
    void batchesInPushOrder();
    void noHandlerEmptiesQueue();
    void ringWrapsAndStaleSlotYieldsNothing();
    void ringWorkerNeverHandlesRecordTwice();
    void mainEventCarriesCodeSlotSource();
};

void tst_WaitQueue::msgDataDefaultsAndCopies()
{
    MsgData a;
    QCOMPARE(a.GetInt("roomid"), 0);
    QCOMPARE(a.GetString("roomid"), std::string());
    QVERIFY(a.ints.empty() && a.strings.empty()); // lookups never insert
    a.SetInt("roomid", 5);
    // Numbers and texts are kept apart, so one key can hold 5 and "7" at once.
    a.SetString("roomid", "7");
    QCOMPARE(a.GetInt("roomid"), 5);
    QCOMPARE(a.GetString("roomid"), std::string("7"));
    a.SetString("text", "one");
    a.list.push_back("42");
    MsgData b = a;
    b.SetString("text", "two");
    b.list.push_back("43");
    QCOMPARE(a.GetString("text"), std::string("one"));
    QCOMPARE(a.list.size(), size_t(1));
    a.Clear();
    QCOMPARE(a.GetInt("roomid"), 0);
    QVERIFY(a.list.empty());
}

void tst_WaitQueue::fullQueueDropsOldest()
{
    TWaitqueue q;
    int last = 0;
    // No worker runs yet, so nothing drains. The queue holds 3200 entries; the 3201st push drops
    // the oldest and returns the size, again 3200.
    for (int i = 0; i < 3201; ++i)
        last = q.Push(i);
    QCOMPARE(last, 3200);
    QCOMPARE(q.Size(), 3200);
    std::vector<int> seen;
    std::mutex m;
    q.Start([&](int i) { std::lock_guard<std::mutex> l(m); seen.push_back(i); return 0; });
    QTRY_COMPARE(int(seen.size()), 3200);
    QCOMPARE(seen.front(), 1); // index 0 was dropped
    QCOMPARE(seen.back(), 3200);
}

void tst_WaitQueue::pushAfterStopFails()
{
    TWaitqueue q;
    q.Start([](int) { return 0; });
    q.Stop();
    QCOMPARE(q.Push(1), -1);
}

// A worker that stops its own queue is still joined: the owner may free the
// queue as soon as it sees the stop, while the worker is on its way out.
void tst_WaitQueue::workerStoppingItsQueueIsJoined()
{
    std::atomic<bool> stopped { false };
    std::atomic<bool> handlerDone { false };
    auto q = std::make_unique<TWaitqueue>();
    TWaitqueue* raw = q.get();
    // The handler uses its own copy of the pointer, because the test thread resets q while the
    // handler is still running.
    q->Start([&, raw](int) {
        raw->Stop();
        stopped = true;
        // Keeps the worker inside the handler while the owner destroys the queue. handlerDone can
        // be relied on after reset() only if the destructor waits for the thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        handlerDone = true;
        return 0;
    });
    q->Push(1);
    QTRY_VERIFY(stopped.load());
    QCOMPARE(q->Push(2), -1);
    q.reset();
    QVERIFY(handlerDone.load());

    // The owner can start a queue again after a worker stopped it.
    std::atomic<int> handled { 0 };
    TWaitqueue again;
    TWaitqueue* self = &again;
    again.Start([&, self](int) { self->Stop(); return ++handled; });
    again.Push(1);
    QTRY_COMPARE(handled.load(), 1);
    // The first worker may still be on its way out here, so Start() has to cope with a thread that
    // stopped itself.
    again.Start([&](int) { return ++handled; });
    QVERIFY(again.Push(2) > 0);
    QTRY_COMPARE(handled.load(), 2);
}

void tst_WaitQueue::batchesInPushOrder()
{
    TWaitqueue q;
    for (int i = 0; i < 40; ++i)
        q.Push(i);
    std::vector<int> seen;
    std::mutex m;
    q.Start([&](int i) { std::lock_guard<std::mutex> l(m); seen.push_back(i); return 0; });
    QTRY_COMPARE(int(seen.size()), 40);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(seen[size_t(i)], i);
}

void tst_WaitQueue::noHandlerEmptiesQueue()
{
    TWaitqueue q;
    // With an empty handler the worker still removes the indices, so the queue does not fill up.
    q.Start(TWaitqueue::Handler());
    for (int i = 0; i < 50; ++i)
        q.Push(i);
    QTRY_COMPARE(q.Size(), 0);
}

void tst_WaitQueue::ringWrapsAndStaleSlotYieldsNothing()
{
    TMsgRing ring;
    ring.Resize(128);
    MsgData d;
    uint64_t firstSeq = 0;
    for (int i = 0; i < 128; ++i) {
        d.SetInt("n", i);
        uint64_t seq = 0;
        QCOMPARE(ring.Put(9, d, &seq, false), i);
        if (i == 0)
            firstSeq = seq;
    }
    d.SetInt("n", 128);
    uint64_t newSeq = 0;
    QCOMPARE(ring.Put(10, d, &newSeq, false), 0); // wrapped
    MsgSlot out;
    // The failed Take() must leave the newer record in place, and Peek() must not use it up, or
    // the next Take() would fail.
    QVERIFY(!ring.Take(0, &out, firstSeq)); // the old record is gone: nothing handed out
    QVERIFY(ring.Peek(0, &out, newSeq));
    QCOMPARE(out.kind, 10);
    QCOMPARE(out.data.GetInt("n"), 128);
    QVERIFY(ring.Take(0, &out, newSeq));
    QVERIFY(!ring.Take(0, &out)); // taken once only
    // Valid indices are 0 to 127.
    QVERIFY(!ring.Take(128, &out));
    QVERIFY(!ring.Take(-1, &out));
}

void tst_WaitQueue::ringWorkerNeverHandlesRecordTwice()
{
    // A ring of 4 slots overwritten before its worker runs: each index comes
    // twice, but every record is handled at most once.
    TMsgRing ring;
    ring.Resize(4);
    MsgData d;
    for (int i = 0; i < 8; ++i) {
        d.SetInt("n", i);
        ring.Put(1, d);
    }
    std::vector<int> handled;
    std::mutex m;
    std::atomic<int> calls{0};
    // The queue holds 0, 1, 2, 3, 0, 1, 2, 3, while the slots hold only records 4 to 7. The first
    // four calls take these; the last four find the slots already taken.
    ring.Queue().Start([&](int index) {
        MsgSlot slot;
        if (ring.Take(index, &slot)) {
            std::lock_guard<std::mutex> l(m);
            handled.push_back(slot.data.GetInt("n"));
        }
        // Counted even when nothing was taken, so waiting for 8 proves that the repeated indices
        // were handled too.
        ++calls;
        return 0;
    });
    QTRY_COMPARE(calls.load(), 8);
    std::lock_guard<std::mutex> l(m);
    QCOMPARE(handled, (std::vector<int>{4, 5, 6, 7}));
}

void tst_WaitQueue::mainEventCarriesCodeSlotSource()
{
    mainEvent e(9, 3, 17, 99);
    // A fixed number in Qt's range for user events, which starts at 1000.
    QCOMPARE(int(e.type()), 1257);
    QCOMPARE(e.code, 9);
    QCOMPARE(e.slot, 3);
    QCOMPARE(e.source, 17);
    QCOMPARE(e.seq, uint64_t(99));
}

QTEST_GUILESS_MAIN(tst_WaitQueue)
#include "tst_waitqueue.moc"
