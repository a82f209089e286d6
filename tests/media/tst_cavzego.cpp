// The media bridge stand-in: a delivered token reaches it through the callback
// the connection library calls, and it keeps the token without logging it.

#include "connection/zegotoken.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "tools/testchatserver/responses.h"

#include <QtTest>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class TestCAVZego : public QObject {
    Q_OBJECT
private slots:
    void deliveredTokenIsKeptNotLogged();
};

void TestCAVZego::deliveredTokenIsKeptNotLogged()
{
    CAVZego* bridge = CAVZego::GetInstance();
    QCOMPARE(CAVZego::GetInstance(), bridge);
    QCOMPARE(bridge->TokenCount(), 0);

    const std::string token = "bridge-token-text";
    const auto payload = testresp::ZegoToken(42, 1234, 3600, token, "push", "pull");
    ZegoTokenBlock block {};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);

    std::mutex mutex;
    std::vector<std::string> lines;
    CLogger::GetInstance()->SetCaptureHook([&](int, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    DeliverZegoToken(7);
    CLogger::GetInstance()->SetCaptureHook({});

    QCOMPARE(bridge->TokenCount(), 1);
    QCOMPARE(bridge->LastToken().token, token);
    QCOMPARE(bridge->LastToken().app_id, 1234u);
    QCOMPARE(bridge->LastToken().token_userid, 42u);
    bool sawReady = false;
    for (const std::string& line : lines) {
        QVERIFY2(line.find(token) == std::string::npos, line.c_str());
        sawReady = sawReady || line.find("token_len:17") != std::string::npos;
    }
    QVERIFY(sawReady);
}

QTEST_GUILESS_MAIN(TestCAVZego)
#include "tst_cavzego.moc"
