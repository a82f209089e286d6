// The settings dialog against the local platform server in process: the
// journal shows each member call, and what the dialog changed holds for the
// server's later answers, logins and web calls.

#include "core/httpclient.h"
#include "settingsfixture.h"
#include "shell/dialog_setting.h"
#include "shell/settingspages.h"
#include "shell/settingsurl.h"
#include "shell/shellbox.h"
#include "tools/platformserver/platformserver.h"
#include "ui/tfbutton.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {
// Serves both as the signed-in member's uuid and in the direct favourites call, so the dialog and
// the helper act for the same account.
const char* const kUuid = "3f6c1a52-10001-4b7e-9d2a-demo0010001";
} // namespace

// The tests share one server and one account and build on each other in the order declared. The
// nickname saved by one is still there for the next, and passwordChange needs the password to be
// "123456" when it begins.
class TestSettingsPlatform : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    std::unique_ptr<PlatformServer> server;
    // Guards the journal, which the server's callback fills while the tests search it.
    std::mutex mutex;
    std::vector<std::string> journal;
    QStringList boxes;

    // Searches for a substring in everything logged since the server was created, as the journal
    // is not cleared between tests. A check that something was not logged therefore covers the
    // earlier tests too.
    bool Logged(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : journal) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    // Asks the server directly whether it accepts a password, going round the dialog. The result
    // is the answer's error field, 0 for success; -1 means no answer within ten seconds or no such
    // number in it.
    int FavouritesError(const QString& password)
    {
        HttpClient call(HttpClient::TypePostForm, server->WebBaseUrl() + "/open/room/favoriteList",
                        {{"uuid", kUuid}, {"password", password}}, QString(), QString());
        QSignalSpy spy(&call, &HttpClient::finishData);
        if (!spy.wait(10000))
            return -1;
        return QJsonDocument::fromJson(spy.at(0).at(1).toByteArray()).object().value("error").toInt(-1);
    }
    // Only fills in the page and clicks its button; callers follow it with Commit.
    void SetPasswords(dialog_setting& dialog, const QString& old, const QString& fresh, const QString& confirm)
    {
        dialog.PasswordPage()->findChild<QLineEdit*>("edit_old_pwd")->setText(old);
        dialog.PasswordPage()->findChild<QLineEdit*>("edit_new_pwd")->setText(fresh);
        dialog.PasswordPage()->findChild<QLineEdit*>("edit_abc_pwd")->setText(confirm);
        dialog.PageButton("btn_pwd")->click();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settingsfixture::Prepare(home, "123456"));
        tagMemberInfo self(10001);
        self.nickname = "Alice";
        self.uuid = kUuid;
        TDataWork::GetInstance()->SetSelf(self);
        // The client's idea of its password has to agree with the server's account, or the
        // dialog's calls would be refused.
        TDataWork::GetInstance()->SetSelfPassword("123456");
        PlatformOptions options;
        // Port 0 lets the system choose a free port, so the web address is known only after Start
        // and is read there.
        options.chatPort = 0;
        options.webPort = 0;
        options.quiet = true;
        server = std::make_unique<PlatformServer>(options);
        // Installed before Start so that no early line is lost.
        server->SetJournal([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            journal.push_back(line);
        });
        QString error;
        QVERIFY2(server->Start(&error), qPrintable(error));
        SetSettingsWebBase(server->WebBaseUrl());
        // Collects the text of each box and answers Ok, so tests can count the messages and
        // nothing blocks.
        ShellBox::SetHook([this](ShellBox::Kind, const QString&, const QString& text) {
            boxes << text;
            return QMessageBox::Ok;
        });
    }
    void cleanupTestCase()
    {
        ShellBox::SetHook({});
        // The server is declared before the mutex and the journal, so by default it would be
        // destroyed after them. Ending it here makes sure its callback no longer runs when they
        // go.
        server.reset();
    }

    void profileAndAvatar()
    {
        dialog_setting dialog(nullptr);
        QTRY_VERIFY(Logged("profile load 10001"));
        // The demo avatar is shown.
        auto* image = dialog.findChild<QLabel*>("panel_image");
        // Asking for the pixmap by value gives a null pixmap while the label has none, so this can
        // be polled until the picture arrives.
        QTRY_VERIFY(!image->pixmap(Qt::ReturnByValue).isNull());

        dialog.ProfilePage()->findChild<QLineEdit*>("edit_nickname")->setText("Alicia");
        dialog.PageButton("btn_info")->click();
        dialog.Commit();
        QTRY_VERIFY(Logged("profile save 10001"));
        const platform_demo::Account* account = server->Demo().FindLogin(10001);
        // Read from the server without waiting, which relies on the name being stored before the
        // journal line is written.
        QCOMPARE(server->Shared().Profiles().NicknameOf(*account), std::string("Alicia"));

        const QString file = home.filePath("me.png");
        QImage picture(12, 12, QImage::Format_RGB32);
        picture.fill(Qt::magenta);
        QVERIFY(picture.save(file));
        dialog.UploadAvatar(file);
        QTRY_VERIFY(Logged("avatar save 10001"));
        // Needs no wait of its own: the file is uploaded first and the avatar saved afterwards, so
        // this line is already in the journal.
        QVERIFY(Logged("upload 10001"));
        const std::string avatar = server->Shared().Profiles().AvatarOf(*account);
        QVERIFY(QString::fromStdString(avatar).startsWith("/fs/oss/test/"));
    }

    // A save the server refuses renames nobody: the room hears of the new
    // nickname only after a save that succeeded.
    void refusedProfileSaveRenamesNobody()
    {
        QStringList sent;
        // The sender is static and outlives the dialog, while the lambda refers to a local list.
        // It has to be removed before this test returns.
        dialog_setting::SetNicknameSender([&sent](QWidget*, const QString& nickname) { sent << nickname; });
        QWidget room; // stands in for the room window
        dialog_setting dialog(nullptr);
        dialog.SetRoomWindow(&room);
        // Requests are children of the dialog and vanish when done. Typing before the load has
        // finished would risk its answer overwriting the new nickname.
        QTRY_VERIFY(dialog.findChildren<HttpClient*>().isEmpty()); // the profile is in
        const platform_demo::Account* account = server->Demo().FindLogin(10001);
        const std::string before = server->Shared().Profiles().NicknameOf(*account);
        // Tells the server to refuse the next call to this path. The refusal is used up by one
        // request, which is why the second Commit below succeeds.
        HttpClient refuse(HttpClient::TypeGet, server->WebBaseUrl() + "/control/refuse?path=/open/member/extra", {},
                          QString(), QString());
        QSignalSpy refused(&refuse, &HttpClient::finishData);
        QVERIFY(refused.wait(10000));
        boxes.clear();
        dialog.ProfilePage()->findChild<QLineEdit*>("edit_nickname")->setText("Mallory");
        dialog.PageButton("btn_info")->click();
        dialog.Commit();
        // The box says that saving the profile failed because the server refused. Waiting for it
        // also ensures that the failure has been handled before sent is checked.
        QTRY_COMPARE(boxes, QStringList{"个人资料保存失败：服务器拒绝"});
        QVERIFY(sent.isEmpty());
        QCOMPARE(server->Shared().Profiles().NicknameOf(*account), before);
        // Saved again, it goes through, and the room is told once.
        dialog.Commit();
        // The edit field still holds "Mallory", so nothing is typed again. Comparing the whole
        // list also rules out a second message.
        QTRY_COMPARE(sent, QStringList{"Mallory"});
        QCOMPARE(server->Shared().Profiles().NicknameOf(*account), std::string("Mallory"));
        // Still the one box from the refusal: a successful save shows none.
        QCOMPARE(boxes.size(), 1);
        boxes.clear();
        dialog_setting::SetNicknameSender({});
    }

    void passwordChange()
    {
        dialog_setting dialog(nullptr);
        // The profile is in before the password it is loaded with changes.
        QTRY_VERIFY(dialog.findChildren<HttpClient*>().isEmpty());
        // Mismatched: a box and nothing sent.
        SetPasswords(dialog, "123456", "brand-new-1", "brand-new-2");
        dialog.Commit();
        // The count starts at zero because the previous test emptied the list.
        QCOMPARE(boxes.size(), 1);
        // This is also the beginning of "password changed", so it rules out an attempt as well as
        // a success.
        QVERIFY(!Logged("password change"));

        SetPasswords(dialog, "123456", "brand-new-1", "brand-new-1");
        dialog.Commit();
        QTRY_VERIFY(Logged("password changed 10001"));
        // The client's copy follows only once the server's answer has come in, so it is waited for
        // separately from the journal.
        QTRY_COMPARE(TDataWork::GetInstance()->GetSelf().mw_pwd, std::string("brand-new-1"));
        // The server must turn away the old password with 401 and take the new one with 0; a plain
        // timeout would give -1 and fail both.
        QCOMPARE(FavouritesError("123456"), 401);
        QCOMPARE(FavouritesError("brand-new-1"), 0);
        const platform_demo::Account* account = server->Demo().FindLogin(10001);
        QVERIFY(!server->Shared().Profiles().PasswordMatches(*account, "123456"));

        // A wrong old password: the server's reason in a box.
        SetPasswords(dialog, "123456", "third", "third");
        // The old password is now "brand-new-1", so "123456" is wrong here.
        dialog.Commit();
        // One box came from the mismatch and one from this refusal, while the successful change in
        // between added none.
        QTRY_COMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last(), QString("旧密码错误"));
    }
};

QTEST_MAIN(TestSettingsPlatform)
#include "tst_settings_platform.moc"
