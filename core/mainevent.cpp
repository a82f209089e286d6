#include "core/mainevent.h"

#include <QPointer>

#include <deque>

mainEventBatch::~mainEventBatch() = default;

namespace {

struct Handover {
    QPointer<QObject> receiver;
    MainEventRecord record;
};

// The records handed on but not yet sent, per thread (receivers of main
// events all live on the GUI thread).
thread_local std::deque<Handover> t_handover;

} // namespace

void DeliverMainEventBatch(mainEventBatch* batch)
{
    if (!batch || batch->records.empty())
        return;
    const QPointer<QObject> receiver(batch->receiver);
    for (const MainEventRecord& record : batch->records)
        t_handover.push_back({receiver, record});
    batch->records.clear();
    // Taken off the front before it is sent: a nested loop in a receiver
    // goes on with the next one.
    while (!t_handover.empty()) {
        const Handover next = t_handover.front();
        t_handover.pop_front();
        if (!next.receiver)
            continue;
        mainEvent event(next.record.code, next.record.slot, next.record.source, next.record.seq);
        QCoreApplication::sendEvent(next.receiver, &event);
    }
}
