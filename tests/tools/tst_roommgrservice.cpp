// Room management on the web side of the local platform server: only the
// room's owner changes a room, what is saved shows in the room's detail, the
// hall's list, the room batch and the chat side's levels, uploads are checked,
// a test can refuse the next call, and the journal holds no secret.

#include "core/httpclient.h"
#include "tools/platformserver/platformserver.h"
#include "tools/platformtestutil.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Drives room 10001 through the web calls and reads each change back by other ways: the control
// address, the public room pages, the journal and the shared state inside the server. Qt Test
// calls init and cleanup around every test function and every data row, so each starts with a new
// server and an empty journal and may change the room freely. The search for secrets in cleanup
// thus covers the calls of all tests. Two accounts act here, the room's owner and a guest who has
// a valid password but no rights in the room.
constexpr int kRoom = 10001; // owned by 10001, managed by 10005, room password set
const char* const kOwner = "3f6c1a52-10001-4b7e-9d2a-demo0010001";
const char* const kGuest = "3f6c1a52-10002-4b7e-9d2a-demo0010002";

// Builds the picture in memory. A buffer has no file name from which the format could be taken, so
// it is named in the save.
QByteArray Png(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestRoomMgrService : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(home_.isValid());
        qputenv("OSTRA_HOME", home_.path().toUtf8());
        // A new log for each run keeps lines of an earlier test from satisfying a later Has. The
        // environment is set before the server starts, so a read during the start already sees the
        // temporary folder, which is the one thing shared by all tests.
        journal_ = std::make_shared<JournalLog>();
        server_ = StartPlatform(journal_);
        QVERIFY(server_);
    }
    void cleanup()
    {
        // Neither a password nor a uuid ever reached the journal.
        QVERIFY(!journal_->Has("123456") && !journal_->Has("8888") && !journal_->Has("new-room-pw"));
        // These searches count only because the tests do send the secrets: the uuid travels in
        // bodies and also in the address of some GET calls, where the journal has to mask it.
        QVERIFY(!journal_->Has(kOwner) && !journal_->Has(kGuest));
        server_.reset();
    }

    void changesOnlyFromTheOwner_data();
    void changesOnlyFromTheOwner();
    void savedRoomShowsEverywhere();
    void noticeAndGreetingReachTheRoomBatch();
    void listsAndRemovals();
    void roomPicture_data();
    void roomPicture();
    void refusedOnce();

private:
    // Sends one request and waits up to ten seconds for finishData, whose argument 1 is the reply
    // body. An empty file name means a call without a file field. A timeout gives an empty object,
    // in which error reads as 0, so checks that expect success are firmer where they also look at
    // the stored room or the journal.
    QJsonObject Call(int type, const QString& path, const QVariantMap& body = {}, const QString& file = {})
    {
        HttpClient client(type, server_->WebBaseUrl() + path, body, file.isEmpty() ? QString() : "file", file);
        QSignalSpy spy(&client, &HttpClient::finishData);
        if (!spy.wait(10000))
            return {};
        return QJsonDocument::fromJson(spy.at(0).at(1).toByteArray()).object();
    }
    // The room as the server holds it, read through the control address, which needs no uuid or
    // password. Tests compare whole objects from here before and after a refused call to show that
    // no field in it moved.
    QJsonObject Stored() { return Call(HttpClient::TypeGet, "/control/room?room=10001").value("data").toObject(); }
    // Starts from a complete body that the server accepts from the owner, then applies extra on
    // top: a null value takes the field out, another value replaces it or adds it. Edit(kOwner,
    // "123456", {{"room_password", QVariant()}}) therefore sends the save without room_password,
    // while {"room_password", 7} sends a number in its place. With one field changed at a time, a
    // refusal can be traced to that field.
    QJsonObject Edit(const QString& uuid, const QString& password, const QVariantMap& extra = {})
    {
        QVariantMap body{{"uuid", uuid}, {"password", password}, {"name", "新名字"}, {"room_password", ""},
                         {"owner", "10001"}, {"sub_owners", QStringList{"10003", "", "", "", "", "", "", ""}}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isNull())
                body.remove(it.key());
            else
                body.insert(it.key(), it.value());
        }
        return Call(HttpClient::TypePostJson, "/open/room/wnd/edit/10001", body);
    }

    QTemporaryDir home_;
    std::unique_ptr<PlatformServer> server_;
    std::shared_ptr<JournalLog> journal_;
};

void TestRoomMgrService::changesOnlyFromTheOwner_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("fields");
    const QVariantMap none;
    // This body has no room_password, for which the owner would get error 5. The test expects 401
    // and 403 all the same, so the caller has to be checked before the fields. The casts to int in
    // these rows match the type of the column, which Qt Test requires.
    QTest::newRow("edit") << int(HttpClient::TypePostJson) << "/open/room/wnd/edit/10001"
                          << QVariantMap{{"name", "x"}, {"owner", "10002"}};
    QTest::newRow("preferences") << int(HttpClient::TypePostJson) << "/open/room/wnd/preferences/10001"
                                 << QVariantMap{{"gift_scroll_mode", 0}};
    QTest::newRow("notice") << int(HttpClient::TypePostJson) << "/open/room/notice/notice"
                            << QVariantMap{{"serial", "10001"}, {"content", "x"}};
    QTest::newRow("greeting") << int(HttpClient::TypePostForm) << "/open/room/greetings/greetings"
                              << QVariantMap{{"serial", "10001"}, {"content", "x"}};
    // Reading the list of managers changes nothing, yet it is refused to others in the same way as
    // the calls that write.
    QTest::newRow("managers") << int(HttpClient::TypePostForm) << "/open/room/management/list/10001" << none;
    QTest::newRow("manager cancel") << int(HttpClient::TypePostForm) << "/open/room/management/cancel/10001"
                                    << QVariantMap{{"account", "10005"}};
    QTest::newRow("blacklist delete") << int(HttpClient::TypePostForm) << "/open/room/blacklist/delete"
                                      << QVariantMap{{"serial", "10001"}, {"account", "20004"}};
    QTest::newRow("avatar") << int(HttpClient::TypePostForm) << "/open/group/manage/avatar"
                            << QVariantMap{{"group_id", "10001"}, {"group_avatar", "/fs/oss/test/1.png"}};
}

void TestRoomMgrService::changesOnlyFromTheOwner()
{
    QFETCH(int, type);
    QFETCH(QString, path);
    QFETCH(QVariantMap, fields);
    const QJsonObject before = Stored();
    // Three ways to fail: a known account with the right password that does not own the room gets
    // 403, the owner's uuid with a wrong password gets 401, and so does a caller who gives
    // neither. uuid and password are put in last, over the fields of the row.
    const struct {
        const char* uuid;
        const char* password;
        int error;
    } callers[] = {{kGuest, "123456", 403}, {kOwner, "wrong", 401}, {"", "", 401}};
    for (const auto& caller : callers) {
        QVariantMap body = fields;
        body.insert("uuid", caller.uuid);
        body.insert("password", caller.password);
        const QJsonObject reply = Call(type, path, body);
        QCOMPARE(reply.value("error").toInt(), caller.error);
        QVERIFY(!reply.value("msg").toString().isEmpty());
    }
    // Compared once after all three callers, so a change made by one of them would show here.
    QCOMPARE(Stored(), before);
    // The guest may not read the blacklist either (that call carries the uuid only).
    QCOMPARE(Call(HttpClient::TypeGet, QString("/open/room/blacklist/%1/10001?action=list").arg(kGuest))
                 .value("error")
                 .toInt(),
             403);
}

void TestRoomMgrService::savedRoomShowsEverywhere()
{
    QVERIFY(Stored().value("password_set").toBool());
    QVERIFY(!Stored().contains("password"));
    // Every save names the room password: without it nothing is saved.
    const QJsonObject unsaved = Edit(kOwner, "123456", {{"room_password", QVariant()}});
    // A missing field and a number in place of text both give error 5. The journal is searched
    // before the first good save, since that save writes the very line that must be absent here.
    QCOMPARE(unsaved.value("error").toInt(), 5);
    QCOMPARE(unsaved.value("msg").toString(), QString("bad room_password"));
    QVERIFY(!journal_->Has("room edit 10001"));
    QCOMPARE(Edit(kOwner, "123456", {{"room_password", 7}}).value("error").toInt(), 5);
    // An empty one, as the never-filled boxes send it, keeps the password.
    QCOMPARE(Edit(kOwner, "123456").value("error").toInt(), 0);
    QJsonObject room = Stored();
    QCOMPARE(room.value("name").toString(), QString("新名字"));
    QVERIFY(room.value("password_set").toBool());
    // Of the eight entries sent, seven are empty and are dropped. The one left was sent as the
    // text 10003 and comes back as a number.
    QCOMPARE(room.value("sub_owners").toArray(), QJsonArray({10003}));
    // The line lists the fields that were saved. room_password is not among them, because the
    // empty value left the password as it was; the later save with a typed password adds it to the
    // line.
    QVERIFY(journal_->Has("room edit 10001 by 10001: name owner sub_owners"));
    // The detail, the hall's list and the chat side's levels follow.
    const QJsonObject detail = Call(HttpClient::TypeGet, "/open/room/wnd/detail/10001").value("data").toObject();
    QCOMPARE(detail.value("name").toString(), QString("新名字"));
    QCOMPARE(detail.value("owner").toInt(), 10001);
    // The keyword search may return several rooms, so the new name is looked for in every card.
    bool listed = false;
    for (const QJsonValue& card :
         Call(HttpClient::TypeGet, "/open/room/sites?keyword=10001").value("data").toObject().value("list").toArray())
        listed = listed || card.toObject().value("name").toString() == QString("新名字");
    QVERIFY(listed);
    const platform_demo::SharedState& shared = server_->Shared();
    // The shared state is asked directly, without a web call. The save made 10003 a sub-owner with
    // level 1, while 10005, a manager of the room before the save, keeps level 2 although the save
    // did not name it.
    QCOMPARE(shared.Rooms().AdminLevel(server_->Demo(), shared.Staff(), kRoom, 10003), 1);
    QCOMPARE(shared.Rooms().AdminLevel(server_->Demo(), shared.Staff(), kRoom, 10005), 2);
    // A typed room password replaces it; bad values change nothing.
    QCOMPARE(Edit(kOwner, "123456", {{"room_password", "new-room-pw"}}).value("error").toInt(), 0);
    QVERIFY(Stored().value("password_set").toBool());
    QVERIFY(journal_->Has("room edit 10001 by 10001: name owner sub_owners room_password"));
    // Taken again after the password save, as the state that the three refused saves must leave
    // alone. Each has one bad field in an otherwise good body: a name of blanks only, an owner
    // 99999, and a sub-owner that is not a number.
    room = Stored();
    QVERIFY(Edit(kOwner, "123456", {{"name", "  "}}).value("error").toInt() != 0);
    QVERIFY(Edit(kOwner, "123456", {{"owner", "99999"}}).value("error").toInt() != 0);
    QVERIFY(Edit(kOwner, "123456", {{"sub_owners", QStringList{"abc"}}}).value("error").toInt() != 0);
    QCOMPARE(Stored(), room);
    // Preferences round trip.
    QCOMPARE(Call(HttpClient::TypePostJson, "/open/room/wnd/preferences/10001",
                  {{"uuid", kOwner}, {"password", "123456"}, {"gift_scroll_mode", 3}, {"room_closed", true}})
                 .value("error")
                 .toInt(),
             0);
    const QJsonObject prefs = Call(HttpClient::TypeGet, "/open/room/wnd/preferences/10001").value("data").toObject();
    QCOMPARE(prefs.value("gift_scroll_mode").toInt(), 3);
    QVERIFY(prefs.value("room_closed").toBool());
    // This preference was not in the save, so setting room_closed must not switch it on as well.
    QVERIFY(!prefs.value("forbid_public_chat").toBool());
}

void TestRoomMgrService::noticeAndGreetingReachTheRoomBatch()
{
    QCOMPARE(Call(HttpClient::TypePostJson, "/open/room/notice/notice",
                  {{"uuid", kOwner}, {"password", "123456"}, {"serial", "10001"}, {"content", "今晚有活动"}})
                 .value("error")
                 .toInt(),
             0);
    // The greeting goes out as a form, where & separates fields and a blank needs encoding. If
    // either were sent or decoded wrongly, the text would come back cut or changed. The notice
    // above goes as JSON, so both body types are covered.
    QCOMPARE(Call(HttpClient::TypePostForm, "/open/room/greetings/greetings",
                  {{"uuid", kOwner}, {"password", "123456"}, {"serial", "10001"}, {"content", "你好 & 欢迎"}})
                 .value("error")
                 .toInt(),
             0);
    // The uuid has only letters, digits and hyphens, which percent encoding leaves as they are, so
    // the encoded form equals the plain one here.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(kOwner));
    QCOMPARE(Call(HttpClient::TypeGet, "/open/room/notice/" + encoded + "/10001")
                 .value("data").toObject().value("content").toString(),
             QString("今晚有活动"));
    QCOMPARE(Call(HttpClient::TypeGet, "/open/room/greetings/" + encoded + "/10001")
                 .value("data").toObject().value("content").toString(),
             QString("你好 & 欢迎"));
    // The batch returns an array of rooms. The flag is needed because the comparisons inside the
    // loop would not run at all if room 10001 were absent.
    bool found = false;
    for (const QJsonValue& v : Call(HttpClient::TypeGet, "/open/room/batch/pc").value("data").toArray()) {
        const QJsonObject room = v.toObject();
        if (room.value("serial").toInt() == kRoom) {
            found = true;
            QCOMPARE(room.value("notice").toString(), QString("今晚有活动"));
            QCOMPARE(room.value("greetings").toString(), QString("你好 & 欢迎"));
        }
    }
    QVERIFY(found);
    // The journal names the call with the uuid of the address masked.
    QVERIFY(journal_->Has("web GET /open/room/notice/***/10001 -> 200"));
}

void TestRoomMgrService::listsAndRemovals()
{
    // Puts the account on the blacklist through the shared state, so that the web calls below have
    // an entry to list and to delete.
    server_->Shared().Staff().AddBlacklist(kRoom, 20004);
    const QVariantMap owner{{"uuid", kOwner}, {"password", "123456"}};
    const QJsonArray managers = Call(HttpClient::TypePostForm, "/open/room/management/list/10001", owner)
                                    .value("data").toArray();
    QCOMPARE(managers.size(), 1);
    // The two lists differ in shape: managers come as objects with an account field, the blacklist
    // as plain values. In both, the account is text and not a number.
    QCOMPARE(managers.at(0).toObject().value("account").toString(), QString("10005"));
    const QString list = QString("/open/room/blacklist/%1/10001?action=list").arg(kOwner);
    QCOMPARE(Call(HttpClient::TypeGet, list).value("data").toArray(), QJsonArray({"20004"}));

    QVariantMap cancel = owner;
    cancel.insert("account", "10005");
    QCOMPARE(Call(HttpClient::TypePostForm, "/open/room/management/cancel/10001", cancel).value("error").toInt(), 0);
    // The web call has to reach the same staff record that the chat side's levels are worked out
    // from, so it is looked up there and not in the reply.
    QVERIFY(!server_->Shared().Staff().IsManager(kRoom, 10005));
    // Removing again is refused: it is no longer there.
    QVERIFY(Call(HttpClient::TypePostForm, "/open/room/management/cancel/10001", cancel).value("error").toInt() != 0);
    QVariantMap remove = owner;
    remove.insert("account", "20004");
    remove.insert("serial", "10001");
    QCOMPARE(Call(HttpClient::TypePostForm, "/open/room/blacklist/delete", remove).value("error").toInt(), 0);
    // The same address gave one entry before the removal and has to give an empty array now.
    QCOMPARE(Call(HttpClient::TypeGet, list).value("data").toArray(), QJsonArray());
    QVERIFY(journal_->Has("manager cancel 10005 room 10001 by 10001"));
    QVERIFY(journal_->Has("blacklist delete 20004 room 10001 by 10001"));
}

void TestRoomMgrService::roomPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("foreign"); // the save names an address of another server
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("saved");
    // Uploading and saving are judged apart. The foreign row uploads a good picture and fails only
    // in the save; the last two rows fail in the upload, so their saved value is not used. The too
    // large row sends 5 * 1024 * 1024 = 5242880 bytes.
    QTest::newRow("picture") << Png(16) << false << true << true;
    QTest::newRow("foreign address") << Png(16) << true << true << false;
    QTest::newRow("not a picture") << QByteArray("#!/bin/sh\nrm -rf /\n") << false << false << false;
    QTest::newRow("too large") << QByteArray(5 * 1024 * 1024, 'x') << false << false << false;
}

void TestRoomMgrService::roomPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, foreign);
    QFETCH(bool, uploaded);
    QFETCH(bool, saved);
    QFile out(home_.path() + "/up.png");
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    // Closing writes out what is still buffered, so the upload reads the complete file. The name
    // ends in .png in every row, so the refusal of the script text has to come from the content.
    out.close();
    const QJsonObject upload = Call(HttpClient::TypeUpload, "/fs/oss/upload",
                                    {{"uuid", kOwner}, {"path", "test"}, {"acl", "public-read"}},
                                    home_.path() + "/up.png");
    // Compares two truth values: error 0 must occur exactly in the rows marked as uploaded.
    // Refused rows end here, as they have no address to save.
    QCOMPARE(upload.value("error").toInt() == 0, uploaded);
    if (!uploaded)
        return;
    const QString address = upload.value("data").toString();
    QVERIFY(address.startsWith(server_->WebBaseUrl() + "/fs/oss/test/"));
    // Read before the save, because a refused save must leave this very picture in place; an
    // accepted one replaces it with the uploaded address.
    const QString before = Stored().value("thumb").toString();
    const QJsonObject save = Call(HttpClient::TypePostForm, "/open/group/manage/avatar",
                                  {{"uuid", kOwner}, {"password", "123456"}, {"group_id", "10001"},
                                   {"group_avatar", foreign ? "http://example.com/x.png" : address}});
    QCOMPARE(save.value("error").toInt() == 0, saved);
    QCOMPARE(Stored().value("thumb").toString(), saved ? address : before);
    if (saved) {
        // An accepted picture must also reach the hall's list, where the card carries the full
        // address just as the upload returned it.
        bool shown = false;
        for (const QJsonValue& card : Call(HttpClient::TypeGet, "/open/room/sites?keyword=10001")
                                          .value("data").toObject().value("list").toArray())
            shown = shown || card.toObject().value("thumb").toString() == address;
        QVERIFY(shown);
    }
}

void TestRoomMgrService::refusedOnce()
{
    // The control call names the path whose next request is to be refused. The first request then
    // gets an error with a message, and that uses the refusal up, so the same request passes the
    // second time. Any other call to this path in between would use it up instead.
    QCOMPARE(Call(HttpClient::TypeGet, "/control/refuse?path=/open/room/wnd/detail/10001").value("error").toInt(), 0);
    const QJsonObject refused = Call(HttpClient::TypeGet, "/open/room/wnd/detail/10001");
    QVERIFY(refused.value("error").toInt() != 0);
    QVERIFY(!refused.value("msg").toString().isEmpty());
    QCOMPARE(Call(HttpClient::TypeGet, "/open/room/wnd/detail/10001").value("error").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestRoomMgrService)
#include "tst_roommgrservice.moc"
