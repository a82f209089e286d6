// The room window's red packets against the local platform server's classes
// on free ports: the "redpacket" link of a chat line reaches the grab dialog
// for a packet not grabbed yet and the result list for one grabbed, a link
// that is not two numbers opens nothing, and the dialogs go with the window,
// also while the grab dialog is open.

#include "roomfeatures/dialog_redpacket.h"
#include "roomplatformfixture.h"
#include "ui/spritebutton.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {
constexpr int kRoom = 1001;
constexpr int kSelf = 10001; // enough coins for a packet

template <class T> T* TopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget))
            return found;
    }
    return nullptr;
}

template <class T> bool Shown()
{
    T* dialog = TopLevel<T>();
    return dialog && dialog->isVisible();
}
} // namespace

class TestRoomRedPackets : public QObject, protected roomtest::PlatformRoomFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void linkOpensGrabThenList();
    void malformedLinksOpenNothing();
    void unknownPacketShowsNoSender();
    void windowClosedWithTheGrabDialogOpen();
    void senderNameKeepsArgumentMarkers();

private:
    bool OpenRoom();
    // The link of the newest sent-packet line in the private pane.
    QString PacketLink();
};

void TestRoomRedPackets::initTestCase()
{
    QVERIFY(PrepareClient());
    QVERIFY(StartServer());
}

void TestRoomRedPackets::cleanupTestCase()
{
    server.reset();
}

void TestRoomRedPackets::cleanup()
{
    CloseRoom();
}

bool TestRoomRedPackets::OpenRoom()
{
    const platform_demo::Account* account = server->Demo().FindUser(kSelf);
    return account && PlatformRoomFixture::OpenRoom(kRoom, kSelf, account->password);
}

QString TestRoomRedPackets::PacketLink()
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    if (!page)
        return {};
    return roomtest::Eval(page, "(function(){var a=document.querySelectorAll(\"#lines .msg.redpacket a.act\");"
                                "return a.length?a[a.length-1].getAttribute('href'):'';})()")
        .toString();
}

void TestRoomRedPackets::linkOpensGrabThenList()
{
    QVERIFY(OpenRoom());
    window->Request_SendRedPacket(60000, 2, 0);
    QString link;
    QTRY_VERIFY_WITH_TIMEOUT(!(link = PacketLink()).isEmpty(), roomtest::kGuiWaitMs);
    const QString token = link.section(QLatin1Char(':'), 2);
    QCOMPARE(link, QStringLiteral("redpacket:/%1:%2").arg(kSelf).arg(token));
    QVERIFY(token.toInt() > 65535);

    // Not grabbed yet: the grab dialog, with the sender as the table knows it.
    window->OnWebLink(link);
    auto* grab = TopLevel<Dialog_Rob_RedPacket>();
    QVERIFY(grab && grab->isVisible());
    QCOMPARE(grab->Title()->text(), QStringLiteral("星光主播(%1) 的红包").arg(kSelf));
    QVERIFY(!Shown<Dialog_List_RedPacket>());

    // Opening it grabs one share; the list that comes back names the own share.
    grab->OpenButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(journal->Has(QStringLiteral("red packet %1 grabbed by %2").arg(token).arg(kSelf)
                                              .toStdString()),
                             roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Shown<Dialog_List_RedPacket>(), roomtest::kGuiWaitMs);
    auto* list = TopLevel<Dialog_List_RedPacket>();
    QCOMPARE(list->Model()->rowCount(), 1);
    QCOMPARE(list->Model()->item(0, 0)->text(), QStringLiteral("星光主播(%1)").arg(kSelf));
    QVERIFY(list->Model()->item(0, 1)->text().toInt() >= 1);
    QVERIFY(!grab->isVisible());

    // Grabbed: the same link shows the list again, never the grab dialog.
    list->hide();
    window->OnWebLink(link);
    QVERIFY(list->isVisible());
    QVERIFY(!grab->isVisible());
    QTest::qWait(300);
    QCOMPARE(journal->Count(QStringLiteral("grabbed by %1").arg(kSelf).toStdString()), size_t(1));
}

void TestRoomRedPackets::malformedLinksOpenNothing()
{
    QVERIFY(OpenRoom());
    // One window for all: opening a room is slow.
    for (const char* link : {"redpacket:/10001", "redpacket:/10001:65536:1", "redpacket:/abc:65536",
                             "redpacket:/10001:65x", "redpacket:/", "redpacket:/:65536"}) {
        window->OnWebLink(QString::fromLatin1(link));
        QVERIFY2(!Shown<Dialog_Rob_RedPacket>(), link);
        QVERIFY2(!Shown<Dialog_List_RedPacket>(), link);
    }
}

void TestRoomRedPackets::unknownPacketShowsNoSender()
{
    QVERIFY(OpenRoom());
    window->OnWebLink(QStringLiteral("redpacket:/1:99"));
    auto* grab = TopLevel<Dialog_Rob_RedPacket>();
    QVERIFY(grab && grab->isVisible());
    QCOMPARE(grab->Title()->text(), QStringLiteral("(0) 的红包"));
    grab->OpenButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(journal->Has("grab of red packet 99"), roomtest::kGuiWaitMs);
    QVERIFY(!Shown<Dialog_List_RedPacket>());
}

// A nickname holding "%2" is shown as it stands, never filled with the id.
void TestRoomRedPackets::senderNameKeepsArgumentMarkers()
{
    platform_demo::ProfileStore& profiles = server->Shared().Profiles();
    const std::string before = profiles.NicknameOf(*server->Demo().FindUser(kSelf));
    profiles.SetNickname(kSelf, "星光%2主播");
    server->Shared().Wallets().Credit(*server->Demo().FindUser(kSelf), 60000, 0); // this packet's coins
    const bool opened = OpenRoom();
    if (opened)
        window->Request_SendRedPacket(60000, 2, 0);
    QString link;
    const bool sent = opened && QTest::qWaitFor([&] { return !(link = PacketLink()).isEmpty(); }, roomtest::kGuiWaitMs);
    profiles.SetNickname(kSelf, before);
    QVERIFY(sent);
    window->OnWebLink(link);
    auto* grab = TopLevel<Dialog_Rob_RedPacket>();
    QVERIFY(grab && grab->isVisible());
    // The marker stays as it stands; the name may be cut to fit, never its "(id) 的红包".
    const QString title = grab->Title()->text();
    QVERIFY2(title.startsWith(QStringLiteral("星光%2")), qPrintable(title));
    QVERIFY2(title.endsWith(QStringLiteral("(") + QString::number(kSelf) + QStringLiteral(") 的红包")), qPrintable(title));
}

void TestRoomRedPackets::windowClosedWithTheGrabDialogOpen()
{
    QVERIFY(OpenRoom());
    window->Request_SendRedPacket(50000, 3, 0);
    QString link;
    QTRY_VERIFY_WITH_TIMEOUT(!(link = PacketLink()).isEmpty(), roomtest::kGuiWaitMs);
    window->OnWebLink(link);
    QPointer<Dialog_Rob_RedPacket> grab = TopLevel<Dialog_Rob_RedPacket>();
    QVERIFY(grab && grab->isVisible());
    window->ShowRedPacketSender();
    QPointer<Dialog_RedPacket> send = TopLevel<Dialog_RedPacket>();
    QVERIFY(send && send->isVisible());
    QPointer<SpriteButton> open = grab->OpenButton();

    // The window goes while both dialogs show: they go with it, and nothing
    // of them is left to click into the freed room.
    cleanup();
    QVERIFY(!grab);
    QVERIFY(!send);
    QVERIFY(!open);
    QVERIFY(!TopLevel<Dialog_Rob_RedPacket>());
    QTest::qWait(300); // nothing left to post into
}

QTEST_MAIN(TestRoomRedPackets)
#include "tst_roomredpackets.moc"
