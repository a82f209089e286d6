// Live video on the chat side of the local platform server: the taker of a
// microphone gets its publish secret before the room hears of it, and the
// media server's publish check passes only a held microphone's stream with
// the secret and time last sent for it.

#include "tools/platformserver/chatservice.h"
#include "tools/platformtestutil.h"

#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeText;
using testchat::LeU32;
using testchat::LeU8;

namespace {

constexpr int kRoom = 1001;

// Builds the 16-byte microphone request that both taking and leaving use: three 32-bit fields,
// then two 16-bit ones. The field order is what the server reads, so it must not change. Action 1
// takes a microphone, action 0 leaves it.
std::string Mic(uint32_t userid, uint32_t runid, unsigned index, unsigned action)
{
    testchat::LeWriter w;
    w.U32(kRoom).U32(userid).U32(runid).U16(index).U16(action);
    return w.Bytes();
}

struct Auth {
    uint32_t roomid = 0, userid = 0;
    unsigned index = 0;
    std::string secret, time;
};

} // namespace

// QtTest runs init and cleanup around each test function and each data row, so every row of
// publishCheck has to take the microphone again before it has a secret to check.
class TestChatVideo : public QObject, private ChatServiceFixture {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpCase(); }
    void init() { StartService(); }
    void cleanup() { StopService(); }
    void secretComesBeforeTheRoomHears();
    void publishCheck_data();
    void publishCheck();

private:
    // Callers check the result for null before they use it.
    std::unique_ptr<RawClient> Member(uint32_t userid) { return JoinedMember(chat_->Port(), userid, kRoom); }
    // Takes the first public microphone; the secret the taker got.
    bool TakeMic(RawClient& c, uint32_t userid, Auth* auth);
};

// Succeeds only if message 37 arrives before message 15. It stops at the first 15, so a secret
// sent after the room's notice counts as a failure, as does running out of frames.
bool TestChatVideo::TakeMic(RawClient& c, uint32_t userid, Auth* auth)
{
    c.Send(14, Mic(userid, userid, 0, 1));
    Frame f;
    bool sawAuth = false;
    while (c.Next(&f)) {
        if (f.msgid == 37) {
            auth->roomid = LeU32(f.payload, 0);
            auth->userid = LeU32(f.payload, 4);
            auth->index = LeU8(f.payload, 8);
            // The text fields have fixed widths: the secret starts at byte 9 and fills 1024 bytes,
            // so the time starts at 9 + 1024 = 1033.
            auth->secret = LeText(f.payload, 9, 1024);
            auth->time = LeText(f.payload, 1033, 64);
            sawAuth = true;
        } else if (f.msgid == 15) {
            return sawAuth;
        }
    }
    return false;
}

void TestChatVideo::secretComesBeforeTheRoomHears()
{
    auto taker = Member(10002);
    QVERIFY(taker);
    Auth first;
    QVERIFY(TakeMic(*taker, 10002, &first));
    QCOMPARE(first.roomid, uint32_t(kRoom));
    QCOMPARE(first.userid, 10002u);
    // The request asked for index 0 and the answer names microphone 1, which is also the last part
    // of the stream name 1001_10002_1.
    QCOMPARE(first.index, 1u);
    QVERIFY(first.secret.size() >= 16);
    QVERIFY(!first.time.empty());
    QVERIFY(chat_->CheckPublish("1001_10002_1", first.secret, first.time));
    // Leaving forgets it; taking again gives a fresh one.
    taker->Send(14, Mic(10002, 0, 0, 0));
    Frame f;
    // Waiting for the notice ensures the server has handled the leave before the old secret is
    // tried again.
    QVERIFY(taker->NextOf(15, &f));
    QVERIFY(!chat_->CheckPublish("1001_10002_1", first.secret, first.time));
    Auth second;
    QVERIFY(TakeMic(*taker, 10002, &second));
    QVERIFY(second.secret != first.secret);
    QVERIFY(chat_->CheckPublish("1001_10002_1", second.secret, second.time));
}

void TestChatVideo::publishCheck_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<bool>("rightSecret");
    QTest::addColumn<bool>("refusedAll");
    QTest::addColumn<bool>("passes");
    QTest::newRow("held, right secret") << "1001_10002_1" << true << false << true;
    QTest::newRow("wrong secret") << "1001_10002_1" << false << false << false;
    // This row and the next three keep the right secret and alter one part of the stream name
    // each.
    QTest::newRow("other microphone") << "1001_10002_2" << true << false << false;
    QTest::newRow("other user") << "1001_10004_1" << true << false << false;
    QTest::newRow("other room") << "1002_10002_1" << true << false << false;
    QTest::newRow("trailing text") << "1001_10002_1x" << true << false << false;
    QTest::newRow("switched off") << "1001_10002_1" << true << true << false;
}

void TestChatVideo::publishCheck()
{
    QFETCH(QString, stream);
    QFETCH(bool, rightSecret);
    QFETCH(bool, refusedAll);
    QFETCH(bool, passes);
    auto taker = Member(10002);
    QVERIFY(taker);
    Auth auth;
    QVERIFY(TakeMic(*taker, 10002, &auth));
    chat_->SetPublishRefused(refusedAll);
    // The time is the right one in every row, so only the stream, the secret or the switch can
    // decide the result.
    QCOMPARE(chat_->CheckPublish(stream.toStdString(), rightSecret ? auth.secret : "guess", auth.time), passes);
    // Empty credentials must fail even in the row whose stream is held.
    QVERIFY(!chat_->CheckPublish(stream.toStdString(), "", ""));
}

QTEST_GUILESS_MAIN(TestChatVideo)
#include "tst_chatvideo.moc"
