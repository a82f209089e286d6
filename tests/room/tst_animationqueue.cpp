// The room's animation players: at most three at once, twenty waiting with
// the oldest dropped, the next one started when a player closes, and the
// players still open freed with the queue (the room window).

#include "room/animationqueue.h"
#include "room/heaprelease.h"

#include <QtTest>

namespace {
// A stand-in player: a window that deletes itself when closed.
struct Opened {
    QStringList files;
    QList<QPointer<QWidget>> players;
};

AnimationQueue::Factory Recorder(Opened* opened)
{
    return [opened](const QString& file) {
        auto* player = new QWidget();
        player->setAttribute(Qt::WA_DeleteOnClose);
        opened->files << file;
        opened->players << player;
        return player;
    };
}

// A closed player deletes itself later; let that happen.
void Close(QWidget* player)
{
    player->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestAnimationQueue : public QObject {
    Q_OBJECT
private slots:
    void atMostThreeAtOnce();
    void oldestWaitingIsDropped();
    void openPlayersGoWithTheQueue();
    void heapGivenBackOnceTheQueueRestsEmpty();
};

void TestAnimationQueue::atMostThreeAtOnce()
{
    Opened opened;
    AnimationQueue queue(nullptr, Recorder(&opened));
    for (int i = 0; i < 5; ++i)
        queue.Play(QStringLiteral("f%1").arg(i));
    QCOMPARE(queue.Running(), 3);
    QCOMPARE(queue.Waiting(), 2);
    QCOMPARE(opened.files, (QStringList{"f0", "f1", "f2"}));
    Close(opened.players.at(1)); // closing frees it and starts the next one
    QVERIFY(!opened.players.at(1));
    QCOMPARE(queue.Running(), 3);
    QCOMPARE(opened.files.last(), QStringLiteral("f3"));
    delete opened.players.at(0).data();
    delete opened.players.at(2).data();
    QCOMPARE(opened.files, (QStringList{"f0", "f1", "f2", "f3", "f4"}));
    QCOMPARE(queue.Running(), 2);
    QCOMPARE(queue.Waiting(), 0);
    QCOMPARE(queue.MostRunning(), 3);
}

void TestAnimationQueue::oldestWaitingIsDropped()
{
    Opened opened;
    AnimationQueue queue(nullptr, Recorder(&opened));
    for (int i = 0; i < 3 + AnimationQueue::kMaxWaiting + 2; ++i)
        queue.Play(QStringLiteral("f%1").arg(i));
    QCOMPARE(queue.Running(), 3);
    QCOMPARE(queue.Waiting(), AnimationQueue::kMaxWaiting);
    Close(opened.players.at(0));
    // f3 and f4 were the oldest waiting ones.
    QCOMPARE(opened.files.last(), QStringLiteral("f5"));
}

void TestAnimationQueue::openPlayersGoWithTheQueue()
{
    Opened opened;
    {
        AnimationQueue queue(nullptr, Recorder(&opened));
        queue.Play(QStringLiteral("a"));
        queue.Play(QStringLiteral("b"));
        queue.Play(QStringLiteral("c"));
        queue.Play(QStringLiteral("d"));
        Close(opened.players.at(0));
    }
    QCOMPARE(opened.players.size(), 4);
    for (const QPointer<QWidget>& player : qAsConst(opened.players))
        QVERIFY(!player);
}

// Not while players run or wait, not on every close: once, after the last
// player of a burst has been closed for a while.
void TestAnimationQueue::heapGivenBackOnceTheQueueRestsEmpty()
{
    Opened opened;
    AnimationQueue queue(nullptr, Recorder(&opened));
    for (int i = 0; i < 4; ++i)
        queue.Play(QStringLiteral("f%1").arg(i));
    Close(opened.players.at(0));
    Close(opened.players.at(1));
    QTest::qWait(HeapRelease::kQuietMs + 300);
    QCOMPARE(queue.HeapReleases(), 0); // two still play
    Close(opened.players.at(2));
    Close(opened.players.at(3));
    QCOMPARE(queue.Running(), 0);
    QTest::qWait(HeapRelease::kQuietMs / 2);
    queue.Play(QStringLiteral("again")); // a new burst before the delay ran out
    QTest::qWait(HeapRelease::kQuietMs);
    QCOMPARE(queue.HeapReleases(), 0);
    Close(opened.players.last());
    QTRY_COMPARE_WITH_TIMEOUT(queue.HeapReleases(), 1, HeapRelease::kQuietMs + 2000);
    QTest::qWait(HeapRelease::kQuietMs + 300);
    QCOMPARE(queue.HeapReleases(), 1);
}

QTEST_MAIN(TestAnimationQueue)
#include "tst_animationqueue.moc"
