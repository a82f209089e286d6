// The room management pages against a loopback web server: what every call
// carries, what each reply changes, the password and removal rules, failures
// told to the owner, and that no secret reaches debug output.

#include "core/httpclient.h"
#include "roomfeatures/panel_room_info.h"
#include "roomfeatures/panel_room_notice.h"
#include "roomfeatures/panel_room_setting.h"
#include "roommgrfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace roommgrfixture;

namespace {

// Collects messages over the whole run, because the search for secrets takes place once, in
// cleanupTestCase.
QList<QByteArray> debugLines;
// Drops the message type and context, so messages of every severity end up in the same list and
// are searched alike.
void CaptureDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines << text.toUtf8();
}

// The name must be the object name of a QLineEdit on the page, as the result of findChild is used
// unchecked. The same holds for the other lookups by name.
void SetText(QWidget* page, const char* name, const QString& text)
{
    page->findChild<QLineEdit*>(name)->setText(text);
}

QString Text(QWidget* page, const char* name)
{
    return page->findChild<QLineEdit*>(name)->text();
}

// Returns eight entries in box order with the empty ones kept, so a test also sees which box an
// owner landed in.
QStringList ViceOwners(QWidget* page)
{
    QStringList out;
    for (int k = 1; k <= 8; ++k)
        out << page->findChild<QLineEdit*>(QStringLiteral("roomViceEdit%1").arg(k))->text();
    return out;
}

// The order matters: the position in the list equals the gift_scroll_mode of the box. Mode 2, for
// example, is checkGiftScroll10 at index 2, and preferencesReplies_data relies on this.
QList<bool> GiftBoxes(QWidget* page)
{
    QList<bool> out;
    for (const char* name : {"checkGiftNoScroll", "checkGiftScroll1", "checkGiftScroll10", "checkGiftScroll50"})
        out << page->findChild<QCheckBox*>(name)->isChecked();
    return out;
}

// A cell without an item reads as an empty string, the same as an item with empty text, so the row
// count is kept either way.
QStringList Column(QTableWidget* table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
    return out;
}

// These are bare paths, as the server's counters and canned replies are keyed by path. A query
// such as ?action=list is added only where the full target is compared.
const QByteArray kDetail = "/open/room/wnd/detail/10001";
const QByteArray kPreferences = "/open/room/wnd/preferences/10001";
const QByteArray kEdit = "/open/room/wnd/edit/10001";
// Here the uuid is part of the path and therefore appears in its encoded form. Calls with a body
// carry the plain uuid as a field.
const QByteArray kNoticeLoad = QByteArray("/open/room/notice/") + kUuidEncoded + "/10001";
const QByteArray kGreetLoad = QByteArray("/open/room/greetings/") + kUuidEncoded + "/10001";
const QByteArray kManagers = "/open/room/management/list/10001";
const QByteArray kBlacklist = QByteArray("/open/room/blacklist/") + kUuidEncoded + "/10001";

// The manager call names the room in its path. The blacklist call has a fixed path and sends the
// room as the field "serial".
QByteArray RemovalPath(bool managers)
{
    return managers ? "/open/room/management/cancel/10001" : "/open/room/blacklist/delete";
}

// The managers or the blacklist of the page, holding "a", "b" and "c".
QTableWidget* ListOfThree(panel_room_setting& setting, bool managers)
{
    // The remove buttons pass no room, so the page has to be told the room before one is clicked.
    setting.SetRoomId(kRoom);
    QTableWidget* table = managers ? setting.ManagerTable() : setting.BlacklistTable();
    table->setRowCount(3);
    // The table takes ownership of each item. Row 0 gets "a", row 1 "b" and row 2 "c".
    for (int row = 0; row < 3; ++row)
        table->setItem(row, 0, new QTableWidgetItem(QString(QChar('a' + row))));
    return table;
}

} // namespace

// Runs the room management pages against a local web server and compares what they send, show and
// report. A test sets the server's reply for a path, creates a page, starts a load or save and
// then waits on the server's request count or on the page's HttpClient children. A client
// disappears when its reply has been handled, so the number of children tells when the widgets may
// be read. Message boxes and toasts arrive through hooks in two lists that init() empties before
// each test, while debug output is gathered for the whole run and searched at the end.
class TestRoomMgrPages : public QObject {
    Q_OBJECT
private:
    // A member rather than a local variable, because QTemporaryDir deletes its directory when
    // destroyed and the tests need it throughout.
    QTemporaryDir home;
    TestWebServer web;
    QStringList boxes;
    QStringList toasts;

private slots:
    void initTestCase()
    {
        QVERIFY(Prepare(home));
        // The server has to be listening before its address is read and handed to the calls.
        QVERIFY(web.Listen());
        RoomMgrCall::SetWebBase(web.BaseUrl());
        // Each box becomes one string of kind, title and text, so a test can check all three with
        // a single comparison. The lambda refers to this object, which lives until the last test
        // has ended.
        RoomMgrUi::SetBoxHook([this](RoomMgrUi::BoxKind kind, const QString& title, const QString& text) {
            boxes << QString(kind == RoomMgrUi::BoxKind::Critical ? "critical " : "information ") + title + " " + text;
        });
        RoomMgrUi::SetToastHook([this](const QString& text) { toasts << text; });
        // Captures from here on, so the output of all the tests that follow is included.
        qInstallMessageHandler(CaptureDebug);
    }
    // Qt Test calls this before each data row too, so request counts start at zero and no canned
    // reply carries over from the row before.
    void init()
    {
        boxes.clear();
        toasts.clear();
        web.Clear();
        web.ClearRequests();
    }
    void cleanupTestCase()
    {
        // Restored first, so that the list no longer grows while the loop walks through it.
        qInstallMessageHandler(nullptr);
        // Neither the password, the room passwords nor the uuid (plain or
        // encoded) reached debug output.
        for (const QByteArray& line : debugLines) {
            // The last string has only characters that percent encoding leaves alone, so one
            // search covers both forms of the uuid.
            for (const char* secret : {kPassword, "room-secret-8841", "typo-secret", "10001-sentinel"})
                QVERIFY2(!line.contains(secret), line.constData());
        }
        // With no captured lines the loop above would pass without having examined anything.
        QVERIFY(!debugLines.isEmpty());
    }

    // Every call: method, address, body kind and fields.
    void calls_data()
    {
        // The number picks the case of the switch in calls(), so a new row needs a matching case
        // there.
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QStringList>("fields");
        const QString uuid = kUuid, pwd = kPassword;
        QTest::newRow("detail") << 0 << QByteArray("GET") << kDetail << QByteArray() << QStringList();
        QTest::newRow("preferences") << 1 << QByteArray("GET") << kPreferences << QByteArray() << QStringList();
        // The expected fields are in alphabetical order and compared as a list. Only the first and
        // last vice owner boxes are filled, yet all eight entries are sent, with "" for the six
        // between, so positions are kept.
        QTest::newRow("save") << 2 << QByteArray("POST") << kEdit << QByteArray("application/json")
                              << QStringList{"name=Room A", "owner=10001", "password=" + pwd,
                                             "room_password=room-secret-8841",
                                             "sub_owners=[\"20001\",\"\",\"\",\"\",\"\",\"\",\"\",\"20008\"]",
                                             "uuid=" + uuid};
        // The ticked checkGiftScroll10 is sent as mode 2, and boxes left unticked are sent as
        // false rather than left out.
        QTest::newRow("save preferences")
            << 3 << QByteArray("POST") << kPreferences << QByteArray("application/json")
            << QStringList{"forbid_notice=false",  "forbid_private_chat=true", "forbid_public_chat=false",
                           "gift_scroll_mode=2", "password=" + pwd, "room_closed=true", "uuid=" + uuid};
        QTest::newRow("notice") << 4 << QByteArray("GET") << kNoticeLoad << QByteArray() << QStringList();
        QTest::newRow("save notice") << 5 << QByteArray("POST") << QByteArray("/open/room/notice/notice")
                                     << QByteArray("application/json")
                                     << QStringList{"content=", "password=" + pwd, "serial=10001", "uuid=" + uuid};
        QTest::newRow("greeting") << 6 << QByteArray("GET") << kGreetLoad << QByteArray() << QStringList();
        // The text contains an ampersand and markup on purpose. In a form body an unescaped
        // ampersand would end the field, so this row shows that the content arrives whole.
        QTest::newRow("save greeting")
            << 7 << QByteArray("POST") << QByteArray("/open/room/greetings/greetings")
            << QByteArray("application/x-www-form-urlencoded")
            << QStringList{"content=hi & <b>welcome</b>", "password=" + pwd, "serial=10001", "uuid=" + uuid};
        // Listing the managers is a POST with password and uuid in the body, whereas listing the
        // blacklist is a GET with the uuid in its path and no password.
        QTest::newRow("managers") << 8 << QByteArray("POST") << kManagers
                                  << QByteArray("application/x-www-form-urlencoded")
                                  << QStringList{"password=" + pwd, "uuid=" + uuid};
        QTest::newRow("blacklist") << 9 << QByteArray("GET") << kBlacklist + "?action=list" << QByteArray()
                                   << QStringList();
        QTest::newRow("remove manager") << 10 << QByteArray("POST")
                                        << QByteArray("/open/room/management/cancel/10001")
                                        << QByteArray("application/x-www-form-urlencoded")
                                        << QStringList{"account=20002", "password=" + pwd, "uuid=" + uuid};
        // Unlike the manager removal above, this one needs the "serial" field, because its path
        // does not name the room.
        QTest::newRow("remove blacklisted")
            << 11 << QByteArray("POST") << QByteArray("/open/room/blacklist/delete")
            << QByteArray("application/x-www-form-urlencoded")
            << QStringList{"account=20003", "password=" + pwd, "serial=10001", "uuid=" + uuid};
    }
    void calls()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, contentType);
        QFETCH(QStringList, fields);
        // All four pages live until the end of the function. The client of a running request is a
        // child of its page, so the page must still exist when the request reaches the server.
        panel_room_info info;
        panel_room_notice notice;
        panel_room_greet greet;
        panel_room_setting setting;
        // CancelManager and DeleteBlacklist receive a row and an account but no room, so they
        // depend on this call.
        setting.SetRoomId(kRoom);
        switch (step) {
        case 0: info.LoadDetail(kRoom); break;
        case 1: info.LoadPreferences(kRoom); break;
        // Both password boxes get the same text, since SaveInfo refuses to send anything when they
        // differ.
        case 2:
            SetText(&info, "roomNameEdit", "Room A");
            SetText(&info, "roomPwdEdit", "room-secret-8841");
            SetText(&info, "roomPwdConfirmEdit", "room-secret-8841");
            SetText(&info, "roomOwnerEdit", "10001");
            SetText(&info, "roomViceEdit1", "20001");
            SetText(&info, "roomViceEdit8", "20008");
            QVERIFY(info.SaveInfo(kRoom));
            break;
        case 3:
            // One gift box and two chat boxes are ticked. The expected fields show these three set
            // and the rest at false.
            info.findChild<QCheckBox*>("checkGiftScroll10")->setChecked(true);
            info.findChild<QCheckBox*>("checkChatForbidPrivate")->setChecked(true);
            info.findChild<QCheckBox*>("checkChatCloseRoom")->setChecked(true);
            info.SavePreferences(kRoom);
            break;
        case 4: notice.LoadNotice(kRoom); break;
        case 5: notice.SaveNotice(kRoom); break; // an empty notice is sent as ""
        case 6: greet.LoadGreeting(kRoom); break;
        case 7:
            SetText(&greet, "greetInfo", "hi & <b>welcome</b>");
            greet.SaveGreeting(kRoom);
            break;
        case 8: setting.LoadManagers(kRoom); break;
        case 9: setting.LoadBlacklist(kRoom); break;
        // The test has put no rows in the table, so the account in the request comes from the
        // argument and not from a cell.
        case 10: setting.CancelManager(0, "20002"); break;
        case 11: setting.DeleteBlacklist(0, "20003"); break;
        }
        // Cuts off the query, because requests are counted by path. A target without a question
        // mark comes through unchanged.
        const QByteArray path = target.split('?').first();
        // The request travels through the event loop, so its arrival has to be waited for before
        // it can be examined.
        QTRY_VERIFY(web.CountFor(path) >= 1);
        const WebRequest request = web.LastFor(path);
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, target);
        // Only the start is compared, which leaves room for a charset behind the type. The GET
        // rows expect an empty type, which fits any header.
        QVERIFY2(request.Header("Content-Type").startsWith(contentType), request.Header("Content-Type").constData());
        QCOMPARE(Fields(request), fields);
    }

    void loadsSendBothRequestsAtOnce()
    {
        // With the first reply of each pair held back for good, the second request can only show
        // up if the page does not wait for the first.
        web.SetStall(kDetail);
        web.SetStall(kManagers);
        panel_room_info info;
        panel_room_setting setting;
        info.LoadDetail(kRoom);
        setting.LoadManagers(kRoom);
        // The second of each pair goes out before the first is answered.
        QTRY_COMPARE(web.CountFor(kPreferences), 1);
        QTRY_COMPARE(web.CountFor(kBlacklist), 1);
        info.LoadDetail(0);
        setting.LoadManagers(0);
        QTest::qWait(50);
        QCOMPARE(web.CountFor(kDetail), 1);
    }

    void detailReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QStringList>("vice");
        QTest::addColumn<QStringList>("told"); // an unreadable detail is said to have failed
        // These are the texts detailReplies() types before loading, expected again wherever a
        // reply gives no usable list.
        const QStringList kept{"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8"};
        // An empty array clears all eight boxes, in contrast to a missing or mistyped one, which
        // leaves them alone. The owner arrives as a number and is shown as text.
        QTest::newRow("none") << QByteArray("{\"error\":0,\"data\":{\"name\":\"N\",\"owner\":10001,\"sub_owners\":[]}}")
                              << "N" << "10001" << QStringList{"", "", "", "", "", "", "", ""} << QStringList();
        QTest::newRow("three") << QByteArray("{\"error\":0,\"data\":{\"name\":\"N\",\"owner\":7,\"sub_owners\":[1,2,3]}}")
                               << "N" << "7" << QStringList{"1", "2", "3", "", "", "", "", ""} << QStringList();
        // There are eight boxes, so the ninth entry is dropped. Name and owner are absent from the
        // reply and keep what was typed.
        QTest::newRow("nine") << QByteArray("{\"error\":0,\"data\":{\"sub_owners\":[1,2,3,4,5,6,7,8,9]}}") << "old"
                              << "9999" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"} << QStringList();
        QTest::newRow("missing") << QByteArray("{\"error\":0,\"data\":{}}") << "old" << "9999" << kept << QStringList();
        // Each value has the wrong JSON type and is ignored on its own, without a message, because
        // the reply as a whole is still a success.
        QTest::newRow("mistyped") << QByteArray("{\"error\":0,\"data\":{\"name\":5,\"owner\":\"x\",\"sub_owners\":\"1\"}}")
                                  << "old" << "9999" << kept << QStringList();
        // A nonzero error makes the page ignore the data, even though a name is present. The
        // server's msg is appended to the toast.
        QTest::newRow("refused") << QByteArray("{\"error\":3,\"msg\":\"没有该房间号\",\"data\":{\"name\":\"N\"}}")
                                 << "old" << "9999" << kept << QStringList{"房间信息加载失败：没有该房间号"};
        // There is no msg to quote here, so the toast ends after the plain statement.
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << "old" << "9999" << kept
                                  << QStringList{"房间信息加载失败"};
    }
    void detailReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, name);
        QFETCH(QString, owner);
        QFETCH(QStringList, vice);
        QFETCH(QStringList, told);
        web.SetJson(kDetail, reply);
        // LoadDetail requests the preferences as well. Stalling them keeps exactly one client
        // alive, which the wait below counts on, and keeps their outcome out of the toasts.
        web.SetStall(kPreferences);
        panel_room_info info;
        SetText(&info, "roomNameEdit", "old");
        SetText(&info, "roomOwnerEdit", "9999");
        // The pointer from qPrintable is valid only until the end of the statement, so it is used
        // directly as an argument and never stored.
        for (int k = 1; k <= 8; ++k)
            SetText(&info, qPrintable(QStringLiteral("roomViceEdit%1").arg(k)), QStringLiteral("v%1").arg(k));
        info.LoadDetail(kRoom);
        QTRY_COMPARE(web.CountFor(kDetail), 1);
        // Handled once its client has gone; the preferences client still waits.
        QTRY_COMPARE(info.findChildren<HttpClient*>().size(), 1);
        // Leaves time for a late change or a second toast to appear before the values are
        // compared.
        QTest::qWait(50);
        QCOMPARE(Text(&info, "roomNameEdit"), name);
        QCOMPARE(Text(&info, "roomOwnerEdit"), owner);
        QCOMPARE(ViceOwners(&info), vice);
        QCOMPARE(toasts, told);
    }

    void detailHandsOverTheThumbnail()
    {
        // The address has no scheme, and the signal must hand it over exactly as received. The spy
        // is attached before the load so that it cannot miss the signal.
        web.SetJson(kDetail, "{\"error\":0,\"data\":{\"thumb\":\"//127.0.0.1/a.png\"}}");
        panel_room_info info;
        QSignalSpy thumbs(&info, &panel_room_info::NotifyUpdateRoomThumb);
        info.LoadDetail(kRoom);
        QTRY_COMPARE(thumbs.size(), 1);
        QCOMPARE(thumbs.at(0).at(0).toString(), QString("//127.0.0.1/a.png"));
    }

    void preferencesReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<bool>>("gift");
        QTest::addColumn<bool>("forbidPublic");
        QTest::addColumn<bool>("closed");
        // Matches the state preferencesReplies() sets up: checkGiftScroll1 ticked, which is index
        // 1.
        const QList<bool> kept{false, true, false, false};
        // Covers each mode that has a box. Mode 3, for example, expects only the fourth box
        // ticked, and room_closed false has to untick a box that was ticked before.
        for (int mode = 0; mode <= 3; ++mode) {
            QList<bool> gift{false, false, false, false};
            gift[mode] = true;
            QTest::addRow("mode %d", mode) << "{\"error\":0,\"data\":{\"gift_scroll_mode\":" + QByteArray::number(mode) +
                                                   ",\"forbid_public_chat\":true,\"room_closed\":false}}"
                                           << gift << true << false;
        }
        // A number without a box unticks all four instead of keeping the old choice. The two chat
        // values are absent and stay as they were.
        QTest::newRow("mode 5") << QByteArray("{\"error\":0,\"data\":{\"gift_scroll_mode\":5}}")
                                << QList<bool>{false, false, false, false} << false << true;
        QTest::newRow("missing") << QByteArray("{\"error\":0,\"data\":{}}") << kept << false << true;
        // Neither the string "0" nor the number 1 is converted: a mode has to be a number and a
        // flag a boolean.
        QTest::newRow("mistyped") << QByteArray("{\"error\":0,\"data\":{\"gift_scroll_mode\":\"0\",\"room_closed\":1}}")
                                  << kept << false << true;
        QTest::newRow("refused") << QByteArray("{\"error\":1,\"data\":{\"gift_scroll_mode\":0}}") << kept << false
                                 << true;
        QTest::newRow("not json") << QByteArray("nope") << kept << false << true;
    }
    void preferencesReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<bool>, gift);
        QFETCH(bool, forbidPublic);
        QFETCH(bool, closed);
        web.SetJson(kPreferences, reply);
        panel_room_info info;
        // Starts from ticked boxes, so that a value kept can be told from a value reset to
        // unticked.
        info.findChild<QCheckBox*>("checkGiftScroll1")->setChecked(true);
        info.findChild<QCheckBox*>("checkChatCloseRoom")->setChecked(true);
        info.LoadPreferences(kRoom);
        QTRY_COMPARE(web.CountFor(kPreferences), 1);
        // The request count shows only that the server was asked. The reply has been applied once
        // the page's single client is gone.
        QTRY_COMPARE(info.findChildren<HttpClient*>().size(), 0);
        QCOMPARE(GiftBoxes(&info), gift);
        QCOMPARE(info.findChild<QCheckBox*>("checkChatForbidPublic")->isChecked(), forbidPublic);
        QCOMPARE(info.findChild<QCheckBox*>("checkChatCloseRoom")->isChecked(), closed);
    }

    void giftBoxesExclusiveYetAllUncheckable()
    {
        panel_room_info info;
        auto* none = info.findChild<QCheckBox*>("checkGiftNoScroll");
        auto* ten = info.findChild<QCheckBox*>("checkGiftScroll10");
        // Uses click() rather than setChecked() so that the box behaves as it does for a user,
        // including the unticking of the others.
        none->click();
        QCOMPARE(GiftBoxes(&info), (QList<bool>{true, false, false, false}));
        ten->click();
        QCOMPARE(GiftBoxes(&info), (QList<bool>{false, false, true, false}));
        QCOMPARE(info.GiftScrollMode(), 2);
        // A second click on the ticked box clears it, which an exclusive QButtonGroup would not
        // allow. With nothing ticked the mode is 0, the same value as for no scrolling.
        ten->click();
        QCOMPARE(GiftBoxes(&info), (QList<bool>{false, false, false, false}));
        QCOMPARE(info.GiftScrollMode(), 0);
        // The page is never shown, so isVisible() would be false for every box. isHidden() is true
        // only for a box hidden explicitly.
        QVERIFY(info.findChild<QCheckBox*>("checkChatToVip")->isHidden());
        QVERIFY(info.findChild<QCheckBox*>("checkChatCloseFlim")->isHidden());
    }

    void passwordEdits_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("saved");
        // Two empty boxes count as equal, so the save goes ahead and sends the room password as an
        // empty string.
        QTest::newRow("both empty send an empty one") << "" << "" << true;
        QTest::newRow("equal sets it") << "room-secret-8841" << "room-secret-8841" << true;
        QTest::newRow("typo refused") << "room-secret-8841" << "typo-secret" << false;
        // Comparing only when the first box is filled would let this case through, so it has a row
        // of its own.
        QTest::newRow("only one typed") << "" << "typo-secret" << false;
    }
    void passwordEdits()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, saved);
        web.SetJson(kEdit, "{\"error\":0,\"msg\":\"ok\"}");
        web.SetJson(kPreferences, "{\"error\":0}");
        panel_room_info info;
        SetText(&info, "roomPwdEdit", password);
        SetText(&info, "roomPwdConfirmEdit", confirm);
        QCOMPARE(info.SaveInfo(kRoom), saved);
        if (!saved) {
            // Checked without waiting: the refusal is shown inside SaveInfo, before it returns
            // false.
            QCOMPARE(boxes, QStringList{"critical 提示 " + GetText("two_pwd_not_equal")});
            // Gives a request that was sent by mistake time to arrive, otherwise the count of zero
            // would prove little.
            QTest::qWait(100);
            QCOMPARE(web.Requests().size(), 0); // neither the data nor the preferences
            return;
        }
        QTRY_COMPARE(web.CountFor(kEdit), 1);
        // One call of SaveInfo also sends the preferences, so both requests are expected after a
        // successful check.
        QTRY_COMPARE(web.CountFor(kPreferences), 1);
        const QJsonObject body = QJsonDocument::fromJson(web.LastFor(kEdit).body).object();
        // toString() gives "" for a missing value too, so the type is checked first. Without this
        // the row with two empty boxes would pass even if the field were not sent.
        QVERIFY(body.value("room_password").isString());
        QCOMPARE(body.value("room_password").toString(), confirm);
        QTRY_COMPARE(boxes, QStringList{"information 提示 房间信息保存成功:ok"});
    }

    // The password boxes after a save: kept when it was saved or never reached
    // the server, emptied when the server refused it.
    void passwordsAfterSave_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("kept");
        QTest::newRow("saved") << 200 << QByteArray("{\"error\":0,\"msg\":\"ok\"}") << "room-secret-8841";
        QTest::newRow("refused") << 200 << QByteArray("{\"error\":7,\"msg\":\"bad room_password\"}") << "";
        // Status 200 with a body that is no JSON counts as a refusal, so the boxes are emptied.
        QTest::newRow("unreadable answer") << 200 << QByteArray("<html>") << "";
        // Status 500 counts as a failed transfer and not as an answer, so the typed password
        // remains for another attempt.
        QTest::newRow("transfer failed") << 500 << QByteArray("down") << "room-secret-8841";
    }
    void passwordsAfterSave()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, kept);
        if (status == 200)
            web.SetJson(kEdit, reply);
        else
            web.SetStatus(kEdit, status, reply);
        // Lets the preferences sent along by SaveInfo succeed, so that only the data save decides
        // the outcome.
        web.SetJson(kPreferences, "{\"error\":0}");
        panel_room_info info;
        SetText(&info, "roomPwdEdit", "room-secret-8841");
        SetText(&info, "roomPwdConfirmEdit", "room-secret-8841");
        QVERIFY(info.SaveInfo(kRoom));
        // The box appears when the reply to the save has been handled, which makes it the signal
        // that the password boxes can be read.
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(Text(&info, "roomPwdEdit"), kept);
        QCOMPARE(Text(&info, "roomPwdConfirmEdit"), kept);
    }

    // A failed save is told: a box for the data, a toast for the rest.
    void saveFailures_data()
    {
        // The page number selects the call: 0 saves the data, 1 the preferences, 2 the notice and
        // 3 the greeting. The path is the one request that is made to fail.
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::newRow("data refused") << 0 << kEdit << 200 << "box critical 提示 房间信息保存失败:名称已被占用";
        // The server's body "down" must not appear in the message. A failed transfer is described
        // by a fixed text, unlike a refusal, which quotes the msg.
        QTest::newRow("data network") << 0 << kEdit << 500 << "box critical 提示 房间信息保存失败:网络连接失败";
        QTest::newRow("preferences") << 1 << kPreferences << 200 << "toast 保存失败：名称已被占用";
        QTest::newRow("notice") << 2 << QByteArray("/open/room/notice/notice") << 200 << "toast 保存失败：名称已被占用";
        QTest::newRow("greeting network") << 3 << QByteArray("/open/room/greetings/greetings") << 500
                                          << "toast 保存失败：网络连接失败";
    }
    void saveFailures()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QString, told);
        // These successes come first and the failure for the tested path is set afterwards, so it
        // replaces one of them. SaveInfo sends two requests, and only the tested one may fail.
        web.SetJson(kEdit, "{\"error\":0,\"msg\":\"ok\"}");
        web.SetJson(kPreferences, "{\"error\":0}");
        if (status == 200)
            web.SetJson(path, "{\"error\":7,\"msg\":\"名称已被占用\"}");
        else
            web.SetStatus(path, status, "down");
        panel_room_info info;
        panel_room_notice notice;
        panel_room_greet greet;
        if (page == 0)
            QVERIFY(info.SaveInfo(kRoom));
        else if (page == 1)
            info.SavePreferences(kRoom);
        else if (page == 2)
            notice.SaveNotice(kRoom);
        else
            greet.SaveGreeting(kRoom);
        QTRY_VERIFY(boxes.size() + toasts.size() >= 1);
        // A second message might follow the first, so the test waits a little before it requires
        // exactly one.
        QTest::qWait(100);
        const QString got = boxes.isEmpty() ? "toast " + toasts.join('|') : "box " + boxes.join('|');
        // Short plain words: never the transfer's error text.
        QCOMPARE(got, told);
        QCOMPARE(boxes.size() + toasts.size(), 1);
    }

    void textLoads_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // The markup is expected character for character, not rendered or stripped.
        QTest::newRow("content") << QByteArray("{\"error\":0,\"data\":{\"content\":\"<b>x</b>\"}}") << "<b>x</b>";
        // Empty content is a valid answer and clears the box. Only a missing value or a failed
        // reply keeps the typed text.
        QTest::newRow("empty") << QByteArray("{\"error\":0,\"data\":{\"content\":\"\"}}") << "";
        QTest::newRow("missing") << QByteArray("{\"error\":0,\"data\":{}}") << "typed";
        QTest::newRow("refused") << QByteArray("{\"error\":2,\"data\":{\"content\":\"x\"}}") << "typed";
        QTest::newRow("not json") << QByteArray("][") << "typed";
    }
    void textLoads()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        // Both pages get the same reply, because notice and greeting are expected to treat it
        // alike.
        web.SetJson(kNoticeLoad, reply);
        web.SetJson(kGreetLoad, reply);
        panel_room_notice notice;
        panel_room_greet greet;
        SetText(&notice, "textNotice", "typed");
        SetText(&greet, "greetInfo", "typed");
        notice.LoadNotice(kRoom);
        greet.LoadGreeting(kRoom);
        // The sum reaches zero only when both pages have finished, so neither box is read too
        // early.
        QTRY_COMPARE(notice.findChildren<HttpClient*>().size() + greet.findChildren<HttpClient*>().size(), 0);
        QCOMPARE(Text(&notice, "textNotice"), shown);
        QCOMPARE(Text(&greet, "greetInfo"), shown);
    }

    // Of two loads of one page the newest wins; a stalled older one is dropped.
    void overlappingLoads()
    {
        int calls = 0;
        // The handler counts the notice requests: the first is left hanging and later ones are
        // answered at once.
        web.SetHandler([&calls](const WebRequest& request, WebResponse* response) {
            if (!request.path.startsWith("/open/room/notice/"))
                return false;
            if (++calls == 1) {
                response->mode = WebResponse::Mode::Stall;
                return true;
            }
            response->contentType = "application/json";
            response->body = "{\"error\":0,\"data\":{\"content\":\"newest\"}}";
            return true;
        });
        panel_room_notice notice;
        notice.LoadNotice(kRoom);
        // The first request must have reached the server before the second load starts. Otherwise
        // the newer one might be the one that gets stalled.
        QTRY_COMPARE(calls, 1);
        notice.LoadNotice(kRoom);
        QTRY_COMPARE(Text(&notice, "textNotice"), QString("newest"));
        // The stalled request never finishes by itself, so a count of zero shows that the newer
        // load disposed of the older client.
        QTRY_COMPARE(notice.findChildren<HttpClient*>().size(), 0);
        // Removed before the function ends, because the handler refers to the local counter.
        web.SetHandler(nullptr);
    }

    void listReplies_data()
    {
        QTest::addColumn<QByteArray>("managers");
        QTest::addColumn<QByteArray>("blacklist");
        QTest::addColumn<QStringList>("managerRows");
        QTest::addColumn<QStringList>("blacklistRows");
        // Managers come as objects with an account and blacklist entries as bare values, each as
        // string or number. An entry that cannot be read still gets a row with empty text, so
        // three entries always give three rows.
        QTest::newRow("lists") << QByteArray("{\"error\":0,\"data\":[{\"account\":\"10005\"},{\"account\":20002},{}]}")
                               << QByteArray("{\"error\":0,\"data\":[\"20003\",20004,{\"a\":1}]}")
                               << QStringList{"10005", "20002", ""} << QStringList{"20003", "20004", ""};
        // An empty list is a valid answer and removes the old row, while the refused replies below
        // keep it.
        QTest::newRow("empty") << QByteArray("{\"error\":0,\"data\":[]}") << QByteArray("{\"error\":0,\"data\":[]}")
                               << QStringList() << QStringList();
        QTest::newRow("refused") << QByteArray("{\"error\":1,\"data\":[]}") << QByteArray("{\"error\":1}")
                                 << QStringList{"old"} << QStringList{"old"};
        QTest::newRow("not a list") << QByteArray("{\"error\":0,\"data\":{}}") << QByteArray("x")
                                    << QStringList{"old"} << QStringList{"old"};
    }
    void listReplies()
    {
        QFETCH(QByteArray, managers);
        QFETCH(QByteArray, blacklist);
        QFETCH(QStringList, managerRows);
        QFETCH(QStringList, blacklistRows);
        web.SetJson(kManagers, managers);
        web.SetJson(kBlacklist, blacklist);
        panel_room_setting setting;
        // Both tables start with one row, so a kept list can be told from an emptied one.
        for (QTableWidget* table : {setting.ManagerTable(), setting.BlacklistTable()}) {
            table->setRowCount(1);
            table->setItem(0, 0, new QTableWidgetItem("old"));
        }
        // This one call fetches the blacklist too, so both tables are covered by it.
        setting.LoadManagers(kRoom);
        QTRY_COMPARE(web.CountFor(kBlacklist), 1);
        QTRY_COMPARE(setting.findChildren<HttpClient*>().size(), 0);
        QCOMPARE(Column(setting.ManagerTable()), managerRows);
        QCOMPARE(Column(setting.BlacklistTable()), blacklistRows);
        // Alignment is checked only where the first row came from the reply. The row "old" was
        // made by the test itself.
        if (!managerRows.isEmpty() && managerRows.first() != "old")
            QCOMPARE(setting.ManagerTable()->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
    }

    // "删除 " removes the first selected entry only; a refused removal puts it back.
    void removal_data()
    {
        QTest::addColumn<bool>("managers");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("after");
        // A successful removal is silent, and a refused one produces a single toast.
        QTest::addColumn<int>("toastsShown");
        QTest::newRow("manager") << true << QByteArray("{\"error\":0}") << QStringList{"b", "c"} << 0;
        QTest::newRow("manager refused") << true << QByteArray("{\"error\":403,\"msg\":\"没有该权限\"}")
                                         << QStringList{"a", "b", "c"} << 1;
        QTest::newRow("blacklisted") << false << QByteArray("{\"error\":0}") << QStringList{"b", "c"} << 0;
        QTest::newRow("blacklisted refused") << false << QByteArray("{\"error\":1,\"msg\":\"no\"}")
                                             << QStringList{"a", "b", "c"} << 1;
    }
    void removal()
    {
        QFETCH(bool, managers);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, after);
        QFETCH(int, toastsShown);
        const QByteArray path = RemovalPath(managers);
        web.SetJson(path, reply);
        panel_room_setting setting;
        QTableWidget* table = ListOfThree(setting, managers);
        // Needed so that "a" and "c" can be selected together, which shows that just the first of
        // them is removed.
        table->setSelectionMode(QAbstractItemView::MultiSelection);
        table->item(0, 0)->setSelected(true);
        table->item(2, 0)->setSelected(true);
        (managers ? setting.ManagerRemoveButton() : setting.BlacklistRemoveButton())->click();
        // The event loop has not run since the click, so no reply can have been handled and the
        // row was removed on the click alone.
        QCOMPARE(Column(table), QStringList({"b", "c"})); // at once, without waiting
        QTRY_COMPARE(web.CountFor(path), 1);
        QVERIFY(Fields(web.LastFor(path)).contains("account=a"));
        // Once the client is gone a refusal has been processed, and "a" must be back in its old
        // place at the top.
        QTRY_COMPARE(setting.findChildren<HttpClient*>().size(), 0);
        QCOMPARE(Column(table), after);
        QCOMPARE(toasts.size(), toastsShown);
        // Nothing selected: nothing sent.
        table->clearSelection();
        (managers ? setting.ManagerRemoveButton() : setting.BlacklistRemoveButton())->click();
        // The table still has rows but no selection. The count of 1 comes from the first click, so
        // the second one sent nothing.
        QTest::qWait(50);
        QCOMPARE(web.CountFor(path), 1);
    }

    // A refused removal whose answer comes after the list was reloaded leaves
    // the list as the server gave it: the entry is neither doubled nor brought back.
    void refusedRemovalAfterReload_data()
    {
        QTest::addColumn<bool>("managers");
        // Holds what the server lists on the reload, with or without "a". The table must show
        // exactly this both before and after the refusal arrives.
        QTest::addColumn<QStringList>("reloaded");
        QTest::newRow("manager still listed") << true << QStringList{"a", "b", "c"};
        QTest::newRow("manager gone meanwhile") << true << QStringList{"b", "c"};
        QTest::newRow("blacklisted still listed") << false << QStringList{"a", "b", "c"};
        QTest::newRow("blacklisted gone meanwhile") << false << QStringList{"b", "c"};
    }
    void refusedRemovalAfterReload()
    {
        QFETCH(bool, managers);
        QFETCH(QStringList, reloaded);
        const QByteArray path = RemovalPath(managers);
        WebResponse refusal;
        refusal.contentType = "application/json";
        refusal.body = "{\"error\":1,\"msg\":\"no\"}";
        // A held reply waits for ReleaseHeld(), which lets the test place the refusal after the
        // reload.
        refusal.mode = WebResponse::Mode::Held;
        web.SetResponse(path, refusal);
        // Both lists are built, whichever is tested, since LoadManagers fetches the blacklist as
        // well. They begin with the bracket only, and the closing one is added when the replies
        // are set.
        QByteArray managerList = "[", blacklistList = "[";
        for (const QString& account : reloaded) {
            // A size above 1 means that something follows the opening bracket, so a comma is due.
            // For "b" and "c" the manager list becomes [{"account":"b"},{"account":"c"} and the
            // blacklist ["b","c".
            managerList += (managerList.size() > 1 ? "," : "") + QByteArray("{\"account\":\"") + account.toUtf8() + "\"}";
            blacklistList += (blacklistList.size() > 1 ? "," : "") + QByteArray("\"") + account.toUtf8() + "\"";
        }
        web.SetJson(kManagers, "{\"error\":0,\"data\":" + managerList + "]}");
        web.SetJson(kBlacklist, "{\"error\":0,\"data\":" + blacklistList + "]}");

        panel_room_setting setting;
        QTableWidget* table = ListOfThree(setting, managers);
        table->item(0, 0)->setSelected(true);
        (managers ? setting.ManagerRemoveButton() : setting.BlacklistRemoveButton())->click();
        // The removal has to be waiting at the server before the reload starts, or the order under
        // test would not be certain.
        QTRY_COMPARE(web.HeldCount(), 1);
        if (managers)
            setting.LoadManagers(kRoom);
        else
            setting.LoadBlacklist(kRoom);
        QTRY_COMPARE(setting.findChildren<HttpClient*>().size(), 1); // only the removal still waits
        // At this point the list is purely the server's, and "a" may be back in it although its
        // removal is still undecided.
        QCOMPARE(Column(table), reloaded);
        web.ReleaseHeld();
        QTRY_COMPARE(toasts.size(), 1); // the refusal is still told
        QTRY_COMPARE(setting.findChildren<HttpClient*>().size(), 0);
        // With "a" still listed, putting it back would give a, a, b, c. With "a" gone, it would
        // bring back an entry the server no longer has.
        QCOMPARE(Column(table), reloaded);
    }
};

// The class with Q_OBJECT is declared in this .cpp file, so its moc output has to be included here
// for the program to link.
QTEST_MAIN(TestRoomMgrPages)
#include "tst_roommgr_pages.moc"
