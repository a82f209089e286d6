// Proof that the ThreadSanitizer pass still sees a race in our own code run
// from a Qt test: two threads bump one counter with no lock. CTest counts
// this test as passed only when ThreadSanitizer reports that race, so a
// suppression that hides our races fails the test command.

#include <QtTest>

#include <thread>

namespace {

__attribute__((noinline)) void UnguardedCounterBump(int* counter)
{
    for (int i = 0; i < 1000; ++i)
        ++*counter;
}

} // namespace

class TestRaceSeen : public QObject {
    Q_OBJECT
private slots:
    void unguardedCounter();
};

void TestRaceSeen::unguardedCounter()
{
    int counter = 0;
    std::thread other(UnguardedCounterBump, &counter);
    UnguardedCounterBump(&counter);
    other.join();
    QVERIFY(counter > 0);
}

QTEST_GUILESS_MAIN(TestRaceSeen)
#include "tst_race_seen.moc"
