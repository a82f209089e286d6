// Steps queued by different owners run one per turn of the event loop, in the
// order queued; a step whose owner is gone is skipped and takes no turn.

#include "ui/turnqueue.h"

#include <QPointer>
#include <QtTest>

#include <memory>

class TestTurnQueue : public QObject {
    Q_OBJECT
private slots:
    void oneStepPerTurn()
    {
        QObject first, second;
        QStringList ran;
        TurnQueue::Post(&first, [&ran] { ran << "first 1"; });
        TurnQueue::Post(&second, [&ran] { ran << "second 1"; });
        TurnQueue::Post(&first, [&ran, &first] {
            ran << "first 2";
            TurnQueue::Post(&first, [&ran] { ran << "first 3"; });
        });
        const QStringList expected = {"first 1", "second 1", "first 2", "first 3"};
        for (int turn = 1; turn <= expected.size(); ++turn) {
            QCoreApplication::sendPostedEvents();
            QCOMPARE(ran, expected.mid(0, turn));
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran, expected);
    }

    void stepOfAGoneOwnerIsSkipped()
    {
        auto gone = std::make_unique<QObject>();
        QObject kept;
        QStringList ran;
        TurnQueue::Post(gone.get(), [&ran] { ran << "gone"; });
        TurnQueue::Post(&kept, [&ran] { ran << "kept"; });
        gone.reset();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran, QStringList{"kept"});
    }
};

QTEST_MAIN(TestTurnQueue)
#include "tst_turnqueue.moc"
