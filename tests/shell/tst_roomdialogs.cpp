// The dialogs a room window opens, each the way the room opens it, come up
// centred over the room's window, wherever that window stands.

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/roomframes.h"
#include "room/roomtestutil.h"
#include "room/twndroom.h"
#include "roomfeatures/roommgrcall.h"
#include "shell/dialog_setting.h"
#include "shell/settingsurl.h"
#include "shell/shellbox.h"
#include "tools/testchatserver/testchatserver.h"
#include "tools/testwebserver/testwebserver.h"

#include <QApplication>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// The room is the user's own, so that its management opens.
constexpr int kSelf = 100;
constexpr int kRoom = kSelf;

// Compares the exact class name from the meta-object, so a subclass of the wanted dialog is not
// found. Hidden windows are skipped, and null means that none is showing.
QWidget* ShownWindowOf(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    }
    return nullptr;
}
} // namespace

// The web server, chat server and hooks are set up once for the whole run, while init and cleanup
// enter and leave the room around each data row. A dialog opened in one row thus meets a newly
// entered room in the next.
class TestRoomDialogs : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer web;
    testchat::TestChatServer chat;
    std::unique_ptr<WorkHandler> connection;
    TWndRoom* window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(roomtest::Prepare(home));
        QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
        TDataWork::GetInstance()->LoadThemes();
        roomtest::SetSelf(kSelf, "me");
        QVERIFY(chat.Start(0));
        // Every web call of the dialogs gets an answer, and nothing opens a box.
        QVERIFY(web.Listen());
        SetSettingsWebBase(web.BaseUrl());
        RoomMgrCall::SetWebBase(web.BaseUrl());
        RoomMgrUi::SetBoxHook([](RoomMgrUi::BoxKind, const QString&, const QString&) {});
        RoomMgrUi::SetToastHook([](const QString&) {});
        // Answering Ok at once lets the calling code carry on without a user.
        ShellBox::SetHook([](ShellBox::Kind, const QString&, const QString&) { return QMessageBox::Ok; });
        InstallSettingsHooks();
    }
    void cleanupTestCase()
    {
        ShellBox::SetHook(nullptr);
        chat.Stop();
    }
    void init() { QVERIFY(roomtest::EnterRecordedRoom(chat, kRoom, window, connection)); }
    void cleanup() { roomtest::LeaveRoom(window, connection); }

    void centredOverTheRoom_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QRect>("room");
        // With QRect's integer centre, this room is centred at (649, 389) and the right one at
        // (949, 629). A dialog placed at a fixed spot, such as the middle of the screen, cannot
        // match both.
        const QRect left(20, 40, 1260, 700);
        const QRect right(320, 280, 1260, 700);
        for (const char* dialog : {"Dialog_RedPacket", "Dialog_Rob_RedPacket", "dialog_exchange",
                                   "dialog_group_gift", "dialog_setting", "dialog_room_mgr"}) {
            QTest::addRow("%s, room left", dialog) << dialog << left;
            QTest::addRow("%s, room right", dialog) << dialog << right;
        }
    }
    void centredOverTheRoom()
    {
        QFETCH(QString, dialog);
        QFETCH(QRect, room);
        // The keys are the dialogs' class names, so one string picks the opener here and finds the
        // window afterwards. The lambdas read window when they are called.
        const QHash<QString, std::function<void()>> open{
            {"Dialog_RedPacket", [this] { window->ShowRedPacketSender(); }},
            {"Dialog_Rob_RedPacket", [this] { window->OpenRedPacket(0, 70001); }},
            {"dialog_exchange", [this] { window->ShowExchange(); }},
            {"dialog_group_gift", [this] { window->Request_TradeGift(0, kGroupGiftId, 1); }},
            {"dialog_setting", [this] { window->OnButtonClicked(nullptr, QStringLiteral("btnSettings")); }},
            {"dialog_room_mgr", [this] { window->OpenRoomManager(); }},
        };
        window->setGeometry(room);
        // Makes sure the window really stands where it was put, so that a later mismatch is down
        // to the dialog.
        QCOMPARE(window->frameGeometry().center(), room.center());
        // A name without an entry would give an empty std::function, and calling that throws. A
        // new row therefore needs an opener in the table as well.
        open.value(dialog)();
        QWidget* shown = ShownWindowOf(dialog.toLatin1().constData());
        QVERIFY(shown);
        // A dialog smaller than the room in both directions has room to be misplaced, which gives
        // the centre check its meaning.
        QVERIFY(shown->width() < room.width() && shown->height() < room.height());
        QCOMPARE(shown->frameGeometry().center(), room.center());
    }
};

QTEST_MAIN(TestRoomDialogs)
#include "tst_roomdialogs.moc"
