#include "guicall.h"

#include "mainevent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> call)
        : QEvent(kCallEvent), call(std::move(call))
    {
    }
    std::function<void()> call;
};

class CallReceiver : public QObject {
protected:
    bool event(QEvent* event) override
    {
#ifdef OSTRA_TSAN
        // Before anything of the event is read, its type included.
        __tsan_acquire(event);
#endif
        if (event->type() != kCallEvent)
            return QObject::event(event);
        auto* call = static_cast<CallEvent*>(event);
        if (call->call)
            call->call();
        return true;
    }
};

} // namespace

bool PostToGuiThread(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // One receiver for the process, living on the GUI thread; events still
    // queued at the end are freed by Qt with their calls.
    static CallReceiver* receiver = [app] {
        auto* r = new CallReceiver;
        r->moveToThread(app->thread());
        return r;
    }();
    auto* event = new CallEvent(std::move(call));
#ifdef OSTRA_TSAN
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
    return true;
}
