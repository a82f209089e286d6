// A window handed over for deletion waits for the marked nested loops that
// run, however deeply nested, also for one opened after the last ended but
// before the deletion ran.

#include "ui/nestedloop.h"

#include <QPointer>
#include <QtTest>

#include <memory>

class TestNestedLoop : public QObject {
    Q_OBJECT
private slots:
    void deletedOnceNoLoopRuns_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("no loop") << 0;
        QTest::newRow("one loop") << 1;
        QTest::newRow("loop in a loop") << 2;
    }
    void deletedOnceNoLoopRuns()
    {
        QFETCH(int, depth);
        const QPointer<QObject> object = new QObject;
        std::vector<std::unique_ptr<NestedLoop>> loops;
        for (int i = 0; i < depth; ++i)
            loops.push_back(std::make_unique<NestedLoop>());
        QCOMPARE(NestedLoop::Running(), depth);
        NestedLoop::DeleteWhenIdle(object);
        while (!loops.empty()) {
            QCoreApplication::sendPostedEvents();
            QVERIFY2(object, "deleted while a loop still ran");
            loops.pop_back();
        }
        QCOMPARE(NestedLoop::Running(), 0);
        QCoreApplication::sendPostedEvents();
        QVERIFY(object.isNull());
    }

    // Code after exec() may open the next box before control is back in the
    // event loop: the deletion waits for that loop too.
    void loopOpenedBeforeTheDeletionRanHoldsIt()
    {
        const QPointer<QObject> object = new QObject;
        auto first = std::make_unique<NestedLoop>();
        NestedLoop::DeleteWhenIdle(object);
        first.reset();
        auto next = std::make_unique<NestedLoop>();
        QCoreApplication::sendPostedEvents();
        QVERIFY2(object, "deleted under the next loop");
        next.reset();
        QCoreApplication::sendPostedEvents();
        QVERIFY(object.isNull());
    }

    void objectGoneMeanwhileIsSkipped()
    {
        auto loop = std::make_unique<NestedLoop>();
        auto* object = new QObject;
        NestedLoop::DeleteWhenIdle(object);
        delete object;
        loop.reset();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(NestedLoop::Running(), 0);
    }

    void runReturnsWhatTheLoopReturned()
    {
        int seen = -1;
        const int result = NestedLoop::Run([&] {
            seen = NestedLoop::Running();
            return 7;
        });
        QCOMPARE(result, 7);
        QCOMPARE(seen, 1);
        QCOMPARE(NestedLoop::Running(), 0);
    }
};

QTEST_MAIN(TestNestedLoop)
#include "tst_nestedloop.moc"
