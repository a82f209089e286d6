// Live video that has to outlast trouble, between two copies of the real
// program: A publishes the synthetic camera from a public microphone, B
// plays it. With media tokens of 65 s the room's token is renewed again and
// again while the streams run, and nothing stops them; when the media server
// or the chat server restarts under them, both streams come back on their own.

#include "quietlink.h"
#include "room/roome2eclient.h"

#include <QElapsedTimer>

namespace {

using namespace roome2e;

constexpr int kLifetimeSeconds = 65;
const QPoint kAtA(20, 73), kAtB(1370, 73);
constexpr quint16 kChatPort = 2211, kMediaPort = 1935;
const QByteArray kConfirmed = "[ZEGO_TOKEN] renewToken confirmed success roomid:1001";

// Moving twice in a row: a picture that plays, not one repaint.
bool Plays(const QPoint& windowAt)
{
    return LeftColumnMoves(windowAt) && LeftColumnMoves(windowAt);
}

QByteArray LogsOf(const QString& home)
{
    QByteArray all;
    for (const QFileInfo& f : QDir(home + "/log").entryInfoList(QDir::Files, QDir::Name))
        all += e2e::readAll(f.filePath());
    return all;
}

// The last media lines of a log, for a failure message.
QString MediaLines(const QByteArray& log)
{
    const QStringList lines = QString::fromUtf8(log).split('\n').filter(
        QRegularExpression("PUBLISH_(SUCCESS|FAILED)|PLAY_(SUCCESS|FAILED)|PULL|PUSH|restart|ZEGO_AUTH\\] room state"));
    return lines.mid(qMax(0, lines.size() - 40)).join('\n');
}

} // namespace

// A check whose failure message carries the media lines of both programs'
// logs, read only when it fails.
#define VERIFY_WITH_LOGS(condition, what)                                                                              \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            QFAIL(qPrintable(QString(what) + QStringLiteral("\n") + LogsText()));                                     \
    } while (false)

class TestVideoRecoveryE2E : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void videoPlaysOnThroughTokenRenewals();
    void videoComesBackAfterMediaServerRestarts();
    void microphoneAskedAgainAfterChatServerRestart();
    void playedPublisherIsSeenOnEntering();
    void refusedMediaLoginIsSaidAndTriedAgain();
    void videoComesBackAfterTheWholeLinkWentQuiet_data();
    void videoComesBackAfterTheWholeLinkWentQuiet();
    void micLeftWhileTheLinkIsQuietStaysLeft();

private:
    // Both programs in the room, A publishing on the first public microphone
    // and B playing it; false (with the test failed) otherwise.
    bool StartPublishing(int debugPort, int mediaPort = 0, int tokenSeconds = kLifetimeSeconds);
    QString LogsText();
    bool AOnMicrophone() { return !run->serverOutput().contains("mic 10002 room 1001 off"); }

    std::unique_ptr<e2e::PlatformRun> run;
    std::unique_ptr<QTemporaryDir> homeB;
    std::unique_ptr<QProcess> processB;
    std::unique_ptr<Client> a, b;
};

void TestVideoRecoveryE2E::init()
{
    if (!QFileInfo::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so"))
        QSKIP("no nginx RTMP module on this machine");
    qputenv("OSTRA_MEDIA_DEVICES", "synthetic");
}

void TestVideoRecoveryE2E::cleanup()
{
    if (processB && processB->state() != QProcess::NotRunning) {
        processB->kill();
        processB->waitForFinished(5000);
    }
    a.reset();
    b.reset();
    run.reset();
    processB.reset();
    homeB.reset();
}

bool TestVideoRecoveryE2E::StartPublishing(int debugPort, int mediaPort, int tokenSeconds)
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(debugPort));
    run = std::make_unique<e2e::PlatformRun>(QStringList{"--media-port", QString::number(mediaPort), "--token-lifetime",
                                                         QString::number(tokenSeconds)});
    if (QTest::currentTestFailed())
        return false;
    homeB = std::make_unique<QTemporaryDir>();
    processB = std::make_unique<QProcess>();
    OpenTwoClients(*run, debugPort, *homeB, *processB, a, b);
    if (QTest::currentTestFailed())
        return false;
    a->Raise();
    a->Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Down", "Return"});
    [&] {
        QVERIFY2(e2e::waitFor([&] { return run->serverOutput().contains("mic 10002 room 1001 on 1 by 10002"); },
                              10000),
                 qPrintable(run->serverOutput()));
        VERIFY_WITH_LOGS(e2e::waitFor([] { return Plays(kAtB); }, 20000), "B's panel does not play A's picture");
    }();
    return !QTest::currentTestFailed();
}

QString TestVideoRecoveryE2E::LogsText()
{
    // Whole logs beside the screenshots, when those are asked for.
    const QString keep = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    if (!keep.isEmpty()) {
        for (const auto& log : {qMakePair(QStringLiteral("/video_a.log"), run->logFiles()),
                                qMakePair(QStringLiteral("/video_b.log"), LogsOf(homeB->path() + "/home"))}) {
            QFile file(keep + log.first);
            if (file.open(QIODevice::WriteOnly))
                file.write(log.second);
        }
    }
    return "A:\n" + MediaLines(run->logFiles()) + "\nB:\n" + MediaLines(LogsOf(homeB->path() + "/home"));
}

// Renewals come 5 s after each login or confirmation (the lifetime less
// 60 s); at 70 s the token the room logged in with has run out long ago.
void TestVideoRecoveryE2E::videoPlaysOnThroughTokenRenewals()
{
    if (!StartPublishing(9331))
        return;
    const int renewedA = run->logFiles().count(kConfirmed);
    const int renewedB = LogsOf(homeB->path() + "/home").count(kConfirmed);
    QElapsedTimer since;
    since.start();
    // B's picture moves at every look, all the way.
    while (since.elapsed() < 72000) {
        VERIFY_WITH_LOGS(Plays(kAtB), QStringLiteral("B's picture stood still after %1 ms").arg(since.elapsed()));
        QTest::qWait(2000);
    }
    QVERIFY(Plays(kAtA));
    const QByteArray logA = run->logFiles();
    const QByteArray logB = LogsOf(homeB->path() + "/home");
    // Renewed while streaming, in both programs.
    QVERIFY2(logA.count(kConfirmed) > renewedA, logA.right(3000));
    QVERIFY2(logB.count(kConfirmed) > renewedB, logB.right(3000));
    // Neither stream was stopped, failed or restarted; no room ran out.
    for (const QByteArray& log : {logA, logB}) {
        for (const char* line : {"event=STOP_PUSH_REQUEST", "event=STOP_PULL_REQUEST", "event=PUBLISH_FAILED",
                                 "event=PLAY_FAILED", "RecoverFailedMediaStreams", "reason:6"})
            VERIFY_WITH_LOGS(!log.contains(line), QString::fromLatin1(line));
    }
    QVERIFY2(AOnMicrophone(), qPrintable(run->serverOutput()));
}

// The media server goes away under both streams: back at once (right after
// A's publish was taken), after a few seconds and after 45 s, longer than the
// tokens live. Each time B plays A's picture again soon after its return (10 s,
// 20 s after the long outage), and A stays on the microphone.
void TestVideoRecoveryE2E::videoComesBackAfterMediaServerRestarts()
{
    if (!StartPublishing(9333))
        return;
    const struct {
        int downMs, withinMs;
    } outages[] = {{0, 10000}, {3000, 10000}, {45000, 20000}};
    for (const auto& outage : outages) {
        Control(QStringLiteral("media-restart?down=%1").arg(outage.downMs));
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer since;
        since.start();
        // The call answers once the server stopped; it is back `downMs` later.
        VERIFY_WITH_LOGS(e2e::waitFor([] { return Plays(kAtB); }, outage.downMs + outage.withinMs),
                         QStringLiteral("not back within %1 ms of a restart with %2 ms away")
                             .arg(outage.withinMs)
                             .arg(outage.downMs));
        qInfo("B plays again %lld ms after the server was back (%d ms away)", since.elapsed() - outage.downMs,
              outage.downMs);
        // Still playing a while later: nothing gave up on the stream meanwhile.
        QTest::qWait(6000);
        VERIFY_WITH_LOGS(Plays(kAtB), "B's picture stood still again");
        QVERIFY2(AOnMicrophone(), qPrintable(run->serverOutput()));
    }
    VERIFY_WITH_LOGS(!run->logFiles().contains("event=PUBLISH_RESULT_FAILED"), "A's publish was reported failed");
    QVERIFY2(!a->Text("private").contains(QString::fromUtf8("推流失败")), qPrintable(a->Text("private")));
}

// The chat server restarts and forgets who held which microphone: A's room
// joins again by itself and asks for its microphone again, B plays A again,
// and A can leave the microphone from the menu.
void TestVideoRecoveryE2E::microphoneAskedAgainAfterChatServerRestart()
{
    if (!StartPublishing(9337))
        return;
    const QByteArray taken = "mic 10002 room 1001 on 1 by 10002";
    const int before = run->serverOutput().count(taken);
    Control(QStringLiteral("chat-restart?down=3000"));
    if (QTest::currentTestFailed())
        return;
    VERIFY_WITH_LOGS(e2e::waitFor([&] { return run->serverOutput().count(taken) > before; }, 30000),
                     "A did not ask for its microphone again\n" + run->serverOutput().right(3000));
    QElapsedTimer since;
    since.start();
    VERIFY_WITH_LOGS(e2e::waitFor([] { return Plays(kAtB); }, 20000), "B does not play A after the rejoin");
    qInfo("B plays again %lld ms after A took its microphone again", since.elapsed());
    // "下麦", the menu's last item, is there to take.
    const QByteArray left = "mic 10002 room 1001 off 1 by 10002";
    const int leftBefore = run->serverOutput().count(left);
    a->Raise();
    a->Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Up", "Return"});
    QVERIFY2(e2e::waitFor([&] { return run->serverOutput().count(left) > leftBefore; }, 10000),
             qPrintable(run->serverOutput().right(3000)));
}

// The demo room as scripts/run.sh starts it: a played member publishes on
// microphone 1, so one program that enters sees live video at once.
void TestVideoRecoveryE2E::playedPublisherIsSeenOnEntering()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9335");
    run = std::make_unique<e2e::PlatformRun>(QStringList{"--media-port", "0", "--publisher", "1001:20001"});
    if (QTest::currentTestFailed())
        return;
    a = std::make_unique<Client>(&run->client, 9335);
    LoginAndEnter(a->process, "10002");
    if (QTest::currentTestFailed())
        return;
    e2e::xdo({"windowsize", a->Window(), QString::number(Client::kWidth), QString::number(Client::kHeight)});
    e2e::xdo({"windowmove", a->Window(), "20", "73"});
    QVERIFY2(e2e::waitFor([] { return Plays(kAtA); }, 30000),
             qPrintable(run->serverOutput() + "\n" + MediaLines(run->logFiles())));
    QVERIFY2(run->serverOutput().contains("played publisher 20001 room 1001 mic 1"), qPrintable(run->serverOutput()));
}

// The server's media tokens have run out when they are given: the room says
// that its video is unavailable and why, asks for tokens past the first few
// refusals, and once the server gives good tokens again it logs in and says so.
void TestVideoRecoveryE2E::refusedMediaLoginIsSaidAndTriedAgain()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9339");
    run = std::make_unique<e2e::PlatformRun>(QStringList{"--media-port", "0", "--token-lifetime", "0"});
    if (QTest::currentTestFailed())
        return;
    a = std::make_unique<Client>(&run->client, 9339);
    LoginAndEnter(a->process, "10002");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(a->FindPages());
    const QString unavailable = QString::fromUtf8("视频暂不可用：视频凭证已过期");
    QVERIFY2(a->WaitText("private", unavailable, 30000),
             qPrintable(a->Text("private") + "\n" + MediaLines(run->logFiles())));
    // Three asked for at once, then more after a growing while.
    const QString asked = QStringLiteral("media token for 10002 room 1001");
    QVERIFY2(e2e::waitFor([&] { return run->serverOutput().count(asked) >= 5; }, 60000),
             qPrintable(run->serverOutput().right(3000)));
    Control(QStringLiteral("token-lifetime?seconds=3600"));
    QVERIFY2(a->WaitText("private", QString::fromUtf8("视频已恢复可用"), 90000),
             qPrintable(a->Text("private") + "\n" + MediaLines(run->logFiles())));
    QCOMPARE(a->Text("private").count(unavailable), 1);
}

void TestVideoRecoveryE2E::videoComesBackAfterTheWholeLinkWentQuiet_data()
{
    QTest::addColumn<int>("tokenSeconds");
    QTest::newRow("tokens outlast the silence") << 3600;
    // Both programs' media tokens run out while nothing passes: each asks
    // for a fresh one once the link is back.
    QTest::newRow("tokens run out meanwhile") << kLifetimeSeconds;
}

// Every packet of the chat and media ports is dropped for 60 s, no
// connection closed, as when a Wi-Fi link drops for a minute. The server
// never saw A's old connection close and still has A on microphone 1: after
// both programs joined again, B shows A's picture again, it stays, and A
// stays on the microphone without a publish failure.
void TestVideoRecoveryE2E::videoComesBackAfterTheWholeLinkWentQuiet()
{
    QFETCH(int, tokenSeconds);
    if (!StartPublishing(9341, kMediaPort, tokenSeconds))
        return;
    const QByteArray joined = "join 10002 room 1001";
    const int joins = run->serverOutput().count(joined);
    QuietLink link;
    if (!link.Silence({kChatPort, kMediaPort}) && link.Unavailable())
        QSKIP(qPrintable("no traffic control here (needs root or unshare -rn): " + link.Error()));
    QVERIFY2(link.Silenced(), qPrintable(link.Error()));
    QTest::qWait(60000);
    link.Restore();
    QElapsedTimer since;
    since.start();
    VERIFY_WITH_LOGS(e2e::waitFor([] { return Plays(kAtB); }, 120000),
                     "B does not show A's picture after the link came back\n" + run->serverOutput().right(3000));
    qInfo("B shows A's picture again %lld ms after the link came back", since.elapsed());
    // A's room joins again (its connection was found dead meanwhile) and
    // squares with the server, which still has A on microphone 1.
    VERIFY_WITH_LOGS(e2e::waitFor([&] { return run->serverOutput().count(joined) > joins; }, 60000),
                     "A did not join again\n" + run->serverOutput().right(3000));
    qInfo("A joined again %lld ms after the link came back", since.elapsed());
    for (int look = 0; look < 5; ++look) {
        QTest::qWait(2000);
        VERIFY_WITH_LOGS(Plays(kAtB), QStringLiteral("B's picture stood still again %1 ms after the return")
                                          .arg(since.elapsed()));
    }
    QVERIFY2(AOnMicrophone(), qPrintable(run->serverOutput().right(3000)));
    QVERIFY2(!a->Text("private").contains(QString::fromUtf8("推流失败")), qPrintable(a->Text("private")));
}

// A leaves the microphone 5 s into a 40 s silence of the whole link, before
// its program knows the link is lost: the leave is lost with the old
// connection, and after the rejoin A tells the server, which still had A on
// microphone 1, that it is left, instead of asking for it again.
void TestVideoRecoveryE2E::micLeftWhileTheLinkIsQuietStaysLeft()
{
    if (!StartPublishing(9343, kMediaPort, 3600))
        return;
    const QByteArray taken = "mic 10002 room 1001 on 1 by 10002";
    const QByteArray left = "mic 10002 room 1001 off 1 by 10002";
    const int takenBefore = run->serverOutput().count(taken);
    QuietLink link;
    if (!link.Silence({kChatPort, kMediaPort}) && link.Unavailable())
        QSKIP(qPrintable("no traffic control here (needs root or unshare -rn): " + link.Error()));
    QVERIFY2(link.Silenced(), qPrintable(link.Error()));
    QTest::qWait(5000);
    a->Raise();
    a->Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Up", "Return"});
    QTest::qWait(35000);
    link.Restore();
    VERIFY_WITH_LOGS(e2e::waitFor([&] { return run->serverOutput().contains(left); }, 90000),
                     "A's leave did not reach the server\n" + run->serverOutput().right(3000));
    QTest::qWait(5000);
    QVERIFY2(run->serverOutput().count(taken) == takenBefore, qPrintable(run->serverOutput().right(3000)));
    QVERIFY2(!run->serverOutput().contains("mic for 10002 by 10002 refused"), qPrintable(run->serverOutput().right(3000)));
    VERIFY_WITH_LOGS(!LeftColumnMoves(kAtA), "A's own tile still plays");
}

QTEST_MAIN(TestVideoRecoveryE2E)
#include "tst_videorecovery_e2e.moc"
