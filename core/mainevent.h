#pragma once
// Every custom event type of the client, and the posted event that carries a
// code and a slot index to a receiver on the GUI thread.

#include <QEvent>
#include <cstdint>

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
