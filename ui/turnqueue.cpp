/*
 * Keeps one shared queue and at most one pending wake-up in the event loop: Post adds a step and
 * schedules, and RunNext runs one step whose context lives, scheduling again while others wait.
 */
#include "ui/turnqueue.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>

namespace {

struct Step {
    QPointer<QObject> context;
    std::function<void()> run;
};

std::deque<Step>& Steps()
{
    static std::deque<Step> steps;
    return steps;
}

bool scheduled = false;

void Schedule();

void RunNext()
{
    scheduled = false;
    while (!Steps().empty()) {
        // Taken off the queue before it runs, since the step may post more or re-enter RunNext
        // through a nested loop.
        Step step = std::move(Steps().front());
        Steps().pop_front();
        if (!step.context)
            continue;
        // Before the step runs: one that opens a nested loop holds up no other.
        if (!Steps().empty())
            Schedule();
        step.run();
        return;
    }
}

void Schedule()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (scheduled || !app)
        return;
    scheduled = true;
    QMetaObject::invokeMethod(app, [] { RunNext(); }, Qt::QueuedConnection);
}

} // namespace

void TurnQueue::Post(QObject* context, std::function<void()> step)
{
    Steps().push_back({context, std::move(step)});
    Schedule();
}
