/*
 * Sums up work and lets a single-shot timer, restarted by later work, trigger the release.
 */
#include "room/heaprelease.h"

#include "platform/freeheap.h"

#include <QTimer>

HeapRelease::HeapRelease(QObject* parent, qint64 enoughWork)
    : QObject(parent), quiet(new QTimer(this)), enough(enoughWork)
{
    quiet->setSingleShot(true);
    quiet->setInterval(kQuietMs);
    connect(quiet, &QTimer::timeout, this, [this] {
        done = 0;
        ReleaseFreeHeap();
        ++releases;
    });
}

void HeapRelease::Done(qint64 amount)
{
    done += amount;
    if (done >= enough)
        quiet->start();
}

void HeapRelease::Hold()
{
    // The sum is kept, so the next Done starts the wait again.
    quiet->stop();
}
