#pragma once
// Every custom event type of the client, and the posted event that carries a
// code and a slot index to a receiver on the GUI thread.

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <vector>

#include "core/tsanhooks.h"

namespace OstraEvents {
constexpr int MainEventType = 1257;
constexpr int MainEventBatchType = 1258;
}

// Codes that are not chat-server message ids.
namespace MainCode {
constexpr int ConnectionState = 5;
constexpr int Kicked = 8;
constexpr int SkinChanged = 705;
constexpr int Siege = 706;
constexpr int Relogin = 707;
}

class mainEvent : public QEvent {
public:
    // source: serial of the posting connection, 0 for the app context's event ring.
    // seq: sequence number of the slot's record, 0 when no slot is meant.
    mainEvent(int code, int slot, int source = 0, uint64_t seq = 0)
        : QEvent(static_cast<QEvent::Type>(OstraEvents::MainEventType))
        , slot(slot), code(code), source(source), seq(seq)
    {
    }
    ~mainEvent() override;

    int slot;
    int code;
    int source;
    uint64_t seq;
};

// What one main event carries.
struct MainEventRecord {
    int code;
    int slot;
    int source;
    uint64_t seq;
};

// Several main events for one receiver in one post: what a connection decoded
// from one burst of received bytes. Each posted event is a write() that wakes
// the GUI thread; a burst of records costs one. AsMainEvent hands the records
// on one by one, in order, each as a main event of its own.
class mainEventBatch : public QEvent {
public:
    mainEventBatch(QObject* receiver, std::vector<MainEventRecord> records)
        : QEvent(static_cast<QEvent::Type>(OstraEvents::MainEventBatchType))
        , receiver(receiver), records(std::move(records))
    {
    }
    ~mainEventBatch() override;

    QObject* receiver; // the one it was posted to
    std::vector<MainEventRecord> records;
};

// A main event goes from the posting thread to the receiver through Qt's
// event queue, whose lock ThreadSanitizer cannot see (Qt is not built with
// it). Posting and receiving through these two mark that hand-over for it;
// in other builds they are plain postEvent and a type check.
inline void PostMainEvent(QObject* receiver, QEvent* event)
{
#ifdef OSTRA_TSAN
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
}

// Receiver's thread: sends each record of the batch to its receiver as a
// main event, after the records of batches still being handed on (a receiver
// that runs a nested event loop meets the next batch inside it), so every
// receiver sees its events in the order they were posted. A record whose
// receiver went meanwhile is dropped, as Qt drops the events of a deleted
// object. Handing a batch on a second time does nothing.
void DeliverMainEventBatch(mainEventBatch* batch);

// The main event in `event`, or null for any other event. A batch is handed
// on (DeliverMainEventBatch) and yields null: its records come back to the
// receiver as main events of their own.
inline mainEvent* AsMainEvent(QEvent* event)
{
#ifdef OSTRA_TSAN
    __tsan_acquire(event);
#endif
    if (event->type() == static_cast<QEvent::Type>(OstraEvents::MainEventBatchType)) {
        DeliverMainEventBatch(static_cast<mainEventBatch*>(event));
        return nullptr;
    }
    if (event->type() != static_cast<QEvent::Type>(OstraEvents::MainEventType))
        return nullptr;
    return static_cast<mainEvent*>(event);
}
