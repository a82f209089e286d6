#pragma once
// Steps shared by the tests of streams on a link that goes quiet: A publishes
// the test pattern, B plays it.

#include "media/engine/enginetestutil.h"
#include "media/engine/loopbackrelay.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace quiettest {

inline std::string BaseUrl(quint16 port)
{
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/";
}

// Whether `stream` was reported asked for again after it had run.
inline bool Interrupted(const std::vector<EngineRecorder::StreamEvent>& events)
{
    bool ran = false;
    for (const EngineRecorder::StreamEvent& e : events) {
        if (ran && e.state != 2)
            return true;
        ran = ran || e.state == 2;
    }
    return false;
}

// A media server, and a link to it on a port of its own.
inline bool StartServerAndLink(RtmpServer& server, LoopbackRelay& link)
{
    [&] {
        QString error;
        QVERIFY2(server.Start(0, &error), qPrintable(error));
        QVERIFY(link.Start(server.Port(), false));
    }();
    return !QTest::currentTestFailed();
}

// A publishes to `publishBase`, B plays from `playBase`, until B shows A's pictures.
inline bool StartStreams(PatternSide& a, PatternSide& b, const std::string& publishBase, const std::string& playBase)
{
    [&] {
        a.engine->EnablePublishDirectToCdn(true, publishBase + kStream + "?hwSecret=s&hwTime=t");
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 30000);
        QTest::qWait(3500); // up long enough to count as taken, so that a drop is retried
        QCOMPARE(b.engine->StartPlaying(kStream, playBase + kStream, kRoom), 0);
        QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 5, 30000);
    }();
    return !QTest::currentTestFailed();
}

// A publishes straight to `server`; B plays it through `viewerLink`, which
// goes quiet toward B just after the server said it plays, on every play.
inline bool PlayThroughLinkGoingQuiet(RtmpServer& server, LoopbackRelay& viewerLink, PatternSide& a, PatternSide& b)
{
    [&] {
        QString error;
        QVERIFY2(server.Start(0, &error), qPrintable(error));
        QVERIFY(viewerLink.Start(server.Port(), false));
        a.engine->EnablePublishDirectToCdn(true, server.BaseUrl().toStdString() + kStream + "?hwSecret=s&hwTime=t");
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 30000);
        viewerLink.SilenceAfter("NetStream.Play.Start");
        QCOMPARE(b.engine->StartPlaying(kStream, BaseUrl(viewerLink.Port()) + kStream, kRoom), 0);
    }();
    return !QTest::currentTestFailed();
}

} // namespace quiettest
