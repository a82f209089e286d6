#include "ui/nestedloop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QThread>

#include <utility>

namespace NestedLoop {
namespace {

// The depth of the main loop: 1 while QCoreApplication::exec runs it, 0 where
// none runs.
int& MainDepth()
{
    static int depth = 0;
    return depth;
}

QList<QPointer<QObject>>& Waiting()
{
    static QList<QPointer<QObject>> waiting;
    return waiting;
}

bool& Scheduled()
{
    static bool scheduled = false;
    return scheduled;
}

QMetaObject::Connection& Watch()
{
    static QMetaObject::Connection watch;
    return watch;
}

void Schedule();

// Deletes what waits when no nested loop runs; else looks at every turn of
// the loops for the moment the thread is back in its main loop. The check is
// made when the posted call runs, not when it was posted: code after exec()
// may have opened the next loop meanwhile.
void DeleteDue()
{
    if (Running() > 0) {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!Watch() && dispatcher)
            Watch() = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, QCoreApplication::instance(),
                                       [] {
                                           if (Running() == 0)
                                               Schedule();
                                       });
        return;
    }
    QObject::disconnect(std::exchange(Watch(), {}));
    const QList<QPointer<QObject>> due = std::exchange(Waiting(), {});
    for (const QPointer<QObject>& object : due)
        delete object.data();
}

// Queued rather than deleteLater: a deferred deletion is run by the loop that
// is current when it was asked for, even a nested one.
void Schedule()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || Scheduled())
        return;
    Scheduled() = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            Scheduled() = false;
            if (!Waiting().isEmpty())
                DeleteDue();
        },
        Qt::QueuedConnection);
}

} // namespace

int ExecMain()
{
    MainDepth() = QThread::currentThread()->loopLevel() + 1;
    const int code = QCoreApplication::exec();
    MainDepth() = 0;
    return code;
}

int Running()
{
    return qMax(0, QThread::currentThread()->loopLevel() - MainDepth());
}

void DeleteWhenIdle(QObject* object)
{
    if (!object)
        return;
    Waiting().append(object);
    Schedule();
}

QAction* ExecMenu(QMenu* menu, const QPoint& at)
{
    const QPointer<QMenu> alive(menu);
    QAction* chosen = menu->exec(at);
    if (!alive)
        return nullptr;
    delete menu;
    return chosen;
}

} // namespace NestedLoop
