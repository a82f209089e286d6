// The dispatcher and the decoders of every message id: payloads built by the
// test chat server's writers decode to exact records; short payloads are
// handled as each message demands; the tables the decoders write.

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "dispatchtestutil.h"
#include "logcapture.h"

#include <QtTest>

using namespace testresp;

namespace {
// Some expected values spell this id out as text ("Nick4321", "h/4321.png", alias "4321"), so a
// change here has to be made there too.
constexpr int kSelf = 4321;
// Also written out as "roomid:77" in the trace lines that the tests look for.
constexpr int kRoom = 77;

// Wraps raw bytes as a QByteArray, which SameRecord compares untouched. A QString would go through
// UTF-8 conversion and lose bytes such as 0xFF.
QVariant Bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// Role, level and gender of one side of a gift or lottery record.
struct Party {
    unsigned role, level, gender;
};

// A template because Gift and Lottery are separate types that name these six fields alike.
template <class Record> void SetParties(Record& record, Party src, Party to)
{
    record.srcRole = src.role;
    record.srcLevel = src.level;
    record.srcGender = src.gender;
    record.toRole = to.role;
    record.toLevel = to.level;
    record.toGender = to.gender;
}

// A complete user whose nickname, header and uuid are derived from the id, so a mixed-up record
// shows. The other values are fixed; nk is a number as text while nb is "x", which is no number.
WireUser User(uint32_t id)
{
    WireUser u;
    u.userid = id;
    u.nk = "1000";
    u.nb = "x";
    u.nickname = "Nick" + std::to_string(id);
    u.alias = "";
    u.gender = 0;
    u.role = 5;
    u.logintype = 2;
    u.robot = 0;
    u.admin = 2;
    u.carid = 9;
    u.rechargeStar = 3;
    u.level = 200;
    u.mic = 4;
    u.header = "h/" + std::to_string(id) + ".png";
    u.uuid = "uuid-" + std::to_string(id);
    return u;
}
} // namespace

// QtTest runs init and cleanup around each test and each data row, so each gets a fresh connection
// and receiver. TDataWork is one shared instance that outlives them, which is why the tests that
// write members use ids of their own, such as 7001, 7002 and 7003.
class TestDispatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void decodesExactRecord_data();
    void decodesExactRecord();
    void shortPayload_data();
    void shortPayload();
    void ignoredIds();
    void floodOfDroppedMessagesIsRateLimited();
    void lyingMemberListIsLogged_data();
    void lyingMemberListIsLogged();
    void loginReplyWritesCurrentUser();
    void versionMismatchBlocksLogin();
    void roomListKeepsWholeRecords();
    void serverSettingsKeepFirstValue();
    void coinUpdate_data();
    void coinUpdate();
    void absurdNumbersRefused_data();
    void absurdNumbersRefused();
    void micStateCreatesMember();
    void grabberListUpdatesMember();
    void publishAuthStoredWhole();

private:
    EventRecorder* receiver_ = nullptr;
    WorkHandler* conn_ = nullptr;
    // Events posted so far; each record taken out of the store.
    QList<QPair<int, MsgData>> TakeAll();
};

void TestDispatch::initTestCase()
{
    TDataWork::GetInstance()->SetSelf(tagMemberInfo(kSelf));
}

void TestDispatch::init()
{
    // The receiver is made first because the connection posts its events to it.
    receiver_ = new EventRecorder;
    conn_ = new WorkHandler(receiver_, 1);
    // The capture has to be in place before JoinRoom, or the worker could log its line unseen and
    // the wait below would time out.
    LogCapture log;
    conn_->JoinRoom(kRoom, kSelf); // room and own user of this connection; no socket
    // With no socket the send fails with -1. Waiting for that line keeps it from landing later in
    // a test's own capture, where several tests compare the exact number of lines.
    QTRY_VERIFY(log.Has("send msgid :4 result:-1")); // the worker is done with it
}

void TestDispatch::cleanup()
{
    // The connection goes first, since it was given the receiver as its target.
    delete conn_;
    delete receiver_;
}

// Delivers the pending events and pairs each event's code with the record taken from the
// connection's store by slot and sequence number. A foreign event or a record that cannot be taken
// is returned under the negated code, so a comparison with the message id fails instead of passing
// on an empty record.
QList<QPair<int, MsgData>> TestDispatch::TakeAll()
{
    DeliverEvents(*receiver_);
    QList<QPair<int, MsgData>> out;
    for (const RecordedEvent& ev : receiver_->events) {
        MsgData record;
        if (ev.source == conn_->Serial() && conn_->TakeResponse(ev.slot, record, ev.seq))
            out.append({ev.code, record});
        else
            out.append({-ev.code, record});
    }
    // Emptied so that the next call returns just what was posted since this one.
    receiver_->events.clear();
    return out;
}

// One payload for each decoded message with the full set of keys its record must hold. SameRecord
// also refuses keys that are not listed, so a new field in a decoder needs its entry here.
void TestDispatch::decodesExactRecord_data()
{
    QTest::addColumn<int>("mainid");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QVariantMap>("expected");

    // 0xFFFFFFFF comes back as -1, because the record stores the parameter as a signed int.
    QTest::newRow("1 hello") << 1 << ToBytes(Hello(1, 2, 0xFFFFFFFFu))
                             << QVariantMap{{"param0", 1}, {"param1", 2}, {"param2", -1}};
    QTest::newRow("2 error") << 2 << ToBytes(ErrorInfo(7, std::string(32, 'e')))
                             << QVariantMap{{"code", 7}, {"msg", QString(32, 'e')}, {"link", 0}};
    const WireUser self = User(kSelf);
    // Both balances are passed on as text, so the "x" survives in the record. The alias stays
    // empty here as well, although the store fills one in; see loginReplyWritesCurrentUser.
    QTest::newRow("3 login") << 3 << ToBytes(UserRecord(self))
                             << QVariantMap{{"code", 0},       {"userid", kSelf},  {"kb", "1000"},  {"nb", "x"},
                                            {"nickname", "Nick4321"}, {"alias", ""}, {"role", 5},
                                            {"level", 200},    {"robot", 0},       {"header", "h/4321.png"},
                                            {"uuid", "uuid-4321"}};
    JoinReply join;
    join.userid = kSelf;
    join.roomid = kRoom;
    join.createrid = 55;
    join.carid = 3;
    // 35 characters for a name that is expected back as its first 32: the reader must stop at the
    // field's width and not run on into the theme.
    join.vcbname = std::string(32, 'N') + "not";
    join.vcbtheme = "theme";
    join.mediaserver = "media";
    // A byte of 0xFF must be read as signed and give -1.
    join.collect = 0xFF;
    QTest::newRow("4 join") << 4 << ToBytes(JoinRoom(join))
                            << QVariantMap{{"userid", kSelf},         {"roomid", kRoom},     {"createrid", 55},
                                           {"carid", 3},              {"vcbname", QString(32, 'N')},
                                           {"vcbtheme", "theme"},     {"mediaserver", "media"}, {"collect", -1},
                                           {"memberlists", 0}}; // whole member lists before the reply
    WireUser other = User(101);
    other.alias = "acc";
    QTest::newRow("6 one member") << 6 << ToBytes(UserRecord(other))
                                  << QVariantMap{{"userid", 101},   {"carid", 9},       {"level", 200},
                                                 {"gender", 0},     {"role", 5},        {"admin", 2},
                                                 {"logintype", 2},  {"rechargeStar", 3}, {"nickname", "Nick101"},
                                                 {"alias", "acc"},  {"header", "h/101.png"}, {"uuid", "uuid-101"}};
    // The payload names no room. The 77 in the record is the room that init joined, taken from the
    // connection.
    QTest::newRow("7 member list") << 7 << ToBytes(MemberList(1, 0, {User(102)})) << QVariantMap{{"roomid", kRoom}};
    ChatLine chat;
    chat.vcbid = kRoom;
    chat.srcid = 101;
    chat.toid = 102;
    chat.role = 4;
    chat.type = 6;
    chat.isprivate = 0xFF;
    // Read as unsigned, hence 65535. The value is only passed on: the content still comes back
    // with its 1024 characters, so the claimed length must not decide how much is read.
    chat.textlen = 0xFFFF;
    // One character made of three UTF-8 bytes, to tell byte handling from character handling.
    chat.srcNickname = "\xe5\xbc\xa0";
    chat.toNickname = "to";
    chat.banonymous = 2;
    chat.content = std::string(1024, 'c');
    // Stretched to 2000 bytes while 1133 are enough, so surplus bytes behind the message must be
    // accepted.
    QTest::newRow("9 chat") << 9 << ToBytes(Resized(ChatMsg(chat), 2000))
                            << QVariantMap{{"vcbid", kRoom},  {"srcid", 101},         {"toid", 102},
                                           {"role", 4},       {"type", 6},            {"isprivate", -1},
                                           {"textlen", 65535}, {"src_nickname", QString::fromUtf8("\xe5\xbc\xa0")},
                                           {"to_nickname", "to"}, {"banonymous", 2}, {"content", QString(1024, 'c')}};
    Notice notice;
    notice.vcbid = kRoom;
    notice.userid = 101;
    notice.role = 3;
    notice.level = 4;
    notice.gender = 1;
    notice.textlen = 6;
    notice.banonymous = 1;
    notice.roomname = "room";
    notice.username = "user";
    notice.alias = "al";
    notice.content = "notice";
    const QVariantMap noticeRecord{{"vcbid", kRoom},    {"userid", 101},     {"role", 3},        {"level", 4},
                                   {"gender", 1},       {"textlen", 6},      {"banonymous", 1},  {"roomname", "room"},
                                   {"username", "user"}, {"alias", "al"},    {"content", "notice"}};
    // Both ids carry the same layout and differ in the record by "type" alone: 1 for message 10
    // and 2 for message 11.
    QVariantMap notify = noticeRecord, speak = noticeRecord;
    notify["type"] = 1;
    speak["type"] = 2;
    QTest::newRow("10 notice") << 10 << ToBytes(RoomNotice(notice)) << notify;
    QTest::newRow("11 speaker") << 11 << ToBytes(RoomNotice(notice)) << speak;
    Gift gift;
    gift.vcbid = kRoom;
    gift.srcid = 101;
    gift.toid = 102;
    gift.giftid = 12;
    gift.count = 10;
    // As a signed byte 0xFE is 254 - 256 = -2.
    gift.banonymous = 0xFE;
    gift.broadcast = 1;
    // Six different numbers, so two swapped fields cannot go unnoticed.
    SetParties(gift, {1, 3, 5}, {2, 4, 6});
    gift.srcAccount = "sa";
    gift.toAccount = "ta";
    gift.srcAlias = "sl";
    gift.toAlias = "tl";
    QTest::newRow("12 gift") << 12 << ToBytes(TradeGift(gift))
                             << QVariantMap{{"vcbid", kRoom},     {"srcid", 101},     {"toid", 102},
                                            {"giftid", 12},       {"count", 10},      {"banonymous", -2},
                                            {"broadcast", 1},     {"src_role", 1},    {"to_role", 2},
                                            {"src_level", 3},     {"to_level", 4},    {"src_gender", 5},
                                            {"to_gender", 6},     {"srcAccount", "sa"}, {"toAccount", "ta"},
                                            {"srcalias", "sl"},   {"toalias", "tl"}};
    Lottery lot;
    lot.vcbid = kRoom;
    lot.userid = 101;
    lot.giftid = 8;
    lot.count = 2;
    // Four different bytes, so a wrong byte order or an offset that is off by one changes the
    // number.
    lot.toid = 0x01020304;
    SetParties(lot, {1, 2, 0}, {3, 4, 1});
    lot.topublic = 1;
    lot.banonymous = 1;
    // Expected as the int 5: the leading space is skipped and reading stops at the "x". The total
    // next to it stays text.
    lot.multiple = " 5x";
    lot.total = "1000";
    lot.srcAlias = "al";
    lot.srcNickname = "sn";
    lot.toNickname = "tn";
    lot.detail = "detail";
    // "stcrole" is the key as the decoder writes it; the spelling has to match on both sides.
    QTest::newRow("13 lottery") << 13 << ToBytes(GiftLottery(lot))
                                << QVariantMap{{"vcbid", kRoom},   {"userid", 101},    {"giftid", 8},
                                               {"count", 2},       {"stcrole", 1},     {"srclevel", 2},
                                               {"srcgender", 0},   {"toid", 0x01020304}, {"torole", 3},
                                               {"tolevel", 4},     {"togender", 1},    {"topublic", 1},
                                               {"banonymous", 1},  {"multiple", 5},    {"total", "1000"},
                                               {"srcalias", "al"}, {"src_nickname", "sn"}, {"to_nickname", "tn"},
                                               {"detail", "detail"}};
    QTest::newRow("15 mic") << 15 << ToBytes(MicStatus(101, 102, 11, 3))
                            << QVariantMap{{"userid", 101}, {"runid", 102}, {"index", 11}, {"action", 3}};
    // The reason is unsigned, so 0xFFFF stays 65535 and does not turn into -1.
    QTest::newRow("18 other leaves") << 18 << ToBytes(KickOrExit(kRoom, 101, 102, 0xFFFF))
                                     << QVariantMap{{"vcbid", kRoom}, {"srcid", 101}, {"toid", 102}, {"reasonid", 65535}};
    // An index of 250 must stay 250; read as a signed byte it would be -6.
    QTest::newRow("19 link") << 19 << ToBytes(RequestLink(kRoom, 101, 102, 250))
                             << QVariantMap{{"vcbid", kRoom}, {"srcid", 101}, {"toid", 102}, {"index", 250}};
    QTest::newRow("20 link answer") << 20 << ToBytes(AgreeLink(kRoom, 101, 102, 4, 0))
                                    << QVariantMap{{"vcbid", kRoom}, {"srcid", 101}, {"toid", 102}, {"index", 4},
                                                   {"agreed", 0}};
    // Has to differ from the configured version, because an equal one posts no event at all.
    const std::string other_version = GetConfig("version").toStdString() + "-new";
    QTest::newRow("21 version") << 21 << ToBytes(Version(other_version, "http://127.0.0.1/u"))
                                << QVariantMap{{"version", QString::fromStdString(other_version)},
                                               {"loadurl", "http://127.0.0.1/u"}};
    QTest::newRow("22 red packet") << 22 << ToBytes(SendRedPacket(kRoom, 101, 9001, "rp"))
                                   << QVariantMap{{"roomid", kRoom}, {"userid", 101}, {"token", 9001}, {"nickname", "rp"}};
    // The event is a bare signal with an empty record; the new balances are read from the member
    // store, as coinUpdate checks.
    QTest::newRow("23 coin") << 23 << ToBytes(UpdateCoin(101, "5", "6")) << QVariantMap{};
    // Uses a room other than the joined one to show that this id comes from the payload and not
    // from the connection.
    QTest::newRow("26 grab") << 26 << ToBytes(RobRedPacket(kRoom + 1, 101, 30, 9001, std::string(32, 'g')))
                             << QVariantMap{{"roomid", kRoom + 1}, {"userid", 101}, {"total", 30}, {"token", 9001},
                                            {"nickname", QString(32, 'g')}};
    // The grabber in the list is not part of the record, which names just the token and the user.
    QTest::newRow("28 grabbers") << 28 << ToBytes(ListRedPacket(kSelf, 5, 2, 9001, "me", {{kRoom, 101, 10, "a"}}))
                                 << QVariantMap{{"token", 9001}, {"userid", kSelf}};
    // The time needs more than 32 bits, and the record holds it as decimal text.
    QTest::newRow("29 siege") << 29 << ToBytes(Siege(101, 102, 3, 1700000000123ull, "king", "queen"))
                              << QVariantMap{{"king", 101},        {"queen", 102},          {"quantity", 3},
                                             {"time", "1700000000123"}, {"king_name", "king"}, {"queen_name", "queen"}};
    QTest::newRow("30 join failure") << 30 << ToBytes(JoinRoomFail(kRoom, kSelf, 4))
                                     << QVariantMap{{"vcbid", kRoom}, {"userid", kSelf}, {"code", 4}};
    QTest::newRow("31 forward") << 31 << ToBytes(ForwardMessage(kRoom, 101, 102, "thanks:/101"))
                                << QVariantMap{{"roomid", kRoom}, {"srcid", 101}, {"toid", 102}, {"text", "thanks:/101"}};
    QTest::newRow("32 server text") << 32 << ToBytes(SystemMessage("hello all"))
                                    << QVariantMap{{"message", "hello all"}};
    // The record says whose name changed; the new name itself is not in it.
    QTest::newRow("34 nickname") << 34 << ToBytes(Nickname(101, "renamed")) << QVariantMap{{"userid", 101}};
    // Bytes that are no UTF-8 pass through untouched.
    ChatLine raw;
    raw.content = "\xff\xfe";
    QVariantMap rawRecord{{"vcbid", 0},  {"srcid", 0},     {"toid", 0},        {"role", 0},
                          {"type", 0},   {"isprivate", 0}, {"textlen", 0},     {"src_nickname", ""},
                          {"to_nickname", ""}, {"banonymous", 0}, {"content", Bytes("\xff\xfe")}};
    QTest::newRow("9 raw bytes") << 9 << ToBytes(ChatMsg(raw)) << rawRecord;
}

void TestDispatch::decodesExactRecord()
{
    QFETCH(int, mainid);
    QFETCH(QByteArray, payload);
    QFETCH(QVariantMap, expected);
    // The link serial is known only once the connection exists, so it cannot stand in the data
    // table. The mask drops the top bit to keep it a non-negative int.
    if (mainid == 15) // a microphone message names the link it came on
        expected.insert("link", int(conn_->LinkSerial() & 0x7fffffff));
    LogCapture log;
    Feed(*conn_, mainid, FromBytes(payload));
    const auto posted = TakeAll();
    // Exactly one event is demanded, so a decoder that posts twice fails as well.
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].first, mainid);
    QString why;
    QVERIFY2(SameRecord(posted[0].second, expected, &why), qPrintable(why));
    QVERIFY(!log.Has("invalid payload"));
}

// Covers the largest size that is still too short. A row with a name expects the "invalid payload"
// line with the required size; a row without one expects the plain drop line.
void TestDispatch::shortPayload_data()
{
    QTest::addColumn<int>("mainid");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("name"); // empty: dropped with the plain drop line
    QTest::addColumn<int>("required");
    QTest::addColumn<QStringList>("extra");
    struct Row {
        int id, size;
        const char* name;
        int required;
    };
    // Each size is one byte below the required one, for example 11 of 12 for message 1. The
    // exception is message 9 with size 0, where Feed passes a null pointer.
    const Row rows[] = {
        {1, 11, "WorkHandler::OnResponse_Hello", 12},       {2, 39, "WorkHandler::OnResponse_ErrorInfo", 40},
        {6, 198, "WorkHandler::OnResponse_OneMemberInRoom", 199},
        {8, 13, "WorkHandler::OnResponse_KickoutUserRoom", 14}, {9, 1132, "WorkHandler::OnResponse_ChatMsg", 1133},
        {9, 0, "WorkHandler::OnResponse_ChatMsg", 1133},    {10, 1127, "WorkHandler::OnResponse_RoomNotify", 1128},
        {11, 1127, "WorkHandler::OnResponse_RoomSpeak", 1128}, {12, 161, "WorkHandler::OnResponse_TradeGift", 162},
        {13, 290, "WorkHandler::OnResponse_GiftLottery", 291}, {18, 13, "WorkHandler::OnResponse_UserExitRoom", 14},
        {19, 12, "WorkHandler::OnResponse_RequestLink", 13}, {20, 13, "WorkHandler::OnResponse_UserAgreeLink", 14},
        {21, 13, "WorkHandler::OnResponse_Version", 14},    {22, 47, "WorkHandler::OnResponse_SendRedPacket", 48},
        {23, 35, "WorkHandler::OnResponse_UpdateCoin", 36}, {26, 47, "WorkHandler::OnResponse_RobRedPacket", 48},
        {28, 45, "WorkHandler::OnResponse_ListRedPacket", 46}, {29, 83, "WorkHandler::OnResponse_UpdateSiege", 84},
        {30, 43, "WorkHandler::OnResponse_JoinRoomFail", 44}, {31, 75, "WorkHandler::OnResponse_ForwardMessage", 76},
        {32, 1027, "WorkHandler::OnResponse_SystemMessage", 1028},
        {37, 1096, "WorkHandler::OnResponse_CdnPublishAuth", 1097},
    };
    for (const Row& r : rows)
        QTest::addRow("%d of %d bytes", r.id, r.size) << r.id << r.size << r.name << r.required << QStringList();
    // Messages 3 and 4 demand an exact length: 198 and 200 bytes are both refused around 199, and
    // 436 and 438 around 437. A longer payload is thus no better than a short one here.
    QTest::newRow("3 of 198 bytes") << 3 << 198 << "" << 0 << QStringList();
    QTest::newRow("3 of 200 bytes") << 3 << 200 << "" << 0 << QStringList();
    QTest::newRow("4 of 436 bytes") << 4 << 436 << "" << 0 << QStringList();
    QTest::newRow("4 of 438 bytes") << 4 << 438 << "" << 0 << QStringList();
    QTest::newRow("7 of 2 bytes") << 7 << 2 << "" << 0 << QStringList();
    QTest::newRow("34 of 35 bytes") << 34 << 35 << "" << 0 << QStringList();
    // The extra lines are logged in addition to the refusal, so the total must be one more than
    // their number.
    QTest::newRow("15 of 11 bytes")
        << 15 << 11 << "WorkHandler::OnResponse_UserMicStatus" << 12
        << QStringList{"[VIDEO_TRACE] event=MIC_RESPONSE_RECEIVED roomid:77 mainid:15 clientfd:9 payload:11"};
    QTest::newRow("36 of 1419 bytes")
        << 36 << 1419 << "WorkHandler::OnResponse_ZegoToken" << 1420
        << QStringList{"[ZEGO_TOKEN] server token response arrived mainid:36 datalen:1419 expected:1420",
                       "[ZEGO_TOKEN] server token response invalid payload roomid:0 userid:0"};
    QTest::newRow("38 of 55 bytes") << 38 << 55 << "RightsList" << 56
                                    << QStringList{"[RightsList]  response arrived mainid:38 datalen:55"};
}

void TestDispatch::shortPayload()
{
    QFETCH(int, mainid);
    QFETCH(int, size);
    QFETCH(QString, name);
    QFETCH(int, required);
    QFETCH(QStringList, extra);
    // Taken beforehand because the store is shared and already holds members from earlier tests.
    const int members = TDataWork::GetInstance()->MemberCount();
    LogCapture log;
    // Filled with ones, not zeros: a decoder that read an id in spite of the length would get a
    // non-zero one and could show up in the member count.
    Feed(*conn_, mainid, Payload(size_t(size), 1));
    QCOMPARE(TakeAll().size(), 0);
    QCOMPARE(TDataWork::GetInstance()->MemberCount(), members);
    if (name.isEmpty()) {
        QVERIFY(!log.Has("invalid payload"));
        const std::string line = "dropped message mainid:" + std::to_string(mainid) + " datalen:" + std::to_string(size);
        QVERIFY2(log.Count(line) == 1, line.c_str());
        // The one drop line must be the whole output, so a second message about the same payload
        // fails the test.
        QCOMPARE(int(log.Lines().size()), 1);
        return;
    }
    const QString line =
        QString("%1 invalid payload mainid:%2 datalen:%3 required:%4").arg(name).arg(mainid).arg(size).arg(required);
    QCOMPARE(log.Count(line.toStdString()), 1);
    for (const QString& e : extra)
        QVERIFY2(log.Has(e.toStdString()), qPrintable(e));
    // Comparing the total catches any line that the row does not list.
    QCOMPARE(int(log.Lines().size()), 1 + extra.size());
}

void TestDispatch::ignoredIds()
{
    LogCapture log;
    const int members = TDataWork::GetInstance()->MemberCount();
    const std::vector<int> ids = {0, 5, 14, 17, 24, 25, 33, 35, 39, 200, 255};
    // Each id gets a valid user record, so the id alone is the reason for the drop and a decoder
    // wrongly attached to it could store a member.
    for (int id : ids)
        Feed(*conn_, id, UserRecord(User(900 + id)));
    QCOMPARE(TakeAll().size(), 0);
    QCOMPARE(TDataWork::GetInstance()->MemberCount(), members);
    // Each dropped message says so once, with its id and size.
    QCOMPARE(int(log.Lines().size()), int(ids.size()));
    for (int id : ids) {
        // The size is that of the full user record, since that is what was sent under each id.
        const std::string line = "dropped message mainid:" + std::to_string(id) + " datalen:"
            + std::to_string(kWireUserRecordSize);
        QVERIFY2(log.Count(line) == 1, line.c_str());
    }
}

void TestDispatch::floodOfDroppedMessagesIsRateLimited()
{
    LogCapture log;
    // 5000 drops of one id and one of another give 5001 messages in a burst.
    for (int i = 0; i < 5000; ++i)
        Feed(*conn_, 200, Payload(8, 0));
    Feed(*conn_, 3, Payload(10, 0)); // exact length missed
    const int lines = log.Count("dropped message mainid:");
    QVERIFY(lines >= 1);
    // Both ids are counted together. If each had its own allowance, the drop of message 3 would
    // add a line on top of a full burst and break this limit.
    QVERIFY2(lines <= DropLog::kBurst, std::to_string(lines).c_str());
    QCOMPARE(TakeAll().size(), 0);
}

// Compares the count a member list claims with the users it really holds; "logged" tells whether
// the drop line must appear.
void TestDispatch::lyingMemberListIsLogged_data()
{
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("sent");
    QTest::addColumn<bool>("logged");
    QTest::newRow("as listed") << 2 << 2 << false;
    QTest::newRow("lists more than it holds") << 100 << 1 << true;
    QTest::newRow("negative count") << 200 << 1 << true; // -56 as a signed byte
}

void TestDispatch::lyingMemberListIsLogged()
{
    QFETCH(int, listed);
    QFETCH(int, sent);
    QFETCH(bool, logged);
    std::vector<WireUser> users;
    for (int i = 0; i < sent; ++i)
        users.push_back(User(9100 + i));
    // The last argument sets the claimed count independently of the users written, for example 100
    // with a single user behind it.
    const Payload p = MemberList(1, 0, users, listed);
    LogCapture log;
    Feed(*conn_, 7, p);
    // Checked in both directions: a list that keeps its promise must not be logged as dropped.
    QCOMPARE(log.Has("dropped message mainid:7 datalen:" + std::to_string(p.size())), logged);
}

void TestDispatch::loginReplyWritesCurrentUser()
{
    TDataWork* dfg = TDataWork::GetInstance();
    WireUser u = User(kSelf);
    // A negative balance and an empty header replace the helper's values, to see what the store
    // makes of them.
    u.nb = "-12";
    u.header = "";
    Feed(*conn_, 3, UserRecord(u));
    const tagMemberInfo self = dfg->GetSelf();
    QCOMPARE(self.userid, kSelf);
    QCOMPARE(self.alias, std::string("4321")); // empty alias: the decimal user id
    QCOMPARE(self.nk, int64_t(1000));
    QCOMPARE(self.nb, int64_t(0)); // below zero is no balance
    // The message carries 2 from User, but 11 is what the store must hold, so a plain copy of the
    // wire value fails here.
    QCOMPARE(self.admin, 11);
    QCOMPARE(self.mic, 4);
    QCOMPARE(self.uuid, std::string("uuid-4321"));
    QCOMPARE(conn_->UserId(), kSelf);
    tagMemberInfo stored;
    // The login must reach the member table too, not just the record of the current user.
    QVERIFY(dfg->GetMemberInfoById(kSelf, stored));
    QCOMPARE(stored.nickname, std::string("Nick4321"));
    const auto posted = TakeAll();
    QCOMPARE(posted.size(), 1);
    // The filled-in alias belongs to the store; the posted record keeps the empty one from the
    // message.
    QCOMPARE(posted[0].second.GetString("alias"), std::string());
}

void TestDispatch::versionMismatchBlocksLogin()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const std::string builtIn = GetConfig("version").toStdString();
    // The configured version itself: nothing to report, so no event is posted.
    Feed(*conn_, 21, Version(builtIn, "http://127.0.0.1/u"));
    QCOMPARE(TakeAll().size(), 0);
    // 14 bytes are enough: the version is read as far as the payload reaches.
    Feed(*conn_, 21, Resized(Version(builtIn + std::string(14, 'v'), "http://x"), 14));
    auto posted = TakeAll();
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].second.GetString("version").size(), size_t(14));
    QCOMPARE(posted[0].second.GetString("loadurl"), std::string());

    const tagMemberInfo before = dfg->GetSelf();
    WireUser u = User(kSelf + 1);
    // A complete login record that would normally be accepted. After the mismatch above it must
    // post nothing and leave the current user as it was, not switch to 4322.
    Feed(*conn_, 3, UserRecord(u));
    QCOMPARE(TakeAll().size(), 0);
    QCOMPARE(dfg->GetSelf().userid, before.userid);
}

void TestDispatch::roomListKeepsWholeRecords()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // A count byte of 0x80 is -128 when signed, so not even the one whole record behind it may be
    // stored.
    Feed(*conn_, 27, RoomList({{501, 2211, "one", "127.0.0.1"}}, 0x80));
    // GetRoomInfo uses roomid as the key and fills in the rest of the same object, so the id is
    // set before each lookup.
    RoomInfo room;
    room.roomid = 501;
    QVERIFY(!dfg->GetRoomInfo(room));
    // count 5, two whole records and a partial third
    auto list = RoomList({{501, 2211, "one", "127.0.0.1"}, {502, 2212, std::string(32, 'n'), "127.0.0.2"},
                          {503, 2213, "three", "127.0.0.3"}},
                         5);
    // 3 bytes of header, two records of 60 and 59 bytes of the third make 182, one byte short of
    // completing room 503.
    Feed(*conn_, 27, Resized(list, 3 + 60 * 2 + 59));
    QVERIFY(dfg->GetRoomInfo(room));
    QCOMPARE(room.port, 2211);
    RoomInfo second;
    second.roomid = 502;
    QVERIFY(dfg->GetRoomInfo(second));
    QCOMPARE(second.name, std::string(32, 'n'));
    QCOMPARE(second.address, std::string("127.0.0.2"));
    RoomInfo third;
    third.roomid = 503;
    QVERIFY(!dfg->GetRoomInfo(third));
    // Listed again: the record is replaced whole, greeting and notice with it.
    QVERIFY(dfg->SetRoomTexts(501, "hi", "note"));
    // Room 501 returns with another port and room 502 is missing from the list.
    Feed(*conn_, 27, RoomList({{501, 2300, "one", "127.0.0.1"}}));
    QVERIFY(dfg->GetRoomInfo(room));
    QCOMPARE(room.port, 2300);
    QVERIFY(room.greetings.empty() && room.notice.empty());
    QVERIFY(dfg->GetRoomInfo(second)); // not listed any more, still there
    QCOMPARE(TakeAll().size(), 0);
}

void TestDispatch::serverSettingsKeepFirstValue()
{
    TDataWork* dfg = TDataWork::GetInstance();
    auto p = ServerConfig({{"tst.key", "first"}, {"tst.key", "second"}, {"tst.partial", "x"}});
    // Records are 192 bytes, so 2 * 192 + 100 = 484 bytes hold both "tst.key" entries and only
    // part of "tst.partial".
    Feed(*conn_, 16, Resized(p, 192 * 2 + 100));
    // AddServerSetting serves as the probe: false means that the key was there already, true that
    // it was new. The keys appear in no other test here, because settings stay in the shared
    // store.
    QVERIFY(!dfg->AddServerSetting("tst.key", "other"));  // stored by the message
    QVERIFY(dfg->AddServerSetting("tst.partial", "y")); // the partial record was not
    QCOMPARE(TakeAll().size(), 0);
}

// Each balance is judged by itself: a bad value keeps the stored one while the other is still
// updated.
void TestDispatch::coinUpdate_data()
{
    QTest::addColumn<QString>("nk");
    QTest::addColumn<QString>("nb");
    QTest::addColumn<qlonglong>("shownNk");
    QTest::addColumn<qlonglong>("shownNb");
    QTest::addColumn<bool>("logged");
    // The member holds 5 and 6 before each row.
    QTest::newRow("numbers") << "25" << " 40" << 25LL << 40LL << false;
    // "abc" leaves nk at 5, and the valid "41" still replaces the 6.
    QTest::newRow("no number keeps the stored balance") << "abc" << "41" << 5LL << 41LL << true;
    // The leading space is no obstacle, as " 40" in the first row shows; this value is refused for
    // being below zero.
    QTest::newRow("below zero keeps the stored balance") << " -25" << "40" << 5LL << 40LL << true;
    // Beyond the range of a double, which ends near 1.8e308, so this must not slip through as
    // infinity or a wrapped number.
    QTest::newRow("-1e309") << "9" << "-1e309" << 9LL << 6LL << true;
}

void TestDispatch::coinUpdate()
{
    QFETCH(QString, nk);
    QFETCH(QString, nb);
    QFETCH(qlonglong, shownNk);
    QFETCH(qlonglong, shownNb);
    QFETCH(bool, logged);
    TDataWork* dfg = TDataWork::GetInstance();
    // Puts the member back to 5 and 6 whatever the previous row left, and does so before the
    // capture starts so that its output is not counted.
    Feed(*conn_, 23, UpdateCoin(7001, "5", "6"));
    LogCapture log;
    Feed(*conn_, 23, UpdateCoin(7001, nk.toStdString(), nb.toStdString()));
    tagMemberInfo m;
    QVERIFY(dfg->GetMemberInfoById(7001, m));
    QCOMPARE(m.userid, 7001);
    QCOMPARE(m.nk, int64_t(shownNk));
    QCOMPARE(m.nb, int64_t(shownNb));
    QCOMPARE(log.Has("coin update userid:7001"), logged);
    const auto posted = TakeAll();
    // One event for each of the two messages: a refused number does not hold back the signal.
    QCOMPARE(posted.size(), 2);
    QVERIFY(posted[1].second.ints.empty() && posted[1].second.strings.empty());
}

// Values on both sides of the limits. A payload is built when its row is added, so changing gift
// or lot afterwards does not touch earlier rows.
void TestDispatch::absurdNumbersRefused_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("posted");
    Gift gift;
    gift.giftid = 12;
    // 2147483647 is the largest count that fits an int and must still be accepted.
    gift.count = 0x7FFFFFFF;
    QTest::newRow("gift count at an int's top") << 12 << ToBytes(TradeGift(gift)) << true;
    // As a signed int this would be -1, which is no count.
    gift.count = 0xFFFFFFFF;
    QTest::newRow("gift count 0xFFFFFFFF") << 12 << ToBytes(TradeGift(gift)) << false;
    Lottery lot;
    lot.count = 1;
    lot.multiple = "500";
    lot.total = "1000";
    QTest::newRow("lottery") << 13 << ToBytes(GiftLottery(lot)) << true;
    lot.total = "-1";
    QTest::newRow("lottery winnings -1") << 13 << ToBytes(GiftLottery(lot)) << false;
    // Set back to a valid total, so that each of the following rows has a single bad value and
    // fails for that reason alone.
    lot.total = "1000";
    lot.multiple = "-3";
    QTest::newRow("lottery multiple -3") << 13 << ToBytes(GiftLottery(lot)) << false;
    // Far above 2147483647, so the text must be refused and not cut down to whatever fits.
    lot.multiple = "99999999999";
    QTest::newRow("lottery multiple past an int") << 13 << ToBytes(GiftLottery(lot)) << false;
    lot.multiple = "2";
    // 2147483648, the first value past an int.
    lot.count = 0x80000000u;
    QTest::newRow("lottery count past an int") << 13 << ToBytes(GiftLottery(lot)) << false;
    QTest::newRow("grab") << 26 << ToBytes(RobRedPacket(kRoom, 101, 30, 9001, "g")) << true;
    QTest::newRow("grab of 0xFFFFFFFF") << 26 << ToBytes(RobRedPacket(kRoom, 101, 0xFFFFFFFFu, 9001, "g")) << false;
    QTest::newRow("grabbers") << 28 << ToBytes(ListRedPacket(kSelf, 5, 2, 9001, "me", {{kRoom, 101, 10, "a"}}))
                              << true;
    // The header is the same as in the valid row; one bad amount in the list refuses the whole
    // message.
    QTest::newRow("grabber of 0xFFFFFFFF")
        << 28 << ToBytes(ListRedPacket(kSelf, 5, 2, 9001, "me", {{kRoom, 101, 0xFFFFFFFFu, "a"}})) << false;
}

void TestDispatch::absurdNumbersRefused()
{
    QFETCH(int, id);
    QFETCH(QByteArray, payload);
    QFETCH(bool, posted);
    LogCapture log;
    Feed(*conn_, id, Payload(payload.begin(), payload.end()));
    QCOMPARE(TakeAll().size(), posted ? 1 : 0);
    const std::string line = "dropped message mainid:" + std::to_string(id) + " datalen:" + std::to_string(payload.size());
    // Event and drop line exclude each other: a message is either posted or logged as dropped.
    QCOMPARE(log.Has(line), !posted);
}

void TestDispatch::micStateCreatesMember()
{
    TDataWork* dfg = TDataWork::GetInstance();
    LogCapture log;
    // User 7002 occurs in no other test, so finding the member afterwards shows that the message
    // created it.
    Feed(*conn_, 15, MicStatus(7002, 7002, 12, 1));
    tagMemberInfo m;
    QVERIFY(dfg->GetMemberInfoById(7002, m));
    QCOMPARE(m.userid, 7002);
    QCOMPARE(m.mic, 12);
    // The payload has no room in it; the 77 in the trace comes from the connection.
    QVERIFY(log.Has("[VIDEO_TRACE] event=MIC_RESPONSE_PARSED roomid:77 userid:7002 action:1 micindex:12"));
}

void TestDispatch::grabberListUpdatesMember()
{
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo known(7003);
    known.nickname = "old";
    // Stored first, because this message changes members that are already known but adds none.
    dfg->UpdateMember(known);
    Feed(*conn_, 28, ListRedPacket(7003, 4, 7, 9002, "new name", {}));
    tagMemberInfo m;
    QVERIFY(dfg->GetMemberInfoById(7003, m));
    QCOMPARE(m.role, 4);
    QCOMPARE(m.level, 7);
    QCOMPARE(m.nickname, std::string("new name"));
    const int members = dfg->MemberCount();
    // User 7999 is unknown, so the count must not move.
    Feed(*conn_, 28, ListRedPacket(7999, 4, 7, 9002, "stranger", {}));
    QCOMPARE(dfg->MemberCount(), members);
    // Both messages post their event, also the one whose user is not in the store.
    QCOMPARE(TakeAll().size(), 2);
}

void TestDispatch::publishAuthStoredWhole()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const std::string secret = "cdn-secret-value";
    LogCapture log;
    // Stretched to 1200 bytes, more than the 1097 required, to check that the surplus is ignored.
    Feed(*conn_, 37, Resized(CdnAuth(kRoom, kSelf, 2, secret, "1700000000"), 1200));
    CdnPublishAuth auth = dfg->GetCdnPublishAuth();
    QCOMPARE(auth.roomid(), uint32_t(kRoom));
    QCOMPARE(auth.userid(), uint32_t(kSelf));
    QCOMPARE(auth.micindex(), 2);
    QCOMPARE(auth.hwSecret(), secret);
    QCOMPARE(auth.hwTime(), std::string("1700000000"));
    // Sends empty texts on purpose: a merge that skipped empty fields would leave the earlier
    // secret in place.
    Feed(*conn_, 37, CdnAuth(1, 2, 3, "", ""));
    auth = dfg->GetCdnPublishAuth();
    QCOMPARE(auth.roomid(), 1u);
    QCOMPARE(auth.hwSecret(), std::string()); // replaced whole
    // The capture was started before the first message, so these are the lines logged while both
    // were handled.
    for (const std::string& line : log.Lines())
        QVERIFY(line.find(secret) == std::string::npos);
    // Each is announced to the room by its ids; the secret stays in the store.
    const QList<QPair<int, MsgData>> events = TakeAll();
    QCOMPARE(events.size(), 2);
    // Room, user and microphone index of the two messages in the order they were sent.
    const int expected[2][3] = {{kRoom, kSelf, 2}, {1, 2, 3}};
    for (int i = 0; i < 2; ++i) {
        const MsgData& record = events.at(i).second;
        QCOMPARE(events.at(i).first, 37);
        QCOMPARE(record.GetInt("roomid"), expected[i][0]);
        QCOMPARE(record.GetInt("userid"), expected[i][1]);
        QCOMPARE(record.GetInt("index"), expected[i][2]);
        // Guards against a later field that would carry the secret or the time along in the event.
        QVERIFY(record.strings.empty() && record.list.empty());
    }
}

// Runs the tests under a QCoreApplication, which is enough to deliver posted events without a
// display. The moc output is included below because the Q_OBJECT class is declared in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
