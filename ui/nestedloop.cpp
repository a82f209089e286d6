#include "ui/nestedloop.h"

#include <QList>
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

} // namespace

NestedLoop::NestedLoop()
{
    ++Depth();
}

NestedLoop::~NestedLoop()
{
    if (--Depth() > 0)
        return;
    // Posted from here, after exec() has returned, the deletion runs once
    // control is back in the enclosing loop, never under the caller's code.
    const QList<QPointer<QObject>> due = std::exchange(Waiting(), {});
    for (const QPointer<QObject>& object : due)
        if (object)
            object->deleteLater();
}

int NestedLoop::Running()
{
    return Depth();
}

void NestedLoop::DeleteWhenIdle(QObject* object)
{
    if (!object)
        return;
    if (Depth() == 0)
        object->deleteLater();
    else
        Waiting().append(object);
}
