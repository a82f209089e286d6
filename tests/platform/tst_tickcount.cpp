#include "platform/tickcount.h"

#include <QtTest>

#include <time.h>

class tst_TickCount : public QObject {
    Q_OBJECT
private slots:
    void followsMonotonicClockWrapped();
};

void tst_TickCount::followsMonotonicClockWrapped()
{
    // A reading of the monotonic clock taken between two ticks lies between them,
    // counted in unsigned 32-bit differences (so the test holds across a wrap).
    for (int i = 0; i < 100; ++i) {
        const uint32_t before = GetTickCount();
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint32_t ms = uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
        const uint32_t after = GetTickCount();
        QVERIFY(uint32_t(ms - before) <= uint32_t(after - before));
        QVERIFY(uint32_t(after - before) < 0x80000000u);
    }
}

QTEST_GUILESS_MAIN(tst_TickCount)
#include "tst_tickcount.moc"
