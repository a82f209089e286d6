// A window handed over for deletion waits for the nested event loops that
// run, however they were started and however deeply nested, also for one
// opened after the last ended but before the deletion ran.

#include "ui/nestedloop.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

constexpr int kWaitMs = 20000;

// Runs `inner` inside `depth` plain event loops, nobody marking them. After
// each loop has ended, `ended` gets the number of loops still running around
// it.
void Nest(int depth, const std::function<void()>& inner, const std::function<void(int)>& ended, int around = 0)
{
    if (depth == 0) {
        inner();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        Nest(depth - 1, inner, ended, around + 1);
        loop.quit();
    });
    loop.exec();
    ended(around);
}

// Gives a posted deletion every chance to run now.
void Turn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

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
        int seen = -1;
        bool deletedInLoop = false;
        Nest(
            depth,
            [&] {
                seen = NestedLoop::Running();
                NestedLoop::DeleteWhenIdle(object);
                Turn();
                deletedInLoop = deletedInLoop || (depth > 0 && object.isNull());
            },
            [&](int around) {
                if (around == 0)
                    return;
                Turn();
                deletedInLoop = deletedInLoop || object.isNull();
            });
        QCOMPARE(seen, depth);
        QVERIFY2(!deletedInLoop, "deleted while a loop still ran");
        QCOMPARE(NestedLoop::Running(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), kWaitMs);
    }

    // Code after exec() may open the next box before control is back in the
    // event loop: the deletion waits for that loop too.
    void loopOpenedBeforeTheDeletionRanHoldsIt()
    {
        const QPointer<QObject> object = new QObject;
        bool deletedInNext = true;
        Nest(1, [&] { NestedLoop::DeleteWhenIdle(object); }, [](int) {});
        Nest(
            1,
            [&] {
                Turn();
                deletedInNext = object.isNull();
            },
            [](int) {});
        QVERIFY2(!deletedInNext, "deleted under the next loop");
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), kWaitMs);
    }

    void objectGoneMeanwhileIsSkipped()
    {
        const QPointer<QObject> other = new QObject;
        Nest(
            1,
            [&] {
                auto* object = new QObject;
                NestedLoop::DeleteWhenIdle(object);
                NestedLoop::DeleteWhenIdle(other);
                delete object;
            },
            [](int) {});
        QTRY_VERIFY_WITH_TIMEOUT(other.isNull(), kWaitMs);
        QCOMPARE(NestedLoop::Running(), 0);
    }

    // As the program runs: the main loop entered through ExecMain, a dialog
    // opened from a timer. The main loop is not nested, the dialog's is; the
    // object waits for the dialog and goes once the main loop turns again.
    void mainLoopThroughExecMain()
    {
        const QPointer<QObject> object = new QObject;
        int inMain = -1, inDialog = -1, afterDialog = -1;
        bool deletedUnderDialog = true;
        QTimer::singleShot(0, this, [&] {
            inMain = NestedLoop::Running();
            QDialog dialog;
            QTimer::singleShot(0, &dialog, [&] {
                inDialog = NestedLoop::Running();
                NestedLoop::DeleteWhenIdle(object);
                Turn();
                deletedUnderDialog = object.isNull();
                dialog.reject();
            });
            dialog.exec();
            afterDialog = NestedLoop::Running();
        });
        // Ends the main loop once the object went, or after the limit.
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        connect(&poll, &QTimer::timeout, this, [&] {
            if (object.isNull() || waited.elapsed() > kWaitMs)
                QCoreApplication::quit();
        });
        poll.start(10);
        QCOMPARE(NestedLoop::ExecMain(), 0);
        QCOMPARE(inMain, 0);
        QCOMPARE(inDialog, 1);
        QCOMPARE(afterDialog, 0);
        QVERIFY2(!deletedUnderDialog, "deleted under the dialog");
        QVERIFY(object.isNull());
        QCOMPARE(NestedLoop::Running(), 0);
    }

    // Loops that Qt starts count as they are, marked by nobody.
    void loopsCountHoweverStarted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("event loop") << "loop";
        QTest::newRow("dialog") << "dialog";
        QTest::newRow("menu") << "menu";
    }
    void loopsCountHoweverStarted()
    {
        QFETCH(QString, kind);
        const QPointer<QObject> object = new QObject;
        QDialog dialog;
        QMenu menu;
        menu.addAction(QStringLiteral("item"));
        QEventLoop loop;
        int seen = -1;
        bool deletedInLoop = true;
        QTimer::singleShot(0, this, [&] {
            seen = NestedLoop::Running();
            NestedLoop::DeleteWhenIdle(object);
            Turn();
            deletedInLoop = object.isNull();
            loop.quit();
            dialog.reject();
            menu.close();
        });
        if (kind == QLatin1String("dialog"))
            dialog.exec();
        else if (kind == QLatin1String("menu"))
            menu.exec(QPoint(10, 10));
        else
            loop.exec();
        QCOMPARE(seen, 1);
        QVERIFY2(!deletedInLoop, "deleted under the loop");
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), kWaitMs);
    }
};

QTEST_MAIN(TestNestedLoop)
#include "tst_nestedloop.moc"
