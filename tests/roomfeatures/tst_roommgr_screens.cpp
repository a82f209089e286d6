// The room management dialog painted from the shipped installation folder
// with a room's data loaded: every page draws something of its own, and a
// detail that cannot be read is said in a notice the owner sees. With
// OSTRA_SCREENSHOT_DIR set the grabs are kept.

#include "core/tdatawork.h"
#include "roomfeatures/dialog_room_mgr.h"
#include "roomfeatures/roommgrcall.h"
#include "testpaths.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/tfbutton.h"
#include "ui/toastwidget.h"
#include "ui/uimanage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

class TestRoomMgrScreens : public QObject {
    Q_OBJECT
private:
    TestWebServer web;

    static void Keep(const QImage& image, const QString& name)
    {
        const QString dir = qEnvironmentVariable("OSTRA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(dir + "/" + name + ".png");
    }

    // The notice on screen with this text, null when none is.
    static ToastWidget* ShownToast(const QString& text)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* toast = qobject_cast<ToastWidget*>(top);
            if (toast && toast->isVisible() && toast->MessageLabel() && toast->MessageLabel()->text() == text)
                return toast;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        qputenv("OSTRA_HOME", (TestBinaryDir() + QStringLiteral("/ostra_home")).toUtf8());
        TDataWork* dfg = TDataWork::GetInstance();
        QVERIFY(dfg->LoadConfig());
        QVERIFY(dfg->LoadTextConfig());
        dfg->LoadThemes();
        QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
        tagMemberInfo self(10001);
        self.uuid = "uuid-10001";
        dfg->SetSelf(self);
        QVERIFY(web.Listen());
        web.SetJson("/open/room/wnd/detail/10001",
                    "{\"error\":0,\"data\":{\"name\":\"星光主播的小屋\",\"owner\":10001,\"sub_owners\":[10003,10005]}}");
        web.SetJson("/open/room/wnd/preferences/10001",
                    "{\"error\":0,\"data\":{\"gift_scroll_mode\":2,\"forbid_private_chat\":true}}");
        web.SetJson("/open/room/notice/uuid-10001/10001", "{\"error\":0,\"data\":{\"content\":\"今晚八点才艺大赛\"}}");
        web.SetJson("/open/room/greetings/uuid-10001/10001", "{\"error\":0,\"data\":{\"content\":\"欢迎来到小屋\"}}");
        web.SetJson("/open/room/management/list/10001", "{\"error\":0,\"data\":[{\"account\":\"10005\"}]}");
        web.SetJson("/open/room/blacklist/uuid-10001/10001", "{\"error\":0,\"data\":[\"20004\",\"20002\"]}");
        RoomMgrCall::SetWebBase(web.BaseUrl());
    }

    void everyPageDrawsItsOwnContent()
    {
        dialog_room_mgr dialog;
        dialog.SetRoomId(10001);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<QImage> grabs;
        const char* const pages[] = {"btn_room_info", "btn_room_notice", "btn_room_greet", "btn_room_setting"};
        const char* const loads[] = {"/open/room/wnd/preferences/10001", "/open/room/notice/uuid-10001/10001",
                                     "/open/room/greetings/uuid-10001/10001", "/open/room/blacklist/uuid-10001/10001"};
        for (int i = 0; i < 4; ++i) {
            dialog.PageButton(pages[i])->click();
            QTRY_COMPARE(web.CountFor(loads[i]), 1);
            QTest::qWait(200);
            const QImage page = dialog.Pages()->grab().toImage();
            for (const QImage& other : grabs)
                QVERIFY2(page != other, pages[i]);
            grabs << page;
            Keep(dialog.grab().toImage(), QStringLiteral("roommgr_%1").arg(pages[i]));
        }
    }

    // Opened as the room opens it, over a detail answer cut short: the boxes
    // keep what they held, and a notice says the load failed, over the dialog
    // (which stays on top), not in a corner of the screen.
    void unreadableDetailIsShown_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("declared"); // 0: the cut text is the whole answer
        const QByteArray cut("{\"error\":0,\"data\":{\"name\":\"星光");
        QTest::newRow("cut text") << cut << qint64(0);
        QTest::newRow("connection closed early") << cut << qint64(400);
    }
    void unreadableDetailIsShown()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, declared);
        const QByteArray path("/open/room/wnd/detail/10002");
        if (declared > 0)
            web.SetCutOff(path, reply, declared);
        else
            web.SetJson(path, reply);
        const int before = web.CountFor(path);
        dialog_room_mgr dialog;
        dialog.SetRoomId(10002);
        dialog.LoadPage(10002);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE(web.CountFor(path), before + 1);
        QPointer<ToastWidget> toast;
        QTRY_VERIFY_WITH_TIMEOUT(toast = ShownToast(QStringLiteral("房间信息加载失败")), 10000);
        // The dialog's own notice, kept above it, across its foot.
        QCOMPARE(toast->parentWidget(), static_cast<QWidget*>(&dialog));
        const QRect frame = dialog.frameGeometry();
        QVERIFY2(toast->x() >= frame.left() && toast->x() + toast->width() <= frame.right(),
                 qPrintable(QStringLiteral("%1 of %2 px at %3").arg(toast->x()).arg(toast->width()).arg(frame.left())));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("roomNameEdit"));
        QVERIFY(name);
        QVERIFY(!name->text().contains(QStringLiteral("星光")));
    }
};

QTEST_MAIN(TestRoomMgrScreens)
#include "tst_roommgr_screens.moc"
