#pragma once
// Every custom event type of the client, and the posted event that carries a
// code and a slot index to a receiver on the GUI thread.

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>

#include "core/tsanhooks.h"

namespace OstraEvents {
constexpr int MainEventType = 1257;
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

// A main event goes from the posting thread to the receiver through Qt's
// event queue, whose lock ThreadSanitizer cannot see (Qt is not built with
// it). Posting and receiving through these two mark that hand-over for it;
// in other builds they are plain postEvent and a type check.
inline void PostMainEvent(QObject* receiver, mainEvent* event)
{
#ifdef OSTRA_TSAN
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
}

// The main event in `event`, or null for any other event.
inline mainEvent* AsMainEvent(QEvent* event)
{
#ifdef OSTRA_TSAN
    __tsan_acquire(event);
#endif
    if (event->type() != static_cast<QEvent::Type>(OstraEvents::MainEventType))
        return nullptr;
    return static_cast<mainEvent*>(event);
}
