#pragma once
// HeapRelease: gives the heap's free pages back once a burst of work has
// ended. What a burst allocated and freed stays with the process in scattered
// free blocks otherwise (see ReleaseFreeHeap). Work is counted in a unit of
// the owner's choosing; once at least `enough` of it was done since the last
// release and kQuietMs passed with no more, the heap is released, once.
// GUI thread only.

#include <QObject>

class QTimer;

class HeapRelease : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 3000;
    HeapRelease(QObject* parent, qint64 enough);

    // Work was done: the quiet wait starts again.
    void Done(qint64 amount = 1);
    // Work is under way: nothing is released until it is Done.
    void Hold();
    int Releases() const { return releases; }

private:
    QTimer* quiet;
    const qint64 enough;
    qint64 done = 0;
    int releases = 0;
};
