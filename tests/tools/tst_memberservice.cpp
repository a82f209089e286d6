// The member calls of the local platform server: profile, password, upload
// and avatar, each checked against the account's uuid and password (the
// upload against the uuid, with no field it does not take), and what they
// change for the chat side (logins, member records, request 34).

#include "core/httpclient.h"
#include "platformtestutil.h"
#include "tools/platformserver/platformserver.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {
// Runs one platform server for the whole class and talks to it as a client would: web calls go
// through HttpClient, logins through a raw chat connection, and the results are compared with the
// replies, the journal and the server's shared state. Qt Test runs the slots in the order they are
// declared, and what one slot changes stays for the next. Account 10003, whose uuid stands here,
// keeps the password 123456 until the last slot replaces it, so a new test that needs it belongs
// before that one.
const char* const kUuid = "3f6c1a52-10003-4b7e-9d2a-demo0010003";
} // namespace

class TestMemberService : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    std::unique_ptr<PlatformServer> server;
    JournalLog journal;

    // The wait runs the event loop until finishData fires or ten seconds pass; the reply body is
    // argument 1 of that signal. A timeout, or a body that is not a JSON object, gives an empty
    // object, in which a missing error would read as 0. Checks that expect error 0 therefore use
    // toInt(-1).
    QJsonObject Call(int type, const QString& path, const QVariantMap& params, const QString& file = QString())
    {
        HttpClient client(type, server->WebBaseUrl() + path, params, file.isEmpty() ? QString() : "file", file);
        QSignalSpy spy(&client, &HttpClient::finishData);
        if (!spy.wait(10000))
            return QJsonObject();
        return QJsonDocument::fromJson(spy.at(0).at(1).toByteArray()).object();
    }
    QJsonObject Profile(const QString& password)
    {
        return Call(HttpClient::TypePostForm, "/open/member/profile",
                    {{"uuid", kUuid}, {"password", password}, {"scene", "brief"}});
    }
    // The first login reply's code: 0 for the user record (message 3).
    int LoginCode(const std::string& password)
    {
        // One frame has to arrive after Hello before the login is sent. It is read and dropped, so
        // the second frame is the login's answer. A reply other than message 3 carries its code as
        // a little-endian number at payload offset 4, such as 2001 for a replaced password; -1
        // means no connection or no frame.
        RawClient c;
        if (!c.Connect(server->ChatPort()))
            return -1;
        c.Hello(10003, 0);
        testchat::Frame f;
        if (!c.Next(&f))
            return -1;
        c.LoginById(10003, password);
        if (!c.Next(&f))
            return -1;
        return f.msgid == 3 ? 0 : int(testchat::LeU32(f.payload, 4));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("OSTRA_HOME", home.path().toUtf8());
        PlatformOptions options;
        options.chatPort = 0;
        options.webPort = 0;
        options.quiet = true;
        server = std::make_unique<PlatformServer>(options);
        server->SetJournal([this](const std::string& line) { journal.Add(line); });
        QString error;
        QVERIFY2(server->Start(&error), qPrintable(error));
    }
    // The journal is declared after the server and would be destroyed before it, while the
    // server's callback still points there, so the server is ended here first.
    void cleanupTestCase() { server.reset(); }

    void refusedWithoutTheAccountsPassword_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("profile") << "/open/member/profile";
        QTest::newRow("avatar") << "/open/member/avatar";
        QTest::newRow("password") << "/open/member/passwd";
    }
    void refusedWithoutTheAccountsPassword()
    {
        QFETCH(QString, path);
        // One body serves all three paths: it holds the password under both names, password and
        // old_passwd, and wrong under each, next to the values the calls would store.
        const QJsonObject reply = Call(HttpClient::TypePostForm, path,
                                       {{"uuid", kUuid}, {"password", "wrong"}, {"old_passwd", "wrong"},
                                        {"new_passwd", "x"}, {"avatar", "http://127.0.0.1/a.png"}});
        QVERIFY(reply.value("error").toInt() != 0);
        QVERIFY(!reply.value("msg").toString().isEmpty());
    }

    void profileSaveIsLoadedBack()
    {
        const QVariantMap data{{"nickname", "Carol"}, {"gender", 1}, {"birthday", "1990-4-3"},
                               {"province", "浙江"}, {"district", "中国"}};
        QCOMPARE(Call(HttpClient::TypePostJson, "/open/member/extra",
                      {{"uuid", kUuid}, {"password", "123456"}, {"data", data}})
                     .value("error")
                     .toInt(-1),
                 0);
        const QJsonObject profile = Profile("123456").value("data").toObject();
        QCOMPARE(profile.value("birthday").toString(), QString("1990-4-3"));
        QCOMPARE(profile.value("gender").toInt(), 1);
        QCOMPARE(profile.value("province").toString(), QString("浙江"));
        QCOMPARE(profile.value("nickname").toString(), QString("Carol"));
        QVERIFY(journal.Has("profile save 10003"));
    }

    void uploadedPictureBecomesTheAvatar()
    {
        const QString file = home.filePath("a.png");
        QImage picture(6, 6, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(file));
        const QVariantMap fields{{"uuid", kUuid}, {"path", "test"}, {"acl", "public-read"}};
        // The storage takes the uuid, path, file and acl only: a password is refused.
        const QJsonObject withPassword =
            Call(HttpClient::TypeUpload, "/fs/oss/upload", {{"uuid", kUuid}, {"password", "123456"}}, file);
        QCOMPARE(withPassword.value("error").toInt(), 3);
        QCOMPARE(withPassword.value("msg").toString(), QString("unknown field"));
        const QJsonObject stranger = Call(HttpClient::TypeUpload, "/fs/oss/upload", {{"uuid", "no-such-uuid"}}, file);
        QCOMPARE(stranger.value("error").toInt(), 401);
        const QString address = Call(HttpClient::TypeUpload, "/fs/oss/upload", fields, file).value("data").toString();
        QVERIFY(address.startsWith(server->WebBaseUrl() + "/fs/oss/test/"));

        HttpClient get(HttpClient::TypeGet, address, {}, QString(), QString());
        QSignalSpy spy(&get, &HttpClient::finishData);
        QVERIFY(spy.wait(10000));
        // PNG keeps pixels exactly, so the colour read back can be compared without a tolerance.
        QCOMPARE(QImage::fromData(spy.at(0).at(1).toByteArray()).pixelColor(1, 1), QColor(Qt::green));

        QCOMPARE(Call(HttpClient::TypePostForm, "/open/member/avatar",
                      {{"uuid", kUuid}, {"password", "123456"}, {"avatar", address}})
                     .value("error")
                     .toInt(-1),
                 0);
        // Member records name it by path, under the avatar base.
        const QString path = address.mid(server->WebBaseUrl().size());
        // The profile reply gives the full address, while AvatarOf gives only what follows the web
        // base, a path that begins with /fs/oss/test/.
        QCOMPARE(Profile("123456").value("data").toObject().value("avatar").toString(), address);
        QCOMPARE(QString::fromStdString(server->Shared().Profiles().AvatarOf(*server->Demo().FindLogin(10003))), path);
    }

    // Runs last: the account's password changes for logins and web calls.
    void passwordChange()
    {
        QCOMPARE(Call(HttpClient::TypePostForm, "/open/member/passwd",
                      {{"uuid", kUuid}, {"old_passwd", "123456"}, {"new_passwd", "fresh-pass"}})
                     .value("error")
                     .toInt(-1),
                 0);
        // The old password has to fail on both sides, with 401 from the web call and 2001 from the
        // chat login, and the new one has to pass on both.
        QCOMPARE(Profile("123456").value("error").toInt(), 401);
        QCOMPARE(Profile("fresh-pass").value("error").toInt(-1), 0);
        QCOMPARE(LoginCode("123456"), 2001);
        QCOMPARE(LoginCode("fresh-pass"), 0);
    }
};

QTEST_GUILESS_MAIN(TestMemberService)
#include "tst_memberservice.moc"
