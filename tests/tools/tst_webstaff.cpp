// Owner actions on the web side of the local platform server: the blacklist
// and manager addresses check the account and its right in the room, answer
// in JSON, and the chat side follows the lists (a refused join, a manager's
// administrator level).

#include "core/httpclient.h"
#include "tools/platformserver/platformserver.h"
#include "tools/platformtestutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeU32;

namespace {
constexpr int kRoom = 1001; // owned by 10001, managed by 10005
// Web requests identify an account by uuid, while the staff lists, the journal and the chat side
// use its number, so the tests need both forms.
const char* const kUuid10001 = "3f6c1a52-10001-4b7e-9d2a-demo0010001";
const char* const kUuid10002 = "3f6c1a52-10002-4b7e-9d2a-demo0010002";
const char* const kUuid10005 = "3f6c1a52-10005-4b7e-9d2a-demo0010005";
} // namespace

// Each test, and each data row, gets its own server and journal from init(). A test posts a form,
// reads the JSON reply, then checks the staff lists, the journal or a chat client, so that a reply
// alone never counts as proof of the change. The home folder belongs to the test object and is
// shared by the whole run.
class TestWebStaff : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void blacklistedMemberCannotJoin();
    void newManagerCarriesLevelTwo();

private:
    QJsonObject Post(const QString& path, const QVariantMap& form);

    QTemporaryDir home_;
    std::unique_ptr<PlatformServer> server_;
    std::shared_ptr<JournalLog> journal_;
};

void TestWebStaff::init()
{
    QVERIFY(home_.isValid());
    // Set before the server starts, so that code running from there on sees the temporary folder.
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    journal_ = std::make_shared<JournalLog>();
    server_ = StartPlatform(journal_);
    QVERIFY(server_);
}

void TestWebStaff::cleanup()
{
    server_.reset();
}

QJsonObject TestWebStaff::Post(const QString& path, const QVariantMap& form)
{
    HttpClient client(HttpClient::TypePostForm, server_->WebBaseUrl() + path, form, QString(), QString());
    // The spy is connected before wait() runs the event loop, so the reply cannot slip past it.
    QSignalSpy spy(&client, &HttpClient::finishData);
    if (!spy.wait(10000))
        return {};
    // A timeout or a body that is not a JSON object gives an empty object. Its missing "error"
    // then reads as 0, so a test that expects success must check the staff list too.
    return QJsonDocument::fromJson(spy.at(0).at(1).toByteArray()).object();
}

void TestWebStaff::refusals_data()
{
    QTest::addColumn<bool>("manager"); // else the blacklist
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("error");
    QTest::newRow("blacklist, wrong password") << false << kUuid10001 << "nope" << kRoom << 401;
    QTest::newRow("blacklist, unknown uuid") << false << "x" << "123456" << kRoom << 401;
    QTest::newRow("blacklist without right 22") << false << kUuid10002 << "123456" << kRoom << 403;
    // The account and password are good here, so the 400 is about the room and not the login.
    QTest::newRow("blacklist, unknown room") << false << kUuid10001 << "123456" << 999 << 400;
    // Account 10005 manages the room, yet being a manager does not let it appoint another one.
    QTest::newRow("manager without right 21 (a manager)") << true << kUuid10005 << "123456" << kRoom << 403;
    QTest::newRow("manager without right 21 (a guest)") << true << kUuid10002 << "123456" << kRoom << 403;
    QTest::newRow("manager, wrong password") << true << kUuid10001 << "" << kRoom << 401;
}

void TestWebStaff::refusals()
{
    QFETCH(bool, manager);
    QFETCH(QString, uuid);
    QFETCH(QString, password);
    QFETCH(int, room);
    QFETCH(int, error);
    QVariantMap form {{"uuid", uuid}, {"password", password}, {"account", "10004"}};
    QString path = QStringLiteral("/open/room/blacklist/save");
    if (manager) {
        // This address carries the room in its path, while the blacklist address takes it as the
        // "serial" field.
        path = QStringLiteral("/open/room/management/set/%1").arg(room);
        form.insert("role", "2");
    } else {
        form.insert("serial", QString::number(room));
    }
    const QJsonObject reply = Post(path, form);
    QCOMPARE(reply.value("error").toInt(), error);
    QVERIFY(!reply.value("msg").toString().isEmpty());
    const platform_demo::RoomStaff& staff = server_->Shared().Staff();
    // Both lists are checked whichever address was called. The journal check matches the wording
    // of a successful entry, as in "blacklist add 10004 room 1001".
    QVERIFY(!staff.IsBlacklisted(room, 10004));
    QVERIFY(!staff.IsManager(room, 10004));
    QVERIFY(!journal_->Has("10004 room"));
}

void TestWebStaff::blacklistedMemberCannotJoin()
{
    const QJsonObject reply = Post("/open/room/blacklist/save", {{"uuid", kUuid10001}, {"password", "123456"},
                                                                 {"serial", QString::number(kRoom)},
                                                                 {"account", "10004"}});
    QCOMPARE(reply.value("error").toInt(), 0);
    QVERIFY(server_->Shared().Staff().IsBlacklisted(kRoom, 10004));
    QVERIFY(journal_->Has("blacklist add 10004 room 1001 by 10001"));
    QVERIFY(!journal_->Has("123456"));

    RawClient client;
    QVERIFY(client.Connect(server_->ChatPort()));
    client.Hello(10004, kRoom);
    Frame f;
    QVERIFY(client.NextOf(1, &f));
    client.Join(10004, kRoom, "123456");
    QVERIFY(client.NextOf(30, &f));
    // The password is right, so the refusal comes from the list; its code is read at offset 8 of
    // the payload.
    QCOMPARE(LeU32(f.payload, 8), 2007u);
    // Other rooms still let the member in.
    client.Join(10004, 1002, "123456");
    QVERIFY(client.NextOf(4, &f));
}

void TestWebStaff::newManagerCarriesLevelTwo()
{
    const QJsonObject reply = Post(QStringLiteral("/open/room/management/set/%1").arg(kRoom),
                                   {{"uuid", kUuid10001}, {"password", "123456"}, {"account", "10003"}, {"role", "2"}});
    QCOMPARE(reply.value("error").toInt(), 0);
    QVERIFY(server_->Shared().Staff().IsManager(kRoom, 10003));

    // The member joins after the appointment, so the record sent on joining has to show the new
    // level.
    auto client = JoinedMember(server_->ChatPort(), 10003, kRoom);
    QVERIFY(client);
    QCOMPARE(MemberRecordByte(*client, 10003, 88), 2); // administrator level
}

// Nothing here needs a window, so a core application with an event loop is enough.
QTEST_GUILESS_MAIN(TestWebStaff)
#include "tst_webstaff.moc"
