/*
 * Checks that CurrentThreadId returns a nonzero value that repeats within one thread and differs
 * in another; joining the second thread before `other` is read keeps the two from racing on it.
 */
#include "platform/threadid.h"

#include <QtTest>

#include <thread>

class tst_ThreadId : public QObject {
    Q_OBJECT
private slots:
    void stablePerThreadAndDistinct();
};

void tst_ThreadId::stablePerThreadAndDistinct()
{
    const uint64_t mine = CurrentThreadId();
    QVERIFY(mine != 0);
    QCOMPARE(CurrentThreadId(), mine);
    uint64_t other = 0;
    std::thread t([&other] { other = CurrentThreadId(); });
    t.join();
    QVERIFY(other != 0);
    QVERIFY(other != mine);
#if defined(__linux__)
    QCOMPARE(mine, uint64_t(QCoreApplication::applicationPid())); // main thread id is the pid
#endif
}

QTEST_GUILESS_MAIN(tst_ThreadId)
#include "tst_threadid.moc"
