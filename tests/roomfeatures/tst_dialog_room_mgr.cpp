// The room management dialog against a loopback web server: page switching
// and loading, "确定" on each page, and the thumbnail: shown from the
// server's address (web addresses only), chosen, uploaded and saved.

#include "connection/logcapture.h"
#include "core/httpclient.h"
#include "core/httpmanager.h"
#include "roomfeatures/dialog_room_mgr.h"
#include "roomfeatures/panel_room_info.h"
#include "roomfeatures/panel_room_notice.h"
#include "roommgrfixture.h"
#include "tools/testwebserver/webserverthread.h"
#include "ui/tfbutton.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <cstdio>

using namespace roommgrfixture;

namespace {
// Opening the first page asks for both kDetail and kPreferences, and kPreferences is also the
// address its save goes to. A new thumbnail takes two steps: the file goes to kUpload, then the
// address returned goes to kAvatar.
const QByteArray kDetail = "/open/room/wnd/detail/10001";
const QByteArray kPreferences = "/open/room/wnd/preferences/10001";
const QByteArray kUpload = "/fs/oss/upload";
const QByteArray kAvatar = "/open/group/manage/avatar";

// Reads the middle pixel of the thumbnail on show. With no picture it gives an invalid QColor,
// which equals another invalid one, so "unchanged" can be checked from an empty start as well.
QColor ThumbColour(dialog_room_mgr& dialog)
{
    const QPixmap shown = dialog.findChild<QLabel*>("panel_image")->pixmap(Qt::ReturnByValue);
    return shown.isNull() ? QColor() : shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2);
}
} // namespace

// Each test builds its own dialog, while the server, the toasts and the hooks in RoomMgrUi are
// shared. The hooks stand in for message boxes, toasts and the file dialog, so no test waits for a
// user. Requests are asynchronous: a result that must come is awaited with QTRY_ macros, and one
// that must not come is checked after a short qWait().
class TestDialogRoomMgr : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer web;
    QStringList toasts;
    // The path the file chooser hook hands back; left empty, it stands for a cancelled file
    // dialog.
    QString chosen;

    QByteArray Port() const { return QByteArray::number(QUrl(web.BaseUrl()).port()); }

private slots:
    void initTestCase()
    {
        QVERIFY(Prepare(home));
        QVERIFY(web.Listen());
        // Needs the server to be listening already, as the address contains its port.
        RoomMgrCall::SetWebBase(web.BaseUrl());
        // Swallows the message boxes, which would otherwise stop a test until someone closed them.
        RoomMgrUi::SetBoxHook([](RoomMgrUi::BoxKind, const QString&, const QString&) {});
        RoomMgrUi::SetToastHook([this](const QString& text) { toasts << text; });
        RoomMgrUi::SetFileChooser([this](QWidget*) { return chosen; });
    }
    // Qt Test calls this before each test function and each data row, so request counts start from
    // zero and no answer set up for one row serves the next.
    void init()
    {
        toasts.clear();
        chosen.clear();
        web.Clear();
        web.ClearRequests();
    }

    void pageButtonsSwitchAndLoad()
    {
        dialog_room_mgr dialog;
        QStringList names;
        for (const char* key : {"btn_room_info", "btn_room_notice", "btn_room_greet", "btn_room_setting"})
            names << dialog.PageButton(key)->text();
        QCOMPARE(names, QStringList({"常规设置", "公告设置", "迎宾设置", "房间管理"}));
        QVERIFY(dialog.PageButton("btn_room_info")->IsSelected());
        // Before the room is known nothing is asked for.
        dialog.PageButton("btn_room_notice")->click();
        QCOMPARE(dialog.Pages()->currentIndex(), 1);
        QVERIFY(!dialog.PageButton("btn_room_info")->IsSelected());
        // Gives a request sent by mistake time to arrive; without the wait, a count of zero would
        // prove nothing.
        QTest::qWait(50);
        QCOMPARE(web.Requests().size(), 0);
        dialog.SetRoomId(kRoom);
        dialog.PageButton("btn_room_greet")->click();
        QTRY_COMPARE(web.CountFor(QByteArray("/open/room/greetings/") + kUuidEncoded + "/10001"), 1);
        dialog.PageButton("btn_room_setting")->click();
        QTRY_COMPARE(web.CountFor("/open/room/management/list/10001"), 1);
        // Opening again reloads the page shown.
        dialog.LoadPage(kRoom);
        // The count goes from 1 to 2: loading the page on show asks the server again instead of
        // keeping what it has.
        QTRY_COMPARE(web.CountFor("/open/room/management/list/10001"), 2);
        dialog.PageButton("btn_room_info")->click();
        QTRY_COMPARE(web.CountFor(kDetail), 1);
        QTRY_COMPARE(web.CountFor(kPreferences), 1);
    }

    // "确定" closes the dialog only once the save succeeded: a refused or
    // failed save leaves it open with what was typed, and says so in plain words.
    void commit_data()
    {
        QTest::addColumn<int>("roomid");
        QTest::addColumn<QString>("page");
        // The address whose answer the row replaces with status and reply, and whose save is
        // counted. Empty means that "确定" must send nothing at all.
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closes");
        // Requests the opened page makes by itself: two for the data page (detail and
        // preferences), one for notice or greeting, two for the managers, none without a room.
        QTest::addColumn<int>("loads");
        QTest::addColumn<QStringList>("told");
        const QByteArray ok = "{\"error\":0,\"msg\":\"ok\"}";
        const QByteArray refused = "{\"error\":7,\"msg\":\"内容不合适\"}";
        const QByteArray edit = "/open/room/wnd/edit/10001";
        const QByteArray notice = "/open/room/notice/notice";
        const QByteArray greeting = "/open/room/greetings/greetings";
        QTest::newRow("data saved") << kRoom << "btn_room_info" << edit << 200 << ok << true << 2 << QStringList();
        QTest::newRow("data refused") << kRoom << "btn_room_info" << edit << 200 << refused << false << 2
                                      << QStringList();
        // The data page saves to two addresses. Here the edit succeeds and the preferences fail,
        // and that one failure is enough to keep the dialog open.
        QTest::newRow("preferences refused") << kRoom << "btn_room_info" << kPreferences << 200 << refused << false
                                             << 2 << QStringList{"保存失败：内容不合适"};
        QTest::newRow("notice saved") << kRoom << "btn_room_notice" << notice << 200 << ok << true << 1
                                      << QStringList();
        QTest::newRow("notice refused") << kRoom << "btn_room_notice" << notice << 200 << refused << false << 1
                                        << QStringList{"保存失败：内容不合适"};
        QTest::newRow("greeting saved") << kRoom << "btn_room_greet" << greeting << 200 << ok << true << 1
                                        << QStringList();
        // The body is no JSON and brings no message of its own, so the toast falls back to the
        // general network text.
        QTest::newRow("greeting server error") << kRoom << "btn_room_greet" << greeting << 500
                                               << QByteArray("Internal Server Error") << false << 1
                                               << QStringList{"保存失败：网络连接失败"};
        // This page has nothing to save, so "确定" closes the dialog at once; in the next row the
        // dialog stays open, as there is no room to save to.
        QTest::newRow("managers") << kRoom << "btn_room_setting" << QByteArray() << 200 << QByteArray() << true << 2
                                  << QStringList();
        QTest::newRow("no room") << 0 << "btn_room_notice" << QByteArray() << 200 << QByteArray() << false << 0
                                 << QStringList();
    }
    void commit()
    {
        QFETCH(int, roomid);
        QFETCH(QString, page);
        QFETCH(QByteArray, saved);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, closes);
        QFETCH(int, loads);
        QFETCH(QStringList, told);
        // The detail request is counted but stays unanswered, so no late answer can write over the
        // name typed below. Its HttpClient therefore stays a child of the dialog, which the wait
        // further down allows for.
        web.SetStall(kDetail);
        // These are the good answers for each save; the row's own reply replaces one of them
        // later.
        web.SetJson("/open/room/wnd/edit/10001", "{\"error\":0,\"msg\":\"ok\"}");
        web.SetJson(kPreferences, "{\"error\":0}");
        web.SetJson("/open/room/notice/notice", "{\"error\":0}");
        web.SetJson("/open/room/greetings/greetings", "{\"error\":0}");
        dialog_room_mgr dialog;
        dialog.SetRoomId(roomid);
        dialog.PageButton(page)->click();
        dialog.show();
        // The next check passes as soon as the count fits, so the pause lets a surplus request
        // show up first.
        QTest::qWait(50);
        // The page's own loads are in before "确定", so none is taken for a save.
        QTRY_COMPARE(web.Requests().size(), loads);
        // The log is cleared and the reply replaced only after the page has loaded, because
        // kPreferences serves both ways: set earlier, a refusal would hit the load, and the load
        // would be counted as a save.
        web.ClearRequests();
        if (!saved.isEmpty())
            web.SetJson(saved, reply, status);
        QLineEdit* typed = page == "btn_room_info" ? dialog.InfoPage()->findChild<QLineEdit*>("roomNameEdit")
                           : page == "btn_room_notice" ? dialog.NoticePage()->TextEdit()
                           : page == "btn_room_greet"  ? dialog.GreetPage()->TextEdit()
                                                       : nullptr;
        if (typed)
            typed->setText("typed by the owner");
        dialog.findChild<QPushButton*>("btn_commit")->click();
        if (saved.isEmpty()) {
            // Checked right after the click, with no wait: without a save there is no answer to
            // hold back the closing.
            QCOMPARE(dialog.isVisible(), !closes);
            QTest::qWait(100);
            QCOMPARE(web.Requests().size(), 0);
            return;
        }
        QVERIFY(dialog.isVisible()); // not before the answer
        QTRY_COMPARE(web.CountFor(saved), 1);
        if (closes) {
            QTRY_VERIFY(!dialog.isVisible());
        } else {
            // When the dialog stays open, the end of the save shows in its HttpClient children: on
            // the data page one is left, the stalled detail request, and on the others none.
            const int stalledDetail = page == "btn_room_info" ? 1 : 0;
            QTRY_COMPARE(dialog.findChildren<HttpClient*>().size(), stalledDetail);
        }
        QTest::qWait(100);
        QCOMPARE(dialog.isVisible(), !closes);
        // typed is not null here, since the rows that save something use the three pages with a
        // text field. The text must survive a refusal, so the user can try again.
        QCOMPARE(typed->text(), QString("typed by the owner"));
        QCOMPARE(toasts, told);
    }

    void differingPasswordsKeepTheDialogOpen()
    {
        dialog_room_mgr dialog;
        dialog.SetRoomId(kRoom);
        dialog.show();
        // "a1" against "a2" stops the save before it reaches the server; the box hook takes
        // whatever box comes up.
        dialog.InfoPage()->findChild<QLineEdit*>("roomPwdEdit")->setText("a1");
        dialog.InfoPage()->findChild<QLineEdit*>("roomPwdConfirmEdit")->setText("a2");
        dialog.findChild<QPushButton*>("btn_commit")->click();
        QVERIFY(dialog.isVisible());
        QTest::qWait(100);
        QCOMPARE(web.CountFor("/open/room/wnd/edit/10001"), 0);
        dialog.findChild<QPushButton*>("btn_cancel")->click();
        QVERIFY(!dialog.isVisible());
    }

    void thumbnailAddresses_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("fetched");
        // "%1" is filled with the test server's port. An address that starts with "//" names a
        // host but no scheme and is still fetched over the web.
        QTest::newRow("no scheme") << QByteArray("//127.0.0.1:%1/pics/t.png") << true;
        // The blanks around the address have to be trimmed for this row to be fetched.
        QTest::newRow("http") << QByteArray("  http://127.0.0.1:%1/pics/t.png  ") << true;
        QTest::newRow("file") << QByteArray("file:///pics/t.png") << false;
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1:%1/pics/t.png") << false;
        // A bare path names no host, so there is nothing to fetch it from.
        QTest::newRow("path") << QByteArray("pics/t.png") << false;
        QTest::newRow("blank") << QByteArray("   ") << false;
    }
    void thumbnailAddresses()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, fetched);
        web.SetFile("/pics/t.png", Png(Qt::red), "image/png");
        dialog_room_mgr dialog;
        // Taken before the update, so the rows without a fetch compare with whatever a new dialog
        // shows.
        const QColor before = ThumbColour(dialog);
        dialog.UpdateRoomThumb(QString::fromUtf8(address).arg(QString::fromLatin1(Port())));
        if (fetched) {
            QTRY_COMPARE(web.CountFor("/pics/t.png"), 1);
            QTRY_COMPARE(ThumbColour(dialog), QColor(Qt::red));
        } else {
            QTest::qWait(100);
            QCOMPARE(web.Requests().size(), 0);
            QCOMPARE(ThumbColour(dialog), before);
        }
    }

    void thumbnailThatIsNoPictureKeepsTheOldOne()
    {
        web.SetFile("/pics/t.png", Png(Qt::red), "image/png");
        // Announced as image/png, so the refusal has to come from decoding the bytes and not from
        // the type.
        web.SetFile("/pics/bad.png", "not a picture", "image/png");
        dialog_room_mgr dialog;
        dialog.UpdateRoomThumb(web.Url("/pics/t.png"));
        QTRY_COMPARE(ThumbColour(dialog), QColor(Qt::red));
        dialog.UpdateRoomThumb(web.Url("/pics/bad.png"));
        QTRY_COMPARE(web.CountFor("/pics/bad.png"), 1);
        // The count rises when the request arrives; the wait lets the reply be read before the
        // thumbnail is looked at.
        QTest::qWait(100);
        QCOMPARE(ThumbColour(dialog), QColor(Qt::red));
    }

    // An endless answer for the thumbnail ends at a picture's size bound
    // while it reads, and the thumbnail shown stays.
    void endlessThumbnailEndsAtItsBound()
    {
        web.SetFile("/pics/t.png", Png(Qt::red), "image/png");
        dialog_room_mgr dialog;
        dialog.UpdateRoomThumb(web.Url("/pics/t.png"));
        QTRY_COMPARE(ThumbColour(dialog), QColor(Qt::red));
        // Started after the good picture has loaded, so the messages searched come from the
        // endless fetch alone.
        LogCapture log;
        // Has to match the wording of the log line. The limit in it comes from
        // AnswerLimit::kPicture, so a fetch that ended at some other bound would not be taken for
        // this one.
        const std::string refused = "larger than " + std::to_string(AnswerLimit::kPicture) + " bytes";
        const EndlessFetch run = FetchEndless([&dialog](const QString& url) { dialog.UpdateRoomThumb(url); },
                                              [&]() { return log.Has(refused); });
        std::printf("endless thumbnail: %s\n", qPrintable(run.Figures()));
        // Fault() returns text when the run broke the bound; an empty string is the pass, and the
        // text becomes the failure message.
        QVERIFY2(run.Fault(AnswerLimit::kPicture).isEmpty(), qPrintable(run.Fault(AnswerLimit::kPicture)));
        QCOMPARE(ThumbColour(dialog), QColor(Qt::red));
    }

    // The chosen file shows at once, is uploaded, and its address saved.
    void thumbnailUpload_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("uploadReply");
        QTest::addColumn<QByteArray>("saveReply");
        // Whether the chosen file can be shown at once, before any answer.
        QTest::addColumn<bool>("preview");
        // Whether the second request, to kAvatar, is made at all, not whether it succeeds: the row
        // "save refused" has true here.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("told");
        const QByteArray png = Png(Qt::blue, 40);
        const QByteArray stored = "{\"error\":0,\"data\":\"http://127.0.0.1/fs/oss/test/1.png\"}";
        QTest::newRow("picture") << png << stored << QByteArray("{\"error\":0}") << true << true << QStringList();
        // A file that cannot be decoded gives no preview but is uploaded and saved all the same.
        QTest::newRow("not a picture") << QByteArray("plain text") << stored << QByteArray("{\"error\":0}") << false
                                       << true << QStringList();
        // Said as the settings' avatar upload says it, and the thumbnail the
        // room still has shown again.
        QTest::newRow("upload refused") << png << QByteArray("{\"error\":3,\"msg\":\"文件无效\"}") << QByteArray()
                                        << true << false << QStringList{"头像上传失败：文件无效"};
        // The answer cannot be read as JSON, so the toast has no reason to add after its fixed
        // text.
        QTest::newRow("upload failed") << png << QByteArray("<html>") << QByteArray() << true << false
                                       << QStringList{"头像上传失败"};
        QTest::newRow("save refused") << png << stored << QByteArray("{\"error\":403,\"msg\":\"没有该权限\"}") << true
                                      << true << QStringList{"头像上传失败：没有该权限"};
    }
    void thumbnailUpload()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, uploadReply);
        QFETCH(QByteArray, saveReply);
        QFETCH(bool, preview);
        QFETCH(bool, saved);
        QFETCH(QStringList, told);
        chosen = home.path() + "/chosen.png";
        QFile out(chosen);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        // Closed before the click, so the dialog reads the complete file.
        out.close();
        web.SetJson(kUpload, uploadReply);
        web.SetJson(kAvatar, saveReply);
        web.SetFile("/pics/t.png", Png(Qt::red), "image/png");
        dialog_room_mgr dialog;
        dialog.SetRoomId(kRoom);
        dialog.UpdateRoomThumb(web.Url("/pics/t.png"));
        // Red is the room's thumbnail and blue the chosen one, so the colour tells which is on
        // show, and a return to the old one can be seen.
        QTRY_COMPARE(ThumbColour(dialog), QColor(Qt::red));
        const QColor before = ThumbColour(dialog);
        dialog.findChild<QPushButton*>("btn_avatar")->click();
        // Checked before the event loop runs again, so the blue can only come from the local file
        // and not from the server.
        QCOMPARE(ThumbColour(dialog), preview ? QColor(Qt::blue) : before);
        QTRY_COMPARE(web.CountFor(kUpload), 1);
        QCOMPARE(Fields(web.LastFor(kUpload)),
                 QStringList({"acl=public-read", "file=<file>", "path=test",
                              QString("uuid=") + kUuid}));
        if (saved) {
            QTRY_COMPARE(web.CountFor(kAvatar), 1);
            QCOMPARE(Fields(web.LastFor(kAvatar)),
                     QStringList({"group_avatar=http://127.0.0.1/fs/oss/test/1.png", "group_id=10001",
                                  QString("password=") + kPassword, QString("uuid=") + kUuid}));
        }
        // Waits until the dialog has no request left, the upload, the save and any reload of the
        // old picture included, so the checks below see the final state.
        QTRY_COMPARE(dialog.findChildren<HttpClient*>().size(), 0);
        QCOMPARE(toasts, told);
        if (!saved)
            QCOMPARE(web.CountFor(kAvatar), 0);
        // Blue stays only if it was shown and nothing failed. In "save refused" the preview was
        // shown, but told is not empty, so red must be back; in "not a picture" blue was not shown
        // in the first place.
        QCOMPARE(ThumbColour(dialog), preview && told.isEmpty() ? QColor(Qt::blue) : before);
    }

    void cancelledFileDialogUploadsNothing()
    {
        dialog_room_mgr dialog;
        dialog.SetRoomId(kRoom);
        // init() has emptied the chosen path, so the chooser hook answers as a cancelled dialog
        // does.
        dialog.findChild<QPushButton*>("btn_avatar")->click();
        QTest::qWait(50);
        QCOMPARE(web.Requests().size(), 0);
    }

    // The room closed while the file dialog was open: the dialog no longer
    // has a room, and the picture chosen after goes nowhere.
    void pictureChosenAfterTheRoomClosedUploadsNothing()
    {
        chosen = home.path() + "/late.png";
        QFile out(chosen);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(Png(Qt::red, 40)) > 0);
        out.close();
        dialog_room_mgr dialog;
        dialog.SetRoomId(kRoom);
        // Drops the room from inside the chooser, as if it closed while the user was still
        // picking, and then returns a valid picture. The dialog therefore has to look at its room
        // again after the chooser returns.
        RoomMgrUi::SetFileChooser([this, &dialog](QWidget*) {
            dialog.SetRoomId(0);
            return chosen;
        });
        const QColor before = ThumbColour(dialog);
        dialog.findChild<QPushButton*>("btn_avatar")->click();
        // Put back before the first check: the hook is shared by the tests and the one above
        // refers to this test's local dialog, while a failed check returns from the function at
        // once.
        RoomMgrUi::SetFileChooser([this](QWidget*) { return chosen; });
        // An HttpClient child would mean that a request had been started, even if it had not
        // reached the server yet, so no wait is needed.
        QVERIFY(dialog.findChildren<HttpClient*>().isEmpty());
        QCOMPARE(ThumbColour(dialog), before);
        QCOMPARE(web.CountFor(kUpload), 0);
    }
};

QTEST_MAIN(TestDialogRoomMgr)
#include "tst_dialog_room_mgr.moc"
