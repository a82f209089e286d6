// The chat side of the local platform server: what a client sees after the
// hello, the login and the join, over a raw socket and through the client's
// own connection object.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/demodata.h"
#include "tools/testchatserver/testchatserver.h"

#include "tools/platformtestutil.h"
#include "connection/connectiontestutil.h"

#include <QtTest>

#include <memory>

using platform_chat::ChatService;
using testchat::Frame;
using testchat::LeText;
using testchat::LeU16;
using testchat::LeU32;
using testchat::LeU8;

namespace {
enum class Before { Nothing, Live, JustLost, Quit };
}
Q_DECLARE_METATYPE(Before)

class TestChatService : public QObject, private ChatServiceFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void badHelloIsAnsweredOnceAndThenIgnored();
    void loginReplies_data();
    void loginReplies();
    void roomListNamesTheListeningPort();
    void rightsGrantChatToEveryDemoAccount();
    void versionNoticeOnlyWhenTold();
    void clientConnectionLogsIn();
    void clientConnectionSeesWrongPassword();
    void mediaTokenAfterTheHelloOfAReconnect_data();
    void mediaTokenAfterTheHelloOfAReconnect();
    void loginThatCameBackKeepsItsTokens();

private:
    // A connected client after its hello.
    std::unique_ptr<RawClient> Client();
    // Asks for a media token on `c`; true when it is answered, false when the
    // server refused it (the answer to a hello sent after it comes first).
    bool TokenAnswered(RawClient& c, uint32_t userid, uint32_t roomid);
};

void TestChatService::initTestCase()
{
    SetUpCase();
}

void TestChatService::init()
{
    StartService();
}

void TestChatService::cleanup()
{
    StopService();
}

std::unique_ptr<RawClient> TestChatService::Client()
{
    auto c = std::make_unique<RawClient>();
    if (!c->Connect(chat_->Port()))
        return nullptr;
    c->Hello(0, 0);
    Frame f;
    return c->NextOf(1, &f) ? std::move(c) : nullptr;
}

void TestChatService::badHelloIsAnsweredOnceAndThenIgnored()
{
    RawClient c;
    QVERIFY(c.Connect(chat_->Port()));
    testchat::LeWriter w;
    w.U32(10001).U32(0).U32(platform_chat::CheckWord(10001) ^ 1);
    c.Send(1, w.Bytes());
    Frame f;
    QVERIFY(c.Next(&f));
    QCOMPARE(f.msgid, 2);
    QCOMPARE(LeU32(f.payload, 4), 2005u);

    c.LoginById(10001, "123456");
    QTRY_VERIFY(journal_->Has("login ignored after a bad hello"));
    QVERIFY(!journal_->Has("login ok"));
}

void TestChatService::loginReplies_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code"); // 0: success
    QTest::addColumn<int>("userid");
    QTest::newRow("number") << "10001" << "123456" << 0 << 10001;
    QTest::newRow("name") << "demo" << "123456" << 0 << 10004;
    QTest::newRow("wrong password") << "10002" << "654321" << 2001 << 0;
    QTest::newRow("wrong password by name") << "demo" << "12345" << 2001 << 0;
    QTest::newRow("unknown account") << "99999" << "123456" << 2002 << 0;
    QTest::newRow("background member cannot log in") << "20001" << "" << 2002 << 0;
    QTest::newRow("empty password") << "10003" << "" << 2008 << 0;
}

void TestChatService::loginReplies()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(int, userid);
    auto c = Client();
    QVERIFY(c);
    bool digits = false;
    const uint number = account.toUInt(&digits);
    if (digits)
        c->LoginById(number, password.toStdString());
    else
        c->LoginByAlias(account.toStdString(), password.toStdString());

    Frame f;
    QVERIFY(c->Next(&f));
    if (code != 0) {
        QCOMPARE(f.msgid, 2);
        QCOMPARE(int(LeU32(f.payload, 4)), code);
        QVERIFY(!LeText(f.payload, 8, 32).empty());
        return;
    }
    // Login reply, room list, settings, the rights, then the media token.
    QCOMPARE(f.msgid, 3);
    QCOMPARE(f.payload.size(), size_t(199));
    QCOMPARE(int(LeU32(f.payload, 0)), userid);
    QCOMPARE(LeText(f.payload, 68, 16), digits ? std::string() : account.toStdString());
    std::vector<int> ids;
    while (c->Next(&f)) {
        ids.push_back(f.msgid);
        if (f.msgid == 36)
            break;
    }
    QVERIFY(ids.size() >= 4);
    QCOMPARE(ids[0], 27);
    QCOMPARE(ids[1], 16);
    QCOMPARE(ids.back(), 36);
    QCOMPARE(int(std::count(ids.begin(), ids.end(), 38)), int(demo_.Rights().size()));
    QCOMPARE(f.payload.size(), size_t(1420));
    QCOMPARE(int(LeU32(f.payload, 0)), userid);
    QVERIFY(LeU32(f.payload, 4) != 0);
    QVERIFY(!LeText(f.payload, 12, 1024).empty());
    // Noted on the server's thread after the reply went out.
    QTRY_VERIFY(journal_->Has("login ok " + std::to_string(userid)));
}

void TestChatService::roomListNamesTheListeningPort()
{
    auto c = Client();
    QVERIFY(c);
    c->LoginById(10002, "123456");
    Frame f;
    QVERIFY(c->NextOf(27, &f));
    const int n = int(int8_t(LeU8(f.payload, 2)));
    QCOMPARE(n, int(demo_.Rooms().size()));
    QCOMPARE(f.payload.size(), size_t(3 + 60 * n));
    for (int i = 0; i < n; ++i) {
        const size_t at = 3 + 60 * size_t(i);
        QCOMPARE(int(LeU32(f.payload, at)), demo_.Rooms()[size_t(i)].id);
        QCOMPARE(LeU32(f.payload, at + 4), uint32_t(chat_->Port()));
        QCOMPARE(LeText(f.payload, at + 8, 32), demo_.Rooms()[size_t(i)].name);
        QCOMPARE(LeText(f.payload, at + 40, 20), std::string("127.0.0.1"));
    }
}

void TestChatService::rightsGrantChatToEveryDemoAccount()
{
    auto c = Client();
    QVERIFY(c);
    c->LoginById(10001, "123456");
    Frame f;
    bool sawChat = false;
    while (!sawChat && c->NextOf(38, &f)) {
        if (LeU16(f.payload, 2) != 1)
            continue;
        sawChat = true;
        // Walk the entries as the client does and collect the role keys.
        const bool targets = LeU8(f.payload, 0) == 't';
        std::vector<std::pair<int, int>> keys;
        size_t at = 56;
        for (uint32_t i = 0; i < LeU32(f.payload, 4); ++i) {
            QVERIFY(at + 4 <= f.payload.size());
            keys.emplace_back(int(LeU8(f.payload, at)), int(LeU8(f.payload, at + 1)));
            at += 4 + (targets ? 2 * LeU16(f.payload, at + 2) : 0);
        }
        QCOMPARE(at, f.payload.size());
        for (const platform_demo::Account& a : demo_.Accounts()) {
            const std::pair<int, int> key(a.role & 0xFF, a.level & 0xFF);
            QVERIFY2(std::find(keys.begin(), keys.end(), key) != keys.end(), a.nickname.c_str());
        }
    }
    QVERIFY(sawChat);
}

void TestChatService::versionNoticeOnlyWhenTold()
{
    auto plain = Client();
    QVERIFY(plain);
    plain->LoginById(10001, "123456");
    Frame f;
    QVERIFY(plain->Next(&f));
    QCOMPARE(f.msgid, 3);

    chat_->SetVersionNotice("9.9.9", "http://127.0.0.1:8880/update.exe");
    auto told = Client();
    QVERIFY(told);
    told->LoginById(10001, "123456");
    QVERIFY(told->Next(&f));
    QCOMPARE(f.msgid, 21);
    QCOMPARE(LeText(f.payload, 0, 16), std::string("9.9.9"));
    QCOMPARE(LeText(f.payload, 16, 256), std::string("http://127.0.0.1:8880/update.exe"));
}

void TestChatService::clientConnectionLogsIn()
{
    EventRecorder receiver;
    WorkHandler login(&receiver, 0);
    login.Start("127.0.0.1", chat_->Port(), 0);
    QTRY_VERIFY(std::any_of(receiver.events.begin(), receiver.events.end(),
                            [](const RecordedEvent& e) { return e.code == 1; }));
    login.Login("10002", "123456", 0);
    QTRY_VERIFY(std::any_of(receiver.events.begin(), receiver.events.end(),
                            [](const RecordedEvent& e) { return e.code == 3; }));

    TDataWork* ctx = TDataWork::GetInstance();
    const tagMemberInfo self = ctx->GetSelf();
    QCOMPARE(self.userid, 10002);
    QCOMPARE(QString::fromStdString(self.nickname), QStringLiteral("夜行者"));
    // The room table, the settings, the rights and the token arrive behind the reply.
    QTRY_COMPARE(ctx->GetZegoTokenBlock().token_userid(), 10002u);
    RoomInfo room;
    room.roomid = 1001;
    QVERIFY(ctx->GetRoomInfo(room));
    QCOMPARE(room.port, int(chat_->Port()));
    QCOMPARE(QString::fromStdString(room.name), QStringLiteral("星光大道"));
    QVERIFY(!ctx->AddServerSetting("site_name", "other"));
    QVERIFY(RightsTable::GetInstance()->HasRight(1, self));
    QVERIFY(ctx->GetZegoTokenBlock().app_id() == demo_.Token().appId);
}

void TestChatService::clientConnectionSeesWrongPassword()
{
    EventRecorder receiver;
    WorkHandler login(&receiver, 0);
    login.Start("127.0.0.1", chat_->Port(), 0);
    QTRY_VERIFY(!receiver.events.empty());
    login.Login("demo", "wrong", 1);
    QTRY_VERIFY(std::any_of(receiver.events.begin(), receiver.events.end(),
                            [](const RecordedEvent& e) { return e.code == 2; }));
    const auto it = std::find_if(receiver.events.begin(), receiver.events.end(),
                                 [](const RecordedEvent& e) { return e.code == 2; });
    MsgData record;
    QVERIFY(login.TakeResponse(it->slot, record, it->seq));
    QCOMPARE(record.GetInt("code"), 2001);
}

void TestChatService::mediaTokenAfterTheHelloOfAReconnect_data()
{
    QTest::addColumn<bool>("login"); // this connection logs in first
    QTest::addColumn<Before>("before"); // another login connection of the user
    QTest::addColumn<bool>("answered");
    QTest::newRow("logged-in connection") << true << Before::Nothing << true;
    // The login connection comes back from a lost link with its hello alone
    // and asks for the token that its media rooms need, while the server
    // still holds the old one or has just seen it go.
    QTest::newRow("hello alone while the login lives") << false << Before::Live << true;
    QTest::newRow("hello alone after a lost login") << false << Before::JustLost << true;
    // A hello is no proof of anything: whoever knows the check word can say
    // one in any user's name, also of a user who was here and quit.
    QTest::newRow("hello alone, never logged in") << false << Before::Nothing << false;
    QTest::newRow("hello alone after the user quit") << false << Before::Quit << false;
}

void TestChatService::mediaTokenAfterTheHelloOfAReconnect()
{
    QFETCH(bool, login);
    QFETCH(Before, before);
    QFETCH(bool, answered);
    constexpr uint32_t kUser = 10002, kRoom = 1001;
    Frame f;
    RawClient earlier;
    if (before != Before::Nothing) {
        QVERIFY(earlier.Connect(chat_->Port()));
        earlier.Hello(kUser, 0);
        QVERIFY(earlier.NextOf(1, &f));
        earlier.LoginById(kUser, "123456");
        QVERIFY(earlier.NextOf(36, &f));
    }
    if (before == Before::Quit)
        chat_->SetLoginGraceMs(1); // over by the time the server has seen the close
    if (before == Before::JustLost || before == Before::Quit) {
        earlier.Close();
        QTRY_VERIFY(journal_->Has("login connection of 10002 closed"));
    }
    RawClient c;
    QVERIFY(c.Connect(chat_->Port()));
    c.Hello(kUser, 0);
    QVERIFY(c.NextOf(1, &f));
    if (login) {
        c.LoginById(kUser, "123456");
        QVERIFY(c.NextOf(36, &f)); // the first token, pushed after the login
    }
    testchat::LeWriter w;
    w.U32(kUser).U32(kRoom);
    c.Send(36, w.Bytes());
    if (!answered) {
        // Answered in order: a token would come before the second hello's reply.
        c.Hello(kUser, 0);
        QVERIFY(c.Next(&f));
        QCOMPARE(f.msgid, 1);
        QTRY_VERIFY(journal_->Has("media token refused for 10002 room 1001"));
        QVERIFY(!journal_->Has("media token for 10002 room 1001"));
        return;
    }
    QVERIFY2(c.NextOf(36, &f), "no media token after the request");
    QCOMPARE(f.payload.size(), size_t(1420));
    QCOMPARE(LeU32(f.payload, 0), kUser);
    QVERIFY(!LeText(f.payload, 12, 1024).empty());
    QTRY_VERIFY(journal_->Has("media token for 10002 room 1001"));
}

bool TestChatService::TokenAnswered(RawClient& c, uint32_t userid, uint32_t roomid)
{
    testchat::LeWriter w;
    w.U32(userid).U32(roomid);
    c.Send(36, w.Bytes());
    c.Hello(userid, 0); // answered in order: after the token, or alone
    Frame f;
    if (!c.Next(&f))
        return false;
    if (f.msgid != 36)
        return false;
    return LeU32(f.payload, 0) == userid && c.NextOf(1, &f);
}

// The login connection is lost and comes back with its hello alone, asking
// for a token within the grace: that connection is the user's login from
// then on. Tokens are answered on it however long it stays open; once it is
// lost too, the grace covers the next gap only.
void TestChatService::loginThatCameBackKeepsItsTokens()
{
    constexpr uint32_t kUser = 10002, kRoom = 1001;
    Frame f;
    RawClient first;
    QVERIFY(first.Connect(chat_->Port()));
    first.Hello(kUser, 0);
    QVERIFY(first.NextOf(1, &f));
    first.LoginById(kUser, "123456");
    QVERIFY(first.NextOf(36, &f));
    first.Close();
    QTRY_VERIFY(journal_->Has("login connection of 10002 closed"));

    auto back = std::make_unique<RawClient>();
    QVERIFY(back->Connect(chat_->Port()));
    back->Hello(kUser, 0);
    QVERIFY(back->NextOf(1, &f));
    QVERIFY2(TokenAnswered(*back, kUser, kRoom), "no token within the grace");
    chat_->SetLoginGraceMs(1); // the grace is over from here on
    QVERIFY2(TokenAnswered(*back, kUser, kRoom), "no token on the login that came back, past the grace");
    QCOMPARE(chat_->LoggedInCount(), 1);

    // That login lost as well: a hello alone past the grace is refused.
    back->Close();
    QTRY_COMPARE(journal_->Count("login connection of 10002 closed"), size_t(2));
    RawClient late;
    QVERIFY(late.Connect(chat_->Port()));
    late.Hello(kUser, 0);
    QVERIFY(late.NextOf(1, &f));
    QVERIFY(!TokenAnswered(late, kUser, kRoom));
    QTRY_VERIFY(journal_->Has("media token refused for 10002 room 1001"));
}

QTEST_GUILESS_MAIN(TestChatService)
#include "tst_chatservice.moc"
