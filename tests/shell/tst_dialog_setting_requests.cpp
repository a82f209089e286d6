// The settings dialog's web calls against a loopback server: what each
// request carries, what each reply changes, and that no secret is traced.

#include "connection/logcapture.h"
#include "core/httpmanager.h"
#include "settingsfixture.h"
#include "shell/dialog_login.h"
#include "shell/dialog_setting.h"
#include "shell/settingspages.h"
#include "shell/settingsurl.h"
#include "shell/shellbox.h"
#include "tools/testwebserver/webserverthread.h"
#include "ui/tfbutton.h"

#include <QBuffer>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QUrlQuery>
#include <QtTest>

#include <cstdio>

namespace {
// The words are unusual enough that finding one in a log or debug line means a password was
// traced, not that some other text happened to match.
const char* const kOld = "old-secret-7391";
const char* const kNew = "new-secret-4826";

// Reads a body of the form key=value&key=value. The items keep their encoding until queryItemValue
// decodes them, so a value that is itself a URL needs a fully decoded read, as in avatarUpload.
QUrlQuery Form(const WebRequest& request)
{
    return QUrlQuery(QString::fromUtf8(request.body));
}

// One solid colour fills the picture, so a single pixel read back from a label tells which picture
// is shown, even after scaling.
QByteArray Png(const QColor& colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Grows over the whole run. init leaves it alone, because cleanupTestCase searches the output of
// all the tests together.
QList<QByteArray> debugLines;
// While this handler is installed, Qt's messages are stored here instead of being printed. It is a
// plain function because qInstallMessageHandler takes a function pointer, hence the list outside
// the class.
void CaptureDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines << text.toUtf8();
}
} // namespace

// Each test first sets the server's replies, then builds a dialog, which asks for the profile by
// itself. Requests and replies need the event loop, so results are awaited with the QTRY macros,
// and a check that something did not happen comes after a wait or another awaited sign.
class TestSettingRequests : public QObject {
    Q_OBJECT
private:
    // Holds the prepared settings and the pictures the avatar tests pick. The directory is removed
    // when the test object is destroyed.
    QTemporaryDir home;
    TestWebServer web;
    // The hooks set in initTestCase append to these three lists. Tests compare a whole list rather
    // than search it, so an extra box or a repeated call fails as well.
    QStringList boxes;
    QStringList nicknames;
    QStringList passwords;

    // Fills the three boxes, then clicks btn_pwd so that the Commit that follows concerns the
    // password page. Sending is left to the caller, which may want to look at the page first.
    void SetPasswords(dialog_setting& dialog, const QString& old, const QString& fresh, const QString& confirm)
    {
        panel_update_pwd* page = dialog.PasswordPage();
        page->findChild<QLineEdit*>("edit_old_pwd")->setText(old);
        page->findChild<QLineEdit*>("edit_new_pwd")->setText(fresh);
        page->findChild<QLineEdit*>("edit_abc_pwd")->setText(confirm);
        dialog.PageButton("btn_pwd")->click();
    }

private slots:
    // The server has to listen before its base URL is handed to the dialog code, since the URL
    // carries the port.
    void initTestCase()
    {
        QVERIFY(settingsfixture::Prepare(home, kOld));
        QVERIFY(web.Listen());
        SetSettingsWebBase(web.BaseUrl());
        // Answers Ok at once, so no modal box opens and waits for a user while a test runs.
        ShellBox::SetHook([this](ShellBox::Kind, const QString&, const QString& text) {
            boxes << text;
            return QMessageBox::Ok;
        });
        dialog_setting::SetNicknameSender([this](QWidget*, const QString& nickname) { nicknames << nickname; });
        dialog_setting::SetPasswordListener([this](const QString& password) { passwords << password; });
        qInstallMessageHandler(CaptureDebug);
    }
    // Runs before each test and each data row, so no row sees the replies, requests or recorded
    // calls of the one before.
    void init()
    {
        boxes.clear();
        nicknames.clear();
        passwords.clear();
        web.Clear();
        web.ClearRequests();
        // An empty but successful profile lets the dialogs of the other tests load without an
        // error box. Tests about the profile set their own reply over it.
        web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{}}");
        // An accepted password change leaves kNew in the shared object, and the next test's
        // requests would then carry the wrong password.
        TDataWork::GetInstance()->SetSelfPassword(kOld);
        // Takes back the 500 ms limit that avatarUploadFailureIsSaid sets.
        HttpManager::SetTimeLimitMs(0);
    }
    void cleanupTestCase()
    {
        // Goes back to Qt's default handler before the list is walked, so a message cannot be
        // appended to it during the loop.
        qInstallMessageHandler(nullptr);
        // The sentinel passwords and the uuid never reached debug output.
        for (const QByteArray& line : debugLines) {
            QVERIFY2(!line.contains(kOld) && !line.contains(kNew) && !line.contains("uuid-10001"), line.constData());
        }
        // With no captured line the loop above would pass without having checked anything. A
        // non-empty list shows that the handler did receive messages.
        QVERIFY(!debugLines.isEmpty());
    }

    // The avatar address in the reply has a blank at each end and no scheme, so the picture
    // arrives only if the dialog trims the address and completes it.
    void profileLoadFillsPageAndAvatar()
    {
        web.SetFile("/pics/a.png", Png(Qt::red), "image/png");
        const QByteArray address = "//127.0.0.1:" + QByteArray::number(QUrl(web.BaseUrl()).port()) + "/pics/a.png";
        web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{\"avatar\":\" " + address +
                                                " \",\"signature\":\"sig\",\"gender\":1,\"birthday\":\"19900102\"}}");
        dialog_setting dialog(nullptr);
        // The request leaves after the constructor returns, so LastFor has something to read only
        // once the count is 1.
        QTRY_COMPARE(web.CountFor("/open/member/profile"), 1);
        const QUrlQuery form = Form(web.LastFor("/open/member/profile"));
        QCOMPARE(form.queryItemValue("uuid"), QString("uuid-10001-sentinel"));
        QCOMPARE(form.queryItemValue("password"), QString(kOld));
        QCOMPARE(form.queryItemValue("scene"), QString("brief"));
        // "//host/path" is fetched over http.
        QTRY_COMPARE(web.CountFor("/pics/a.png"), 1);
        auto* image = dialog.findChild<QLabel*>("panel_image");
        // The server counts the picture request before the dialog has decoded the answer, so the
        // label needs a wait of its own.
        QTRY_VERIFY(!image->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(image->pixmap(Qt::ReturnByValue).toImage().pixelColor(2, 2), QColor(Qt::red));
        QCOMPARE(dialog.ProfilePage()->findChild<QLineEdit*>("chat_text")->text(), QString("sig"));
    }

    // An endless answer for the avatar ends at a picture's size bound while
    // it reads, and the dialog keeps its picture.
    void endlessAvatarEndsAtItsBound()
    {
        LogCapture log;
        dialog_setting dialog(nullptr);
        // Lets the constructor's own request reach the server first. The default profile names no
        // avatar, so the label starts without a picture.
        QTRY_COMPARE(web.CountFor("/open/member/profile"), 1);
        // Built from the same constant as the bound, so the expected log text follows when the
        // limit is changed.
        const std::string refused = "larger than " + std::to_string(AnswerLimit::kPicture) + " bytes";
        // The first function receives the address of the endless answer and makes the dialog fetch
        // it; the second tells when the dialog has given up, which is seen in the log.
        const EndlessFetch run = FetchEndless(
            [&](const QString& url) {
                web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{\"avatar\":\"" + url.toUtf8() + "\"}}");
                // The constructor has already asked for the default profile, so the dialog must
                // load again to see the reply with the endless address.
                dialog.LoadProfile();
            },
            [&]() { return log.Has(refused); });
        // Written straight to standard output, because the installed message handler would swallow
        // a qDebug line.
        std::printf("endless avatar: %s\n", qPrintable(run.Figures()));
        QVERIFY2(run.Fault(AnswerLimit::kPicture).isEmpty(), qPrintable(run.Fault(AnswerLimit::kPicture)));
        // No picture was there before, so keeping it means that the label is still empty and no
        // part of the endless answer was shown.
        QVERIFY(dialog.findChild<QLabel*>("panel_image")->pixmap(Qt::ReturnByValue).isNull());
    }

    // An unreadable profile is told; the boxes never pass for a loaded one.
    void profileLoadFailure_data()
    {
        // Where the server gives a msg, the box shows it after a colon. A reply that cannot be
        // used gives the bare sentence, and an HTTP error gives the network text instead of the
        // reply's body.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("told");
        QTest::newRow("refused") << 200 << QByteArray("{\"error\":401,\"msg\":\"登录已失效\"}")
                                 << "个人资料加载失败：登录已失效";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "个人资料加载失败";
        QTest::newRow("no data") << 200 << QByteArray("{\"error\":0}") << "个人资料加载失败";
        QTest::newRow("server error") << 500 << QByteArray("Internal Server Error") << "个人资料加载失败：网络连接失败";
    }
    void profileLoadFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, told);
        web.SetJson("/open/member/profile", reply, status);
        dialog_setting dialog(nullptr);
        // The constructor starts the load, so the box appears without any call from the test.
        QTRY_COMPARE(boxes, QStringList{told});
    }

    // Answers that echo what was sent (uuid and password) are never traced.
    void echoingProfileAnswerNotTraced()
    {
        web.SetJson("/open/member/profile", QByteArray("{\"error\":0,\"data\":{\"uuid\":\"uuid-10001-sentinel\","
                                                       "\"password\":\"") + kOld + "\",\"signature\":\"echo\"}}");
        // Marks where this test's messages begin, so the search below covers what the dialog
        // writes while it handles the echoing answer.
        const int before = debugLines.size();
        dialog_setting dialog(nullptr);
        // The signature in its box proves that the answer was parsed and used. Searching earlier
        // could miss messages still to come.
        QTRY_COMPARE(dialog.ProfilePage()->findChild<QLineEdit*>("chat_text")->text(), QString("echo"));
        for (const QByteArray& line : debugLines.mid(before))
            QVERIFY2(!line.contains("uuid-10001") && !line.contains(kOld), line.constData());
    }

    // One row names a local file, one a scheme other than http, and one has neither scheme nor
    // host.
    void avatarAddressesNotFetched_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("file") << QByteArray("file:///etc/passwd");
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/a.png");
        QTest::newRow("relative") << QByteArray("pics/a.png");
    }
    void avatarAddressesNotFetched()
    {
        QFETCH(QByteArray, address);
        web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{\"avatar\":\"" + address + "\"}}");
        LogCapture log;
        dialog_setting dialog(nullptr);
        // The log line shows that the address has been judged. Only then does the request count
        // below say that no fetch followed.
        QTRY_VERIFY(log.Has("avatar address refused"));
        // The one request is the profile itself.
        QCOMPARE(web.Requests().size(), 1);
    }

    // A profile save sends request 34 only after the server's success; a
    // refused or failed save renames nobody, says so, and keeps the typed text.
    void profileSave_data()
    {
        // "sent" is how many times the nickname sender must be called, and "told" is the full list
        // of boxes. Each row expects exactly one of the two to happen.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("accepted") << 200 << QByteArray("{\"error\":0}") << 1 << QStringList();
        QTest::newRow("refused") << 200 << QByteArray("{\"error\":5,\"msg\":\"昵称已存在\"}") << 0
                                 << QStringList{"个人资料保存失败：昵称已存在"};
        QTest::newRow("not json") << 200 << QByteArray("<html>") << 0 << QStringList{"个人资料保存失败"};
        QTest::newRow("server error") << 500 << QByteArray("Internal Server Error") << 0
                                      << QStringList{"个人资料保存失败：网络连接失败"};
    }
    void profileSave()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, sent);
        QFETCH(QStringList, told);
        web.SetJson("/open/member/extra", reply, status);
        auto* owner = new QWidget; // stands in for the room window
        auto* dialog = new dialog_setting(nullptr);
        // setParent with a parent alone would clear the window flags and turn the dialog into an
        // embedded child widget, so its own flags are passed back in.
        dialog->setParent(owner, dialog->windowFlags());
        dialog->SetRoomWindow(owner);
        // The profile reply (empty here) sets the birthday boxes first.
        QTRY_COMPARE(dialog->ProfilePage()->findChild<QComboBox*>("com_birth_year")->currentText(), QString("2000"));
        dialog->ProfilePage()->findChild<QLineEdit*>("edit_nickname")->setText("Alicia");
        // Makes the profile page current, so that Commit saves the profile.
        dialog->PageButton("btn_info")->click();
        dialog->Commit();
        QVERIFY(nicknames.isEmpty()); // not before the answer
        // The body can be read only after the request has arrived. It is JSON here, unlike the
        // form bodies of the profile and password requests.
        QTRY_COMPARE(web.CountFor("/open/member/extra"), 1);
        const QJsonObject body = QJsonDocument::fromJson(web.LastFor("/open/member/extra").body).object();
        QCOMPARE(body.value("uuid").toString(), QString("uuid-10001-sentinel"));
        QCOMPARE(body.value("password").toString(), QString(kOld));
        const QJsonObject data = body.value("data").toObject();
        QCOMPARE(data.value("nickname").toString(), QString("Alicia"));
        QCOMPARE(data.value("gender").toInt(), 1); // "男", the box's first item
        QCOMPARE(data.value("birthday").toString(), QString("2000-1-1"));
        QCOMPARE(data.value("district").toString(), QString()); // as the profile reply left it
        // Waits for the one effect the row expects: the nickname call after a success, the box
        // after a failure.
        if (sent)
            QTRY_COMPARE(nicknames, QStringList{"Alicia"});
        else
            QTRY_COMPARE(boxes, told);
        // Gives a second nickname call or a late box time to turn up before both lists are
        // compared in full.
        QTest::qWait(100);
        QCOMPARE(nicknames.size(), sent);
        QCOMPARE(boxes, told);
        QCOMPARE(dialog->ProfilePage()->findChild<QLineEdit*>("edit_nickname")->text(), QString("Alicia"));
        delete owner; // frees the dialog with it
    }

    // Each row breaks one rule. In "no new" both new boxes are empty and therefore equal, so the
    // empty check has to answer before the comparison; "case differs" requires abc and ABC to
    // count as different.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("box");
        QTest::newRow("no old") << "" << "a" << "a" << "旧密码不能为空 !";
        QTest::newRow("no new") << "x" << "" << "" << "新密码不能为空 !";
        QTest::newRow("mismatch") << "x" << "abc" << "abd" << "修改密码失败！新密码和确认密码不一致 !";
        QTest::newRow("case differs") << "x" << "abc" << "ABC" << "修改密码失败！新密码和确认密码不一致 !";
    }
    void passwordChecks()
    {
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, box);
        dialog_setting dialog(nullptr);
        // Waits until the dialog's own profile request is over, so it does not mix with what
        // Commit does.
        QTRY_COMPARE(web.CountFor("/open/member/profile"), 1);
        SetPasswords(dialog, old, fresh, confirm);
        // All three boxes must show dots instead of the typed text.
        for (const char* name : {"edit_old_pwd", "edit_new_pwd", "edit_abc_pwd"})
            QCOMPARE(dialog.PasswordPage()->findChild<QLineEdit*>(name)->echoMode(), QLineEdit::Password);
        dialog.Commit();
        // Compared without waiting: the checks run inside Commit, so the box must already be there
        // when it returns.
        QCOMPARE(boxes, QStringList{box});
        // A request sent in spite of the failed check would need the event loop to reach the
        // server, so it gets 100 ms to show up.
        QTest::qWait(100);
        QCOMPARE(web.CountFor("/open/member/passwd"), 0);
    }

    // What a reply to the change does: success updates every holder of the
    // password, a refusal or failure shows the reason and changes nothing.
    void passwordReply_data()
    {
        // An empty "box" marks the row where the change succeeds. A refusal without msg still has
        // to give the user a text, here the general server failure.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("box");
        QTest::newRow("accepted") << 200 << QByteArray("{\"error\":0}") << QString();
        QTest::newRow("refused") << 200 << QByteArray("{\"error\":1,\"msg\":\"旧密码错误\"}") << QString("旧密码错误");
        QTest::newRow("refused without msg") << 200 << QByteArray("{\"error\":1}") << QString("服务器失败");
        QTest::newRow("server error") << 500 << QByteArray("oops") << QString("网络连接失败");
    }
    void passwordReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, box);
        web.SetJson("/open/member/passwd", reply, status);
        // Collects the program's own log lines, which are checked at the end apart from Qt's
        // messages in debugLines.
        LogCapture log;
        dialog_setting dialog(nullptr);
        SetPasswords(dialog, kOld, kNew, kNew);
        dialog.Commit();
        QTRY_COMPARE(web.CountFor("/open/member/passwd"), 1);
        const QUrlQuery form = Form(web.LastFor("/open/member/passwd"));
        QCOMPARE(form.queryItemValue("uuid"), QString("uuid-10001-sentinel"));
        QCOMPARE(form.queryItemValue("old_passwd"), QString(kOld));
        QCOMPARE(form.queryItemValue("new_passwd"), QString(kNew));
        // The old password travels as old_passwd and must not be sent a second time under the name
        // the other requests use.
        QVERIFY(!form.hasQueryItem("password"));
        QVERIFY(dialog.PasswordPage()->OldPassword().isEmpty()); // not kept in the hidden dialog
        if (box.isEmpty()) {
            // The listener is awaited first, then the shared object is read without a wait, so the
            // stored password must have changed by the time the listener's call is seen.
            QTRY_COMPARE(passwords, QStringList{kNew});
            QCOMPARE(TDataWork::GetInstance()->GetSelf().mw_pwd, std::string(kNew));
            QVERIFY(boxes.isEmpty());
        } else {
            // The box is the sign that the reply was handled. Only after it does an unchanged
            // password mean that the failure left it alone.
            QTRY_COMPARE(boxes, QStringList{box});
            QCOMPARE(TDataWork::GetInstance()->GetSelf().mw_pwd, std::string(kOld));
            QVERIFY(passwords.isEmpty());
        }
        for (const std::string& line : log.Lines())
            QVERIFY(line.find(kOld) == std::string::npos && line.find(kNew) == std::string::npos);
    }

    // The login dialog takes the accepted password for its re-logins.
    void loginDialogKeepsTheNewPassword()
    {
        dialog_login login(nullptr);
        // Replaces the recording listener for this test, so the password goes to the login dialog
        // and not to the passwords list.
        dialog_setting::SetPasswordListener([&login](const QString& password) { login.OnPasswordChanged(password); });
        web.SetJson("/open/member/passwd", "{\"error\":0}");
        dialog_setting dialog(nullptr);
        SetPasswords(dialog, kOld, kNew, kNew);
        dialog.Commit();
        auto* edit = login.findChild<QLineEdit*>("edit_password");
        QVERIFY(edit);
        QTRY_COMPARE(edit->text(), QString(kNew));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        // Puts the recording listener back, since the one above refers to a local dialog that is
        // destroyed when the test returns.
        dialog_setting::SetPasswordListener([this](const QString& password) { passwords << password; });
    }

    // A chosen picture shows at once; the upload's address becomes the avatar.
    void avatarUpload()
    {
        const QString file = home.filePath("pick.png");
        // Twice as wide as high, so that stretching it to a square would show. Scaled to a width
        // of 78, the height is 10 * 78 / 20 = 39.
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(file));
        // The upload gets no answer at first, so the picture checked below can only come from the
        // chosen file.
        web.SetStall("/fs/oss/upload");
        // Returns the path directly, so no file dialog opens and waits for input.
        dialog_setting::SetFileChooser([file](QWidget*) { return file; });
        dialog_setting dialog(nullptr);
        QTRY_COMPARE(web.CountFor("/open/member/profile"), 1);
        dialog.OnButtonClicked(nullptr, "btn_avatar");
        auto* image = dialog.findChild<QLabel*>("panel_image");
        QCOMPARE(image->pixmap(Qt::ReturnByValue).size(), QSize(78, 39)); // aspect kept
        QTRY_COMPARE(web.CountFor("/fs/oss/upload"), 1);

        web.SetJson("/fs/oss/upload", "{\"error\":0,\"data\":\"http://127.0.0.1/fs/oss/test/1.png\"}");
        web.SetJson("/open/member/avatar", "{\"error\":0}");
        // The first upload is still unanswered. This second one gets the reply set above, and its
        // address leads to the avatar request awaited next.
        dialog.UploadAvatar(file);
        QTRY_COMPARE(web.CountFor("/open/member/avatar"), 1);
        const QList<WebPart> parts = TestWebServer::ParseMultipart(web.LastFor("/fs/oss/upload"));
        // A QMap keeps its keys sorted, so the expected names below stand in alphabetical order
        // whatever the order of the parts in the body.
        QMap<QByteArray, QByteArray> fields;
        QByteArray fileName;
        for (const WebPart& part : parts) {
            // Only a file part carries a file name. For that part, fileName takes the name of the
            // form field, "file", and not pick.png.
            if (part.fileName.isEmpty())
                fields.insert(part.name, part.body);
            else
                fileName = part.name;
        }
        // Only these fields and the file: the object storage never sees the password.
        QCOMPARE(fields.keys(), (QList<QByteArray>{"acl", "path", "uuid"}));
        QCOMPARE(fields.value("uuid"), QByteArray("uuid-10001-sentinel"));
        QCOMPARE(fields.value("path"), QByteArray("test"));
        QCOMPARE(fields.value("acl"), QByteArray("public-read"));
        QCOMPARE(fileName, QByteArray("file"));
        const QUrlQuery form = Form(web.LastFor("/open/member/avatar"));
        // The address is percent-encoded inside the form. The default decoding may leave some
        // reserved characters encoded, so the value is decoded fully before it is compared.
        QCOMPARE(form.queryItemValue("avatar", QUrl::FullyDecoded), QString("http://127.0.0.1/fs/oss/test/1.png"));
        QCOMPARE(form.queryItemValue("password"), QString(kOld));
        // Removes the chooser, which would otherwise go on returning this test's file.
        dialog_setting::SetFileChooser({});
    }

    // A failed upload, or a refused setting of its address, is said in the
    // dialog in plain words, never as the transfer's error.
    void avatarUploadFailureIsSaid_data()
    {
        QTest::addColumn<QByteArray>("upload"); // empty: no answer
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<QString>("box");
        // The reply of an upload that worked, needed by the last row, where only the setting of
        // the address is refused.
        const QByteArray stored = "{\"error\":0,\"data\":\"http://127.0.0.1/fs/oss/test/1.png\"}";
        // An empty "set" means that the avatar request must not be made at all, which the count at
        // the end of the test checks.
        QTest::newRow("no answer") << QByteArray() << 200 << QByteArray() << QString("头像上传失败：网络连接失败");
        QTest::newRow("server error") << QByteArray("oops") << 500 << QByteArray() << QString("头像上传失败：网络连接失败");
        QTest::newRow("refused") << QByteArray("{\"error\":3,\"msg\":\"图片过大\"}") << 200 << QByteArray()
                                 << QString("头像上传失败：图片过大");
        QTest::newRow("not json") << QByteArray("<html>") << 200 << QByteArray() << QString("头像上传失败");
        QTest::newRow("address refused") << stored << 200 << QByteArray("{\"error\":1,\"msg\":\"头像无效\"}")
                                         << QString("头像上传失败：头像无效");
    }
    void avatarUploadFailureIsSaid()
    {
        QFETCH(QByteArray, upload);
        QFETCH(int, status);
        QFETCH(QByteArray, set);
        QFETCH(QString, box);
        const QString file = home.filePath("pick.png");
        QImage picked(8, 8, QImage::Format_RGB32);
        picked.fill(Qt::blue);
        QVERIFY(picked.save(file));
        if (upload.isEmpty())
            web.SetStall("/fs/oss/upload");
        else
            web.SetJson("/fs/oss/upload", upload, status);
        web.SetJson("/open/member/avatar", set);
        // The profile's avatar is red and the picked picture blue, so the label's colour tells
        // which of the two is shown.
        web.SetFile("/pics/old.png", Png(Qt::red), "image/png");
        web.SetJson("/open/member/profile",
                    "{\"error\":0,\"data\":{\"avatar\":\"" + web.Url("/pics/old.png").toUtf8() + "\"}}");
        // Ends the stalled upload of the "no answer" row after half a second, so its failure
        // arrives well within the test's wait.
        HttpManager::SetTimeLimitMs(500);
        dialog_setting dialog(nullptr);
        auto* image = dialog.findChild<QLabel*>("panel_image");
        // Reads the middle pixel. Without a picture it returns an invalid colour, which equals
        // neither red nor blue, so the first wait goes on until the avatar has loaded.
        auto colour = [image]() {
            const QImage shown = image->pixmap(Qt::ReturnByValue).toImage();
            return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
        };
        QTRY_COMPARE(colour(), QColor(Qt::red));
        dialog.UploadAvatar(file);
        QCOMPARE(colour(), QColor(Qt::blue)); // shown while it goes up
        // Waits up to ten seconds, longer than the macro's usual five.
        QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{box}, 10000);
        QCOMPARE(web.CountFor("/open/member/avatar"), set.isEmpty() ? 0 : 1);
        // The avatar the server still holds is shown again.
        QCOMPARE(colour(), QColor(Qt::red));
    }
};

// Creates the QApplication that widgets need, then runs the private slots in the order of their
// declaration. The .moc file is included because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestSettingRequests)
#include "tst_dialog_setting_requests.moc"
