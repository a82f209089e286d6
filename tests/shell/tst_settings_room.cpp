// The settings dialog as a room window opens it: "btnSettings" reaches the
// shell's opener, one dialog per room, and a saved nickname leaves the room's
// connection as request 34.

#include "connection/workhandler.h"
#include "core/httpclient.h"
#include "core/tdatawork.h"
#include "room/roomtestutil.h"
#include "room/twndroom.h"
#include "shell/dialog_setting.h"
#include "shell/settingspages.h"
#include "shell/settingsurl.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/tfbutton.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {
// The same id comes back at the end of the test as the first four bytes of the captured payload.
constexpr int kSelf = 100;
constexpr int kRoom = 55;

// The payloads of message 34 in a stream of frames.
QList<QByteArray> NicknameFrames(const QByteArray& stream)
{
    QList<QByteArray> out;
    int at = 0;
    // A frame takes at least ten bytes: a little-endian length at offset 0 that counts the whole
    // frame, and the type at offset 4. A payload of 36 bytes thus comes with a length of 46. An
    // unfinished tail ends the loop, so a caller can parse a growing stream again from its start.
    while (at + 10 <= stream.size()) {
        const int length = qFromLittleEndian<qint32>(stream.constData() + at);
        // A length below ten would stall the loop or move it backwards, and one past the end
        // belongs to a frame that has not fully arrived.
        if (length < 10 || at + length > stream.size())
            break;
        if (stream.at(at + 4) == 34)
            out << stream.mid(at + 10, length - 10);
        at += length;
    }
    return out;
}
} // namespace

class TestSettingsRoom : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer web;

private slots:
    void initTestCase()
    {
        QVERIFY(roomtest::Prepare(home));
        QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
        TDataWork::GetInstance()->LoadConfig();
        roomtest::SetSelf(kSelf, "me");
        QVERIFY(web.Listen());
        web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{}}");
        web.SetJson("/open/member/extra", "{\"error\":0}");
        SetSettingsWebBase(web.BaseUrl());
        InstallSettingsHooks();
    }

    void settingsButtonOpensOneDialogAndNicknameGoesOut()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto* window = new TWndRoom;
        auto connection = std::make_unique<WorkHandler>(window, 1);
        connection->Start("127.0.0.1", server.serverPort(), kRoom);
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* peer = server.nextPendingConnection();
        // The window gets a bare pointer; the connection stays owned by the test, which decides
        // when it ends.
        window->EnterRoom(kRoom, connection.get());

        // The sender may be null here because the name alone selects the action.
        window->OnButtonClicked(nullptr, "btnSettings");
        auto* dialog = window->findChild<dialog_setting*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->Room(), static_cast<QWidget*>(window));
        dialog->close();
        // Closing must only hide the dialog: the second click has to bring back the same object,
        // not a sibling.
        window->OnButtonClicked(nullptr, "btnSettings");
        QCOMPARE(window->findChildren<dialog_setting*>().size(), 1);
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE(web.CountFor("/open/member/profile"), 1); // made once
        QTRY_VERIFY(dialog->findChildren<HttpClient*>().isEmpty()); // and answered

        dialog->ProfilePage()->findChild<QLineEdit*>("edit_nickname")->setText("新名字");
        dialog->PageButton("btn_info")->click();
        dialog->Commit();
        QVERIFY(!dialog->isVisible());
        // Only after the web server's success, and once.
        QByteArray received;
        // The macro evaluates its expression again and again, so each attempt adds the newly
        // arrived bytes and parses the whole stream anew; a frame split over two reads is still
        // found.
        QTRY_VERIFY_WITH_TIMEOUT(NicknameFrames(received += peer->readAll()).size() == 1, 5000);
        // The loop above stops at the first match; this pause gives a second frame time to show
        // itself.
        QTest::qWait(200);
        QCOMPARE(NicknameFrames(received += peer->readAll()).size(), 1);
        const QByteArray payload = NicknameFrames(received).first();
        // Four bytes of user id and a name field of 32 bytes. The three characters take nine bytes
        // in UTF-8, and reading the field as a C string stops at the zero after them.
        QCOMPARE(payload.size(), 36);
        QCOMPARE(qFromLittleEndian<qint32>(payload.constData()), kSelf);
        QCOMPARE(QString::fromUtf8(payload.mid(4, 32).constData()), QString("新名字"));

        window->ExitRoom();
        // The handler was built with the window as receiver, so it is detached and destroyed
        // before the window is deleted.
        connection->SetReceiver(nullptr);
        connection.reset();
        delete window;
    }
};

QTEST_MAIN(TestSettingsRoom)
#include "tst_settings_room.moc"
