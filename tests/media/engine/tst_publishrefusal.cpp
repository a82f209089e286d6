// A publish the server took before and then refuses, or takes and drops at
// once: refused for good, it is told at once, tried again on a growing wait
// with the address last handed in, and ended as refused at the bound; a
// refusal of seconds is taken back at once; a publish that flaps is damped
// and said to publish only once it stayed up.

#include "media/engine/enginetestutil.h"
#include "media/engine/loopbackrelay.h"
#include "media/engine/publishcheck.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Shortened so that a refusal for good ends within seconds.
ZegoMediaEngine::RetryTimings ShortRefusals()
{
    ZegoMediaEngine::RetryTimings t;
    t.refusedFirstMs = 1000;
    t.refusedSteadyMs = 3000;
    t.refusedMaxMs = 4000;
    t.refusedBoundMs = 12000;
    return t;
}

// Where each of `list`'s events with `state` and `code` stands in it, from `from` on.
int Count(const std::vector<EngineRecorder::StreamEvent>& list, int state, int code, size_t from = 0)
{
    int n = 0;
    for (size_t i = from; i < list.size(); ++i)
        n += list[i].state == state && list[i].code == code ? 1 : 0;
    return n;
}

// A media server that asks `check` before it takes a publish.
bool StartChecked(PublishCheck& check, RtmpServer& server)
{
    [&] {
        QVERIFY(check.Start());
        server.SetPublishCheck(check.Url());
        QString error;
        QVERIFY2(server.Start(0, &error), qPrintable(error));
    }();
    return !QTest::currentTestFailed();
}

} // namespace

class TestPublishRefusal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void refused_data();
    void refused();
    void flappingPublishIsDamped();
};

void TestPublishRefusal::init()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
}

void TestPublishRefusal::refused_data()
{
    QTest::addColumn<bool>("nameHeld"); // another publisher takes the name; else the check says no
    QTest::addColumn<int>("refusedMs"); // 0: for good
    QTest::newRow("publish check answers 403 for good") << false << 0;
    QTest::newRow("name held by another publisher") << true << 0;
    // A restart whose check says no for a while, within the steady tries.
    QTest::newRow("refused 2.5 s") << false << 2500;
}

// A publishes and is taken for good; the server restarts and from then on
// refuses it. A hears each refusal at once, its next try carries the address
// handed in meanwhile, the tries come ever further apart, and at the bound
// the publish ends as refused. A refusal that ends before is taken back
// within about a second.
void TestPublishRefusal::refused()
{
    QFETCH(bool, nameHeld);
    QFETCH(int, refusedMs);
    const ZegoMediaEngine::RetryTimings timings = ShortRefusals();
    PublishCheck check;
    RtmpServer server;
    if (!StartChecked(check, server))
        return;
    QString error;
    const std::string base = server.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom);
    a.engine->SetRetryTimingsForTest(timings);
    a.engine->EnablePublishDirectToCdn(true, base + kStream + "?hwSecret=s&hwTime=t");
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    QTest::qWait(ZegoMediaEngine::kStablePublishMs + 500); // taken for good

    std::unique_ptr<PatternSide> other;
    if (nameHeld)
        check.onlySecret = "c"; // until the other publisher has the name
    else
        check.refuse = true;
    const size_t mark = a.recorder->publishes.size();
    QVERIFY2(server.Restart(&error), qPrintable(error));
    QElapsedTimer since;
    since.start();
    if (nameHeld) {
        other.reset(new PatternSide(kApp, kUserB, kRoom));
        other->engine->EnablePublishDirectToCdn(true, base + kStream + "?hwSecret=c&hwTime=t");
        QCOMPARE(other->engine->StartPublishing(kStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(other->recorder->LastState(other->recorder->publishes), 2, 15000);
        check.onlySecret.clear(); // A is refused for the name alone
    }
    const auto refusals = [&] { return Count(a.recorder->publishes, 1, ZEGO_ERROR_CODE_PUBLISHER_REFUSED, mark); };
    QTRY_VERIFY_WITH_TIMEOUT(refusals() > 0, 10000);
    const qint64 toldMs = since.elapsed();
    qInfo("A told of the refusal %lld ms after the server began refusing", toldMs);
    QVERIFY2(toldMs <= 2000, qPrintable(QStringLiteral("told after %1 ms").arg(toldMs)));
    QElapsedTimer refusing;
    refusing.start();

    // A fresh address, as the bridge builds it with the latest authorisation.
    const size_t asked = check.With("hwSecret=c", false).size();
    a.engine->EnablePublishDirectToCdn(true, base + kStream + "?hwSecret=fresh&hwTime=t2");
    QTRY_VERIFY_WITH_TIMEOUT(check.With("hwSecret=c", false).size() > asked, 10000);
    QVERIFY2(check.With("hwSecret=c", false)[asked].text.contains("hwSecret=fresh"),
             check.With("hwSecret=c", false)[asked].text.constData());

    if (refusedMs > 0) {
        QTest::qWait(qMax(0, refusedMs - int(since.elapsed())));
        check.refuse = false;
        QElapsedTimer back;
        back.start();
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 5000);
        qInfo("A publishes again %lld ms after a refusal of %d ms ended", back.elapsed(), refusedMs);
        QVERIFY(Count(a.recorder->publishes, 0, ZEGO_ERROR_CODE_PUBLISHER_REFUSED) == 0);
        a.engine->Uninit();
        return;
    }

    // Refused at the bound, counted from the first refusal.
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 0, timings.refusedBoundMs + 15000);
    const qint64 endedMs = refusing.elapsed();
    QCOMPARE(a.recorder->publishes.back().code, int(ZEGO_ERROR_CODE_PUBLISHER_REFUSED));
    qInfo("A's publish ended as refused %lld ms after the first refusal (bound %d ms)", endedMs,
          timings.refusedBoundMs);
    QVERIFY2(endedMs >= timings.refusedBoundMs - 1500 && endedMs <= timings.refusedBoundMs + 5000,
             qPrintable(QStringLiteral("ended after %1 ms").arg(endedMs)));
    QTRY_COMPARE_WITH_TIMEOUT(a.engine->PipelineCount(), 0, 5000); // nothing captured or sent any more

    // A's tries, on a growing wait.
    std::vector<qint64> tries;
    for (const PublishCheck::Request& r : check.With("hwSecret=c", false))
        tries.push_back(r.atMs);
    QString gaps;
    qint64 firstGap = -1, longest = 0;
    for (size_t i = 1; i < tries.size(); ++i) {
        const qint64 gap = tries[i] - tries[i - 1];
        gaps += QString::number(gap) + " ";
        if (tries[i - 1] >= tries.front() + 500 && firstGap < 0) // past the restart's first try
            firstGap = gap;
        longest = qMax(longest, gap);
    }
    qInfo("A's %d tries in %lld ms, apart: %s", int(tries.size()), endedMs, qPrintable(gaps));
    QVERIFY2(longest >= 3 * timings.refusedFirstMs, qPrintable(gaps));
    QVERIFY2(int(tries.size()) <= 14, qPrintable(gaps));
    QCOMPARE(a.engine->PipelineCount(), 0);
    const size_t ended = a.recorder->publishes.size();
    QTest::qWait(2 * timings.refusedMaxMs);
    QCOMPARE(a.recorder->publishes.size(), ended); // tried no more
    a.engine->Uninit();
    if (other)
        other->engine->Uninit();
}

// A link that lets each publish start and drops it at once, for 30 s: A
// tries ever less often, and is said to publish only once a publish stays up.
void TestPublishRefusal::flappingPublishIsDamped()
{
    PublishCheck check;
    RtmpServer server;
    if (!StartChecked(check, server))
        return;
    QString error;
    LoopbackRelay link;
    QVERIFY(link.Start(server.Port(), false));
    PatternSide a(kApp, kUserA, kRoom);
    a.engine->EnablePublishDirectToCdn(true, "rtmp://127.0.0.1:" + std::to_string(link.Port()) + "/live/" + kStream
                                                 + "?hwSecret=s&hwTime=t");
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    QTest::qWait(ZegoMediaEngine::kStablePublishMs + 500);

    link.CloseAfter("NetStream.Publish.Start");
    const size_t mark = a.recorder->publishes.size();
    const size_t tried = check.requests.size();
    QVERIFY2(server.Restart(&error), qPrintable(error));
    QTest::qWait(30000);
    const int tries = int(check.requests.size() - tried);
    const int said = Count(a.recorder->publishes, 2, 0, mark);
    qInfo("in 30 s of publishes dropped at once: %d tries, %d said publishing", tries, said);
    QVERIFY2(tries >= 2, "the drops were not tried again");
    QVERIFY2(tries <= 8, qPrintable(QString::number(tries)));
    QCOMPARE(said, 0);

    link.CloseAfter(QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 40000);
    QVERIFY2(Count(a.recorder->publishes, 0, ZEGO_ERROR_CODE_PUBLISHER_REFUSED) == 0, "given up");
    a.engine->Uninit();
}

QTEST_MAIN(TestPublishRefusal)
#include "tst_publishrefusal.moc"
