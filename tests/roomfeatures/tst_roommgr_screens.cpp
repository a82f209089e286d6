// The room management dialog painted from the shipped installation folder
// with a room's data loaded: every page draws something of its own. With
// OSTRA_SCREENSHOT_DIR set the grabs are kept.

#include "core/tdatawork.h"
#include "roomfeatures/dialog_room_mgr.h"
#include "roomfeatures/roommgrcall.h"
#include "testpaths.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/tfbutton.h"
#include "ui/uimanage.h"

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
};

QTEST_MAIN(TestRoomMgrScreens)
#include "tst_roommgr_screens.moc"
