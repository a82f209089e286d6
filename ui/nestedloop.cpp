#include "ui/nestedloop.h"

#include <QCoreApplication>
#include <QList>
#include <QMenu>
#include <QPointer>

namespace {

int& Depth()
{
    static int depth = 0;
    return depth;
}

QList<QPointer<QObject>>& Waiting()
{
    static QList<QPointer<QObject>> waiting;
    return waiting;
}

// Queued rather than deleteLater: a loop opened before the call runs (code
// after exec() may open the next box at once) would run a posted deletion
// under itself; this call finds it running and leaves the objects waiting
// for its end.
void ScheduleDeletion()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            if (Depth() > 0)
                return;
            const QList<QPointer<QObject>> due = std::exchange(Waiting(), {});
            for (const QPointer<QObject>& object : due)
                delete object.data();
        },
        Qt::QueuedConnection);
}

} // namespace

NestedLoop::NestedLoop()
{
    ++Depth();
}

NestedLoop::~NestedLoop()
{
    if (--Depth() == 0 && !Waiting().isEmpty())
        ScheduleDeletion();
}

int NestedLoop::Running()
{
    return Depth();
}

void NestedLoop::DeleteWhenIdle(QObject* object)
{
    if (!object)
        return;
    Waiting().append(object);
    if (Depth() == 0)
        ScheduleDeletion();
}

QAction* NestedLoop::ExecMenu(QMenu* menu, const QPoint& at)
{
    const QPointer<QMenu> alive(menu);
    QAction* chosen = Run([&] { return menu->exec(at); });
    if (!alive)
        return nullptr;
    delete menu;
    return chosen;
}
