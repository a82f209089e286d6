// Every request type's payload, byte for byte, as the test chat server
// receives it. The expected bytes are written here from the payload tables
// with the server's own little-endian writer, not with the client's encoder.

#include "connection/workhandler.h"
#include "core/helpers.h"
#include "core/tdatawork.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <memory>

// Sends requests through a real WorkHandler to a TestChatServer on the loopback address and
// compares the frames that arrive with bytes built by LeWriter. payloads_data fills a table, and
// payloads opens a fresh server and connection for each row, drops the connection's own hello,
// then queues the request with a marker keep-alive behind it. The marker lets a row that must send
// nothing finish without waiting for a timeout. The exit request closes the connection, so it has
// its own test with no marker. MsgData is declared to Qt's metatype system because a table column
// and QFETCH carry it.
Q_DECLARE_METATYPE(MsgData)

using testchat::LeWriter;

namespace {

// No row uses this room, so a frame that carries it can only be the marker. It survives the
// unsigned read in payloads: 4294543054 cast back to int is -424242.
constexpr int kMarkerRoom = -424242;

// Sets only the keys named, so a key left out reaches the handler as missing; many rows rely on
// that coming out as 0 or an empty text. Texts are std::string, not char pointers, so one with a
// zero byte inside keeps its full length.
MsgData Record(std::initializer_list<std::pair<const char*, int>> ints,
               std::initializer_list<std::pair<const char*, std::string>> texts = {})
{
    MsgData m;
    for (const auto& i : ints)
        m.SetInt(i.first, i.second);
    for (const auto& t : texts)
        m.SetString(t.first, t.second);
    return m;
}

// The size is passed along because payloads are full of zero bytes; built from the pointer alone,
// the array would end at the first one. The bytes are copied, so the writer may be a temporary.
QByteArray Bytes(const LeWriter& w)
{
    return QByteArray(w.Bytes().data(), int(w.Size()));
}

// The third word of the hello. The product wraps modulo 2^32, which unsigned arithmetic permits:
// user 1 gives 0x9E3779B1 ^ 0x0575A5A5 = 0x9B42DC14. A negative id must be cast first, so -7
// enters as 4294967289.
uint32_t CheckWord(uint32_t userid)
{
    return (userid * 2654435761u) ^ 0x0575A5A5u;
}

// A 64-byte-wide field: the hardware and local address texts of the login.
LeWriter& AddressFields(LeWriter& w)
{
    // Two fields of 20 bytes, 40 in all, that end both login layouts. Cutting the hardware address
    // to 19 bytes leaves the twentieth for the closing zero.
    return w.Field(GetMacAddress().substr(0, 19), 20).Field("127.0.0.1", 20);
}

std::string Repeat(char c, int n)
{
    return std::string(size_t(n), c);
}

// Kept as separate strings and joined with +, because a hex escape takes in every hex digit after
// it: "\xA9bbb" in one literal would not be é followed by three b's.
const std::string kE = "\xC3\xA9";       // é, 2 bytes
const std::string kZhong = "\xE4\xB8\xAD"; // 中, 3 bytes

} // namespace

class TestWorkHandlerRequests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void payloads_data();
    void payloads();
    void exitRequestPayload();
};

void TestWorkHandlerRequests::initTestCase()
{
    // Held in the TDataWork singleton, so it stays in force for every row and for the exit test.
    TDataWork::GetInstance()->SetSelf(tagMemberInfo(5));
}

void TestWorkHandlerRequests::payloads_data()
{
    // The << order in row and none must follow these columns, and payloads fetches them by the
    // same names and types.
    QTest::addColumn<int>("type");
    QTest::addColumn<MsgData>("record");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<int>("msgid");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QByteArray>("payload");

    // Turns the writer into bytes at once, so a row can pass a temporary LeWriter chain.
    auto row = [](const char* name, int type, MsgData record, int msgid, int flag, const LeWriter& w) {
        QTest::newRow(name) << type << record << true << msgid << flag << Bytes(w);
    };
    // The zeros and the empty array only fill the columns; payloads returns before it looks at
    // them when sends is false.
    auto none = [](const char* name, int type, MsgData record) {
        QTest::newRow(name) << type << record << false << 0 << 0 << QByteArray();
    };

    row("hello", 1, Record({ { "userid", 4321 }, { "roomid", 77 } }), 1, 0,
        LeWriter().I32(4321).I32(77).U32(CheckWord(4321)));
    // The missing roomid is written as 0, and the check word is taken from the unsigned form of
    // -7.
    row("hello negative user", 1, Record({ { "userid", -7 } }), 1, 0,
        LeWriter().I32(-7).I32(0).U32(CheckWord(uint32_t(-7))));

    {
        LeWriter w;
        // 114 bytes with the addresses: user id, a zero word, two bytes of 1, the 64-byte
        // password, then 40. The alias in the record does not appear in this layout.
        w.I32(10086).I32(0).U8(1).U8(1).Field("secret", 64);
        row("login kind 0", 3, Record({ { "itype", 0 }, { "userid", 10086 } }, { { "alias", "10086" }, { "pwd", "secret" } }),
            3, 0, AddressFields(w));
    }
    {
        // 63 bytes, cut inside the é: the server compares the password's bytes.
        const std::string pwd = Repeat('a', 62) + kE + "bbb";
        LeWriter w;
        // Bytes 0 to 61 are 'a', byte 62 is 0xC3, the first half of é, and byte 63 stays zero.
        // Dropping the half character would change the password the server compares.
        w.I32(1).I32(0).U8(1).U8(1).Field(pwd.substr(0, 63), 64);
        row("login password cut by bytes", 3, Record({ { "itype", 0 }, { "userid", 1 } }, { { "pwd", pwd } }), 3, 0,
            AddressFields(w));
    }
    {
        const std::string alias = Repeat('x', 14) + kE + "yyyy"; // 15 bytes would split é
        LeWriter w;
        // Kind 1 carries no user id: two zero bytes, a 1, a 16-byte alias and the password, 123
        // bytes with the addresses. The frame's flag is 1 here and 0 for kind 0. The alias, unlike
        // the password, is cut back to a whole character, so 14 bytes remain.
        w.Zeros(2).U8(1).Field(Repeat('x', 14), 16).Field("pw", 64);
        row("login kind 1 alias cut at a character", 3, Record({ { "itype", 1 } }, { { "alias", alias }, { "pwd", "pw" } }),
            3, 1, AddressFields(w));
    }
    {
        LeWriter w;
        // With one-byte characters the alias uses all 15 bytes that fit before the zero. The
        // missing password becomes 64 zero bytes.
        w.Zeros(2).U8(1).Field(Repeat('n', 15), 16).Field("", 64);
        row("login kind 1 twenty characters", 3, Record({ { "itype", 1 } }, { { "alias", Repeat('n', 20) } }), 3, 1,
            AddressFields(w));
    }
    none("login kind 2", 3, Record({ { "itype", 2 }, { "userid", 9 } }, { { "pwd", "x" } }));

    // The 168 zeros are two empty 64-byte password fields and 40 more bytes.
    row("join without password", 4, Record({ { "userid", 5 }, { "roomid", 77 } }), 4, 0,
        LeWriter().I32(5).I32(77).Zeros(168));
    {
        const std::string pwd = Repeat('p', 60) + kZhong + "qqqqqqq"; // 70 bytes
        // 60 + 3 + 1 bytes: the cut falls after the first q, so no character is split. This
        // password may fill its field with no closing zero, hence Raw instead of Field, and the
        // same 64 bytes go out twice.
        const std::string first64 = pwd.substr(0, 64);
        row("join with 70-byte password", 4, Record({ { "userid", 5 }, { "roomid", 77 } }, { { "pwd", pwd } }), 4, 0,
            LeWriter().I32(5).I32(77).Raw(first64).Raw(first64).Zeros(40));
    }
    // The explicit length 5 puts "cd" behind the zero in the record; a plain literal would already
    // end at "ab" and the row would prove nothing.
    row("join password up to its zero", 4,
        Record({ { "userid", 5 }, { "roomid", 77 } }, { { "pwd", std::string("ab\0cd", 5) } }), 4, 0,
        LeWriter().I32(5).I32(77).Field("ab", 64).Field("ab", 64).Zeros(40));

    row("kick", 8, Record({ { "roomid", 77 }, { "srcid", 5 }, { "toid", 6 } }), 8, 0,
        LeWriter().I32(77).I32(5).I32(6).U16(5));

    // The length word counts bytes: "hi " is 3 and é is 2, so 5. The anonymous value 2 is reduced
    // to 1.
    row("chat", 9,
        Record({ { "roomid", 77 }, { "srcid", 5 }, { "toid", 6 }, { "itype", 3 }, { "bPrivate", 1 }, { "banonymous", 2 } },
               { { "text", "hi " + kE } }),
        9, 0, LeWriter().I32(77).I32(5).I32(6).I32(3).I32(5).U16(1).U16(1).Field("hi " + kE, 1024));
    // Only bPrivate 1 counts as private; 2 is not reduced to 1 as banonymous is, but gives 0.
    row("chat private 2 is public", 9, Record({ { "bPrivate", 2 } }, { { "text", "x" } }), 9, 0,
        LeWriter().Zeros(16).I32(1).U16(0).U16(0).Field("x", 1024));
    // 1048 = five 32-bit words, two 16-bit flags and the 1024-byte text.
    row("chat empty record", 9, MsgData(), 9, 0, LeWriter().Zeros(1048));
    {
        const std::string text = Repeat('a', 1022) + kZhong + "tail"; // 1023 bytes would split 中
        // The length word must tell the size after the cut, 1022, not that of the record's 1029
        // bytes. The four zeros are the two flags.
        row("chat text cut at a character", 9, Record({}, { { "text", text } }), 9, 0,
            LeWriter().Zeros(16).I32(1022).Zeros(4).Field(Repeat('a', 1022), 1024));
        // The longest text that goes out whole, as one byte of the field is kept for the zero.
        row("chat text of 1023 bytes", 9, Record({}, { { "text", Repeat('b', 1023) } }), 9, 0,
            LeWriter().Zeros(16).I32(1023).Zeros(4).Field(Repeat('b', 1023), 1024));
    }

    // The length is 16 bits wide here, 6 for "notice", and banonymous 7 is reduced to 1 as in
    // chat.
    row("room notice", 10, Record({ { "roomid", 77 }, { "userid", 5 }, { "banonymous", 7 } }, { { "text", "notice" } }),
        10, 0, LeWriter().I32(77).I32(5).U16(6).U16(1).Field("notice", 1024));
    row("speaker message", 11, Record({ { "roomid", 77 }, { "userid", 5 } }, { { "text", Repeat('s', 1500) } }), 11, 0,
        LeWriter().I32(77).I32(5).U16(1023).U16(0).Field(Repeat('s', 1023), 1024));

    // The gift does not reduce banonymous to 0 or 1: the 2 goes out as it is.
    row("gift anonymous byte kept", 12,
        Record({ { "roomid", 77 }, { "srcid", 5 }, { "toid", 6 }, { "giftid", 1001 }, { "count", 99 }, { "banonymous", 2 } }),
        12, 0, LeWriter().I32(77).I32(5).I32(6).I32(1001).I32(99).U8(2));
    // 258 is 0x102, so its low byte 2 is sent.
    row("gift anonymous low byte", 12, Record({ { "banonymous", 258 } }), 12, 0, LeWriter().Zeros(20).U8(2));

    // The mic rows share one layout: three 32-bit words, a 16-bit index and a 16-bit kind. Index
    // -1 is written as 0 with kind 1, which tells it from a real index 0 with kind 0. A runid of 0
    // puts 5 in the third word, where the next row's runid 9 is sent as given.
    row("mic down, runid 0", 14, Record({ { "roomid", 77 }, { "userid", 5 }, { "index", -1 } }), 14, 0,
        LeWriter().I32(77).I32(5).I32(5).U16(0).U16(1));
    row("mic down by operator", 14, Record({ { "roomid", 77 }, { "userid", 5 }, { "runid", 9 }, { "index", -1 } }), 14,
        0, LeWriter().I32(77).I32(5).I32(9).U16(0).U16(1));
    row("mic index 0", 14, Record({ { "roomid", 77 }, { "userid", 5 }, { "runid", 9 } }), 14, 0,
        LeWriter().I32(77).I32(5).I32(9).U16(0).U16(0));
    // For index 11 the third word is 5 although the record holds runid 9, unlike the rows for -1
    // and 0.
    row("mic private", 14, Record({ { "roomid", 77 }, { "userid", 5 }, { "runid", 9 }, { "index", 11 } }), 14, 0,
        LeWriter().I32(77).I32(5).I32(5).U16(11).U16(2));
    row("mic secret", 14, Record({ { "roomid", 77 }, { "userid", 5 }, { "index", 12 } }), 14, 0,
        LeWriter().I32(77).I32(5).I32(5).U16(12).U16(3));
    // Of the indexes tried here, -1, 0, 11 and 12 send a frame; 5, between accepted values, and
    // 13, just past them, send none.
    none("mic index 5", 14, Record({ { "roomid", 77 }, { "userid", 5 }, { "index", 5 } }));
    none("mic index 13", 14, Record({ { "index", 13 } }));

    row("keep-alive", 17, Record({ { "roomid", 77 }, { "userid", 5 } }), 17, 0, LeWriter().I32(77).I32(5));
    // 257 is 0x101, so the one-byte index becomes 1. The answer below cuts its type from 0x1FF to
    // 0xFF likewise.
    row("video-link request", 19, Record({ { "roomid", 77 }, { "srcid", 5 }, { "toid", 6 }, { "index", 257 } }), 19, 0,
        LeWriter().I32(77).I32(5).I32(6).U8(1));
    row("video-link answer", 20,
        Record({ { "roomid", 77 }, { "srcid", 5 }, { "toid", 6 }, { "index", 4 }, { "type", 0x1FF } }), 20, 0,
        LeWriter().I32(77).I32(5).I32(6).U8(4).U8(0xFF));
    // The quantity goes before the total, and isall 3 is reduced to 1.
    row("send red packet", 22,
        Record({ { "roomid", 77 }, { "userid", 5 }, { "total", 5000 }, { "quantity", 10 }, { "isall", 3 } }), 22, 0,
        LeWriter().I32(77).I32(5).U16(1).I32(10).I32(5000));
    row("grab red packet", 26, Record({ { "roomid", 77 }, { "userid", 5 }, { "token", -2 } }), 26, 0,
        LeWriter().I32(77).I32(5).I32(-2));
    // 62 + 2 bytes would fill all 64 and leave no room for the zero, so é is dropped whole.
    row("forward message", 31,
        Record({ { "roomid", 77 }, { "srcid", 5 }, { "toid", 6 } }, { { "text", Repeat('f', 62) + kE } }), 31, 0,
        LeWriter().I32(77).I32(5).I32(6).Field(Repeat('f', 62), 64));

    {
        MsgData gift = Record({ { "roomid", 77 }, { "userid", 5 }, { "giftid", 3 }, { "quantity", 2 }, { "banonymous", 2 } });
        // Entries are read as leading numbers: "x" gives 0 and keeps its place, " 42abc" gives 42.
        // The count byte is 4, and the ids use 16 of the 1024 bytes.
        gift.list = { "101", "102", "x", " 42abc" };
        row("group gift", 33, gift, 33, 0,
            LeWriter().I32(77).I32(5).I32(3).I32(2).U8(2).U8(4).I32(101).I32(102).I32(0).I32(42).Zeros(1024 - 16));
    }
    {
        MsgData gift = Record({ { "roomid", 77 } });
        LeWriter w;
        // The 12 zeros are the three words missing from the record, followed by a zero anonymous
        // byte and the count after the cut.
        w.I32(77).Zeros(12).U8(0).U8(201);
        for (int i = 0; i < 205; ++i)
            gift.list.push_back(std::to_string(1000 + i));
        // The ids 1000 to 1200 are kept and the last four dropped. 201 ids take 804 bytes, so 220
        // zeros follow.
        for (int i = 0; i < 201; ++i)
            w.I32(1000 + i);
        w.Zeros(1024 - 201 * 4);
        row("group gift cut to 201", 33, gift, 33, 0, w);
    }

    row("nickname 40 bytes", 34, Record({ { "userid", 5 } }, { { "nickname", Repeat('k', 40) } }), 34, 0,
        LeWriter().I32(5).Field(Repeat('k', 31), 32));
    // 29 + 3 = 32 bytes, one more than the 31 that fit before the zero, so the whole character
    // goes.
    row("nickname cut at a character", 34, Record({ { "userid", 5 } }, { { "nickname", Repeat('k', 29) + kZhong } }), 34,
        0, LeWriter().I32(5).Field(Repeat('k', 29), 32));
    // The user id comes before the room, the reverse of the keep-alive.
    row("media token", 36, Record({ { "roomid", 77 }, { "userid", 5 } }), 36, 0, LeWriter().I32(5).I32(77));
    none("unknown type", 99, Record({ { "roomid", 77 } }));
}

void TestWorkHandlerRequests::payloads()
{
    QFETCH(int, type);
    QFETCH(MsgData, record);
    QFETCH(bool, sends);
    QFETCH(int, msgid);
    QFETCH(int, flag);
    QFETCH(QByteArray, payload);

    // Declared before the connection, so the connection is destroyed first, also when a failed
    // check returns early.
    testchat::TestChatServer server;
    QVERIFY(server.Start());
    WorkHandler conn(nullptr, 1);
    conn.Start("127.0.0.1", server.Port(), 77);
    QVERIFY(server.WaitForFrames(1, 5000)); // the connection's own hello
    // Clearing before the hello had arrived would let it be counted as the request's frame. The
    // hello rows too must see only the one they queue.
    server.ClearFrames();

    conn.AddRequest(type, record);
    // A keep-alive behind it marks the end of what the request sent.
    conn.AddRequest(17, Record({ { "roomid", kMarkerRoom } }));
    QVERIFY(server.WaitForFrames(sends ? 2 : 1, 5000));
    const auto frames = server.Frames();
    QCOMPARE(int(frames.size()), sends ? 2 : 1);
    // With sends false, one frame that is the marker proves the request sent nothing: a stray
    // frame would have come first and failed this check or the count.
    QCOMPARE(int(testchat::LeU32(frames.back().payload, 0)), kMarkerRoom);
    if (!sends)
        return;
    const testchat::Frame& f = frames[0];
    QCOMPARE(f.msgid, msgid);
    QCOMPARE(f.flag, flag);
    const QByteArray got(f.payload.data(), int(f.payload.size()));
    if (got != payload) {
        int at = 0;
        // Stops at the first difference, or at the shorter length when one array begins with the
        // other. The message shows 16 bytes from four before that point: for byte 10, bytes 6 to
        // 21.
        while (at < got.size() && at < payload.size() && got[at] == payload[at])
            ++at;
        QFAIL(qPrintable(QString("payload differs at byte %1 (got %2 bytes, expected %3)\n got: %4\n exp: %5")
                             .arg(at)
                             .arg(got.size())
                             .arg(payload.size())
                             .arg(QString(got.mid(qMax(0, at - 4), 16).toHex(' ')))
                             .arg(QString(payload.mid(qMax(0, at - 4), 16).toHex(' ')))));
    }
}

void TestWorkHandlerRequests::exitRequestPayload()
{
    testchat::TestChatServer server;
    QVERIFY(server.Start());
    WorkHandler conn(nullptr, 1);
    conn.Start("127.0.0.1", server.Port(), 77);
    QVERIFY(server.WaitForFrames(1, 5000));
    server.ClearFrames();
    conn.AddRequest(18, Record({ { "roomid", 77 }, { "userid", 5 } }));
    QVERIFY(server.WaitForFrames(1, 5000));
    const auto f = server.Frames()[0];
    QCOMPARE(f.msgid, 18);
    // 14 bytes from a record of only two values: the user id's 5 appears twice and a 16-bit zero
    // ends the payload.
    QCOMPARE(QByteArray(f.payload.data(), int(f.payload.size())), Bytes(LeWriter().I32(77).I32(5).I32(5).U16(0)));
    // The connection closes some time after the frame arrives, so the count is polled rather than
    // read once.
    QTRY_COMPARE(server.OpenCount(), 0);
}

QTEST_GUILESS_MAIN(TestWorkHandlerRequests)
#include "tst_workhandler_requests.moc"
