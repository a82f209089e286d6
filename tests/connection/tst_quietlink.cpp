// Chat connections whose link goes quiet, as on a Wi-Fi hand-over or a router
// restart: every packet to and from the chat server's port is dropped and
// nothing is closed. The room connection (sending its keep-alive requests) and
// an idle login connection find it out by their sockets and are handled as on
// a lost socket; the room joins again once the link is back. An idle
// connection on a healthy link meanwhile stays as it is. Runs as root in a
// network namespace of its own (traffic control on its loopback), or as the
// root of a user namespace of its own (unshare -rn); skipped where neither is
// given.

#include "connection/workhandler.h"
#include "connectiontestutil.h"
#include "core/tdatawork.h"
#include "quietlink.h"
#include "tools/testchatserver/testchatserver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

constexpr int kUserId = 4321;
constexpr int kRoomId = 77;
// The room sends its keep-alive request this often.
constexpr int kKeepAliveMs = 10000;
// Generous against the ~20-30 s the sockets take; the system's own timing
// notices nothing for minutes.
constexpr int kFoundDeadMs = 45000;
// Against a reconnect every 2 s; the link's own retransmissions after a
// minute's silence take about as long.
constexpr int kRejoinMs = 20000;

// The state of the n-th event posted to `receiver` (-1000 when there is none).
int EventState(WorkHandler& conn, const EventRecorder& receiver, size_t n)
{
    if (receiver.events.size() <= n)
        return -1000;
    MsgData state;
    const RecordedEvent& ev = receiver.events[n];
    if (ev.code != 5 || !conn.PeekResponse(ev.slot, state, ev.seq))
        return -1000;
    return state.GetInt("state");
}

bool HasJoin(const testchat::TestChatServer& server)
{
    return !server.FramesOf(kReqJoinRoom).empty();
}

} // namespace

class TestQuietLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void quietLinkIsFoundDeadAndTheRoomJoinedAgain();
};

void TestQuietLink::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("traffic control on loopback needs root, or a user namespace of the test's own (unshare -rn)");
    tagMemberInfo self(kUserId);
    self.mw_pwd = "room-pass";
    TDataWork::GetInstance()->SetSelf(self);
}

void TestQuietLink::quietLinkIsFoundDeadAndTheRoomJoinedAgain()
{
    testchat::TestChatServer quiet, healthy;
    QVERIFY(quiet.Start());
    QVERIFY(healthy.Start());

    EventRecorder roomEvents, loginEvents, idleEvents;
    WorkHandler room(&roomEvents, 1), login(&loginEvents, 0), idle(&idleEvents, 1);
    room.Start("127.0.0.1", quiet.Port(), kRoomId);
    room.JoinRoom(kRoomId, kUserId);
    login.Start("127.0.0.1", quiet.Port(), 0);
    idle.Start("127.0.0.1", healthy.Port(), kRoomId);
    idle.JoinRoom(kRoomId, kUserId);
    QVERIFY(quiet.WaitForFrames(3, 5000)); // two hellos and the join
    QVERIFY(healthy.WaitForFrames(2, 5000));
    QTRY_COMPARE(int(roomEvents.events.size() + loginEvents.events.size() + idleEvents.events.size()), 3);

    // The room's keep-alive; the idle connection sends nothing at all.
    QTimer keepAlive;
    connect(&keepAlive, &QTimer::timeout, this, [&] {
        MsgData request;
        request.SetInt("roomid", kRoomId);
        request.SetInt("userid", kUserId);
        room.AddRequest(kReqKeepAlive, request);
    });
    keepAlive.start(kKeepAliveMs);

    QuietLink link;
    if (!link.Silence(quiet.Port()) && link.Unavailable())
        QSKIP(qPrintable("no traffic control here (needs root or unshare -rn): " + link.Error()));
    QVERIFY2(link.Silenced(), qPrintable(link.Error()));
    quiet.ClearFrames();
    QElapsedTimer clock;
    clock.start();
    qint64 roomDead = -1, loginDead = -1;
    // Each is checked on its own below.
    (void)QTest::qWaitFor([&] {
        if (roomDead < 0 && !room.IsNetUp())
            roomDead = clock.elapsed();
        if (loginDead < 0 && EventState(login, loginEvents, 1) == -1)
            loginDead = clock.elapsed();
        return roomDead >= 0 && loginDead >= 0;
    }, kFoundDeadMs);
    qInfo("found dead after silence: room %lld ms, login %lld ms", roomDead, loginDead);
    QVERIFY2(roomDead >= 0, "the quiet room connection was not found dead");
    QVERIFY2(loginDead >= 0, "the quiet login connection was not found dead");
    QVERIFY(!HasJoin(quiet));

    link.Restore();
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT(HasJoin(quiet), kRejoinMs);
    qInfo("room joined again %lld ms after the link returned", clock.elapsed());
    const auto frames = quiet.Frames();
    QVERIFY(frames.size() >= 2);
    QCOMPARE(frames[0].msgid, int(kReqHello));
    QCOMPARE(quiet.FramesOf(kReqJoinRoom).front().conn, frames[0].conn);
    QVERIFY(room.rejoined);
    // Up once the join is queued; its frame may reach the server first.
    QTRY_VERIFY(room.IsNetUp());

    // The room's reconnect is silent; the login connection said its loss once
    // and is not reconnected by itself. The room's "connected" event is posted
    // once its join is queued, and reaches this thread's loop only after the
    // server may already have seen the join.
    QTRY_COMPARE_WITH_TIMEOUT(int(roomEvents.events.size()), 2, kRejoinMs);
    QCOMPARE(EventState(room, roomEvents, 1), 0);
    QCOMPARE(int(loginEvents.events.size()), 2);
    QVERIFY(!login.IsNetUp());

    // The idle connection on the healthy port was never taken for dead.
    QVERIFY(idle.IsNetUp());
    QCOMPARE(int(idleEvents.events.size()), 1);
    QCOMPARE(healthy.AcceptedCount(), 1);
    QCOMPARE(healthy.OpenCount(), 1);
}

QTEST_GUILESS_MAIN(TestQuietLink)
#include "tst_quietlink.moc"
