// The room's chat tool bar and bottom bar over a real room connection to a
// recording chat server and a recording web server: the composer's
// fragments and frames, texts too long for the wire or sent while the
// connection is being restored or lost, the room's other actions refused
// while it is down, colour words and dice,
// the volume slider, the tool-bar pages, and a room deleted with its
// windows open.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "media/cavzego.h"
#include "room/redpacketdialogs.h"
#include "room/tdialog_message.h"
#include "room/temojiwidget.h"
#include "room/tspeakslider.h"
#include "room/twndroom.h"
#include "roomfeatures/dialog_redpacket.h"
#include "roomfeatures/tuigift.h"
#include "roomframes.h"
#include "roomtestutil.h"
#include "tools/testchatserver/testchatserver.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/dialog_web.h"
#include "ui/spritebutton.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwebbase.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

using testchat::Frame;

namespace {
constexpr int kSelf = 10001;
constexpr int kRoom = 1001;
// Both values hold characters with a meaning in URLs (slash, space, ampersand, equals sign,
// question mark), so toolPages can tell an encoded value from a raw one.
const char kUuid[] = "u/1 x";
const char kPassword[] = "p&w=d?";


// Writes the shared user config, which outlasts a test, so each test that depends on the font sets
// all of it. Call it before building a composer, because a composer takes its font from here when
// it is created.
void SetNotifyFont(bool bold, bool italic, bool underline, const QColor& color, int size)
{
    UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    config->NotifyMsgFontName = QStringLiteral("SimSun");
    config->NotifyMsgBontBold = bold;
    config->NotifyMsgFontItalic = italic;
    config->NotifyMsgFontUnderline = underline;
    config->NotifyMsgFontColor = color;
    config->NotifyMsgFontSize = size;
}
} // namespace

// The chat server, the web server and the home directory last for the whole run; the window and
// its connection are made anew for every data row. Tests that take the server away rely on cleanup
// to bring it back for the next row.
class TestRoomToolbar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void composerSendsItsFragment_data();
    void composerSendsItsFragment();
    void composerFontIsRemembered();
    void textsTooLongStay_data();
    void textsTooLongStay();
    void textsWhileReconnectingStay_data();
    void textsWhileReconnectingStay();
    void actionsWhileDownAreRefused_data();
    void actionsWhileDownAreRefused();
    void sendAfterGiveUpSaysTheLoss();
    void colourWordsAndDice_data();
    void colourWordsAndDice();
    void speakerButtonAndSlider_data();
    void speakerButtonAndSlider();
    void toolPages_data();
    void toolPages();
    void roomDeletedWithItsWindowsOpen();

private:
    bool PrivatePaneHas(const QString& text);
    int PrivatePaneCount(const QString& text);
    // The room's server goes away; its connection tries again and again.
    void TakeServerAway();
    // The chat input for mode 0, else the editor of a new composer of that mode.
    QTextEdit* Editor(int mode, std::unique_ptr<TDialog_Message>& composer);
    // Runs an action, then a marker request; the frames that arrived before the marker.
    std::vector<Frame> FramesOf(const std::function<void()>& action);
    // Gives null when the form has no such name or the object found is not a widget; callers check
    // before clicking where the name comes from a row.
    QWidget* Widget(const char* name) { return qobject_cast<QWidget*>(window->Form().FindWidget(QLatin1String(name))); }

    QTemporaryDir home;
    testchat::TestChatServer server;
    TestWebServer web;
    std::unique_ptr<WorkHandler> connection;
    // Valid from init to cleanup only. sendAfterGiveUpSaysTheLoss replaces it halfway through a
    // test, so pointers taken from the window must be fetched after that.
    TWndRoom* window = nullptr;
};

void TestRoomToolbar::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->LoadThemes();
    // The user is stored twice on purpose with different uuids: the self record has kUuid, the
    // member record "listed-uuid". The tool pages then show which of the two each address is built
    // from.
    tagMemberInfo self(kSelf);
    self.nickname = "owner";
    self.uuid = kUuid;
    self.mw_pwd = kPassword;
    dfg->SetSelf(self);
    tagMemberInfo listed(kSelf);
    listed.nickname = "owner";
    listed.uuid = "listed-uuid";
    dfg->UpdateMember(listed);
    QVERIFY(server.Start(0));
    QVERIFY(web.Listen());
    // Every path gets the same small page, so the tests judge a request by its target alone and
    // not by what comes back.
    web.SetHandler([](const WebRequest&, WebResponse* response) {
        response->contentType = "text/html";
        response->body = "<html><body>page</body></html>";
        return true;
    });
    const QString base = web.BaseUrl();
    dfg->SetConfigValue("recharge_url", base + "/home/payment/recharge");
    dfg->SetConfigValue("ranking_url", base + "/home/wnd/rank/room");
    dfg->SetConfigValue("car_url", base + "/home/wnd/garage");
    // The two game addresses are templates with places for the account and the password, while the
    // three above are bases to which the path and query are added.
    dfg->SetConfigValue("gamer1_url", base + "/?uuid=%1&passwd=%2");
    dfg->SetConfigValue("gamer2_url", base + "/game/?account=%1&pwd=%2");
    // Chat lines need right 1.
    std::lock_guard<std::mutex> lock(RightsTable::GetInstance()->Mutex());
    // The guard holds the table's mutex until the function returns. Keep this the last step, since
    // a later call that takes the same non-recursive mutex would block on itself.
    RightsTable::GetInstance()->ResetEntry(1, 0, 0);
}

void TestRoomToolbar::init()
{
    QVERIFY(roomtest::EnterRecordedRoom(server, kRoom, window, connection));
}

// Also called by hand from roomDeletedWithItsWindowsOpen, after which Qt Test runs it once more,
// so both steps have to cope with a room that has already been left.
void TestRoomToolbar::cleanup()
{
    roomtest::LeaveRoom(window, connection);
    server.Restart(); // listening again after a test that failed while it refused
}

// False also means that the pane has no view yet, so a negated check says something only after the
// pages have loaded.
bool TestRoomToolbar::PrivatePaneHas(const QString& text)
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    return page && roomtest::Eval(page, "document.getElementById('lines').textContent").toString().contains(text);
}

// Splitting a text at n occurrences gives n + 1 pieces, hence the minus one: "aXbX" split at X
// gives three pieces, a count of 2. The text is put between single quotes as it is, so it must
// hold no apostrophe or backslash. Without a pane the answer is -1, which cannot pass for a count
// of zero.
int TestRoomToolbar::PrivatePaneCount(const QString& text)
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    if (!page)
        return -1;
    const QString script = QStringLiteral("document.getElementById('lines').textContent.split('%1').length - 1");
    return roomtest::Eval(page, script.arg(text)).toInt();
}

void TestRoomToolbar::TakeServerAway()
{
    // Refusing comes before dropping, otherwise the connection could be back before the server
    // stops accepting. The frames are cleared last, once the connection knows it is down, so that
    // whatever is recorded later was sent after the loss.
    server.Refuse();
    server.DropAll();
    QTRY_VERIFY_WITH_TIMEOUT(!connection->IsNetUp(), 5000);
    server.ClearFrames();
}

// The caller's pointer owns a new composer and must outlive the returned editor. For mode 0 it
// stays null, and textsTooLongStay uses that to pick the way of sending.
QTextEdit* TestRoomToolbar::Editor(int mode, std::unique_ptr<TDialog_Message>& composer)
{
    if (mode == 0)
        return window->ChatInput();
    composer = std::make_unique<TDialog_Message>(mode, window);
    return composer->Editor();
}

std::vector<Frame> TestRoomToolbar::FramesOf(const std::function<void()>& action)
{
    return roomtest::FramesOf(server, *connection, kRoom, kSelf, action);
}

void TestRoomToolbar::composerSendsItsFragment_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<bool>>("styles"); // bold, italic, underline
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("msgid");
    QTest::addColumn<QString>("fragment");
    const QList<bool> plain {false, false, false};
    QTest::newRow("notice: bold innermost, then italic, then underline")
        << 1 << QList<bool> {true, true, true} << QColor(255, 0, 0) << 18 << "hi" << 10
        << "<font style='font-family:SimSun;font-size:18px;color:#FF0000'><u><i><b>hi</b></i></u></font>";
    // The red part, 10, is 0A in hex: each part keeps its leading zero, so the colour always has
    // six digits.
    QTest::newRow("speaker: colour #0AABFF")
        << 2 << plain << QColor(10, 171, 255) << 24 << "hi" << 11
        << "<font style='font-family:SimSun;font-size:24px;color:#0AABFF'>hi</font>";
    QTest::newRow("invalid colour is black")
        << 1 << plain << QColor() << 18 << "hi" << 10
        << "<font style='font-family:SimSun;font-size:18px;color:#000000'>hi</font>";
    // The line break splits the text into two paragraphs. Only "one" goes out, yet the whole
    // editor is empty afterwards.
    QTest::newRow("only the first of two paragraphs")
        << 1 << plain << QColor(255, 0, 0) << 18 << "one\ntwo" << 10
        << "<font style='font-family:SimSun;font-size:18px;color:#FF0000'>one</font>";
    // The quote is turned into an apostrophe first and then escaped, so it arrives as &#39;, while
    // the angle brackets become entities and cannot act as a tag.
    QTest::newRow("double quotes become apostrophes, markup stays text")
        << 2 << plain << QColor(255, 0, 0) << 18 << "say \"<b>\"" << 11
        << "<font style='font-family:SimSun;font-size:18px;color:#FF0000'>say &#39;&lt;b&gt;&#39;</font>";
    // Message id 0 marks a row where nothing may be sent; it is never compared with a frame.
    QTest::newRow("blanks send nothing") << 1 << plain << QColor(255, 0, 0) << 18 << "  \n " << 0 << "";
}

void TestRoomToolbar::composerSendsItsFragment()
{
    QFETCH(int, mode);
    QFETCH(QList<bool>, styles);
    QFETCH(QColor, color);
    QFETCH(int, size);
    QFETCH(QString, typed);
    QFETCH(int, msgid);
    QFETCH(QString, fragment);
    // The font has to be in the config before the next line, where the composer reads it.
    SetNotifyFont(styles[0], styles[1], styles[2], color, size);
    TDialog_Message composer(mode, window);
    composer.Editor()->insertPlainText(typed);
    const std::vector<Frame> frames = FramesOf([&] { composer.OnButtonClicked(nullptr, QStringLiteral("btn_send")); });
    if (msgid == 0) {
        // Text that was not sent stays exactly as typed, blanks and line break included.
        QCOMPARE(int(frames.size()), 0);
        QCOMPARE(composer.Editor()->toPlainText(), typed);
        return;
    }
    QCOMPARE(int(frames.size()), 1);
    const Frame& f = frames.front();
    QCOMPARE(f.msgid, msgid);
    QCOMPARE(roomtest::FieldAt(f.payload, 0, 4), uint32_t(kRoom));
    QCOMPARE(roomtest::FieldAt(f.payload, 4, 4), uint32_t(kSelf));
    const QString sent = QString::fromStdString(testchat::LeText(f.payload, 12, 1024));
    QCOMPARE(sent, fragment);
    // The two bytes at offset 8 hold the length of the whole fragment in UTF-8 bytes, tags
    // included, not of the typed text. For the speaker row with "hi" that is 71: 62 for the
    // opening tag, 2 for the text and 7 for the closing tag.
    QCOMPARE(roomtest::FieldAt(f.payload, 8, 2), uint32_t(sent.toUtf8().size()));
    QVERIFY(composer.Editor()->toPlainText().isEmpty());
}

void TestRoomToolbar::composerFontIsRemembered()
{
    // Starts from size 18 without bold, so that 24 and bold below can only come from the controls.
    SetNotifyFont(false, false, false, QColor(255, 0, 0), 18);
    window->ShowMessageDialog(1);
    TDialog_Message* composer = window->MessageDialog();
    QVERIFY(composer && composer->isVisible());
    QCOMPARE(composer->windowTitle(), QStringLiteral("发送消息"));
    auto* size = qobject_cast<QComboBox*>(composer->Registry().FindWidget(QStringLiteral("com_font_size")));
    auto* bold = qobject_cast<UISelectButton*>(composer->Registry().FindWidget(QStringLiteral("btn_font_bold")));
    QVERIFY(size && bold);
    // On a list that is not editable this selects the entry with that text and does nothing if
    // there is none, so the size check below also depends on 24 being offered.
    size->setCurrentText(QStringLiteral("24"));
    QTest::mouseClick(bold, Qt::LeftButton);
    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    // The config is updated as soon as a control changes; nothing has been sent or closed at this
    // point.
    QCOMPARE(config->NotifyMsgFontSize, 24);
    QVERIFY(config->NotifyMsgBontBold);
    QCOMPARE(composer->Editor()->font().pixelSize(), 24);

    // Switching mode keeps the font and the unsent text.
    composer->Editor()->insertPlainText(QStringLiteral("draft"));
    window->ShowMessageDialog(2);
    // The same dialog object is reused for the other mode, which is why the draft can survive;
    // only the title and the kind of message change.
    QCOMPARE(window->MessageDialog(), composer);
    QCOMPARE(composer->windowTitle(), QStringLiteral("发送喇叭"));
    QCOMPARE(composer->Editor()->toPlainText(), QStringLiteral("draft"));
    QCOMPARE(composer->Font().pixelSize, 24);

    // A new composer starts from what was stored, its controls in step.
    TDialog_Message second(1, window);
    QCOMPARE(second.Font().pixelSize, 24);
    QVERIFY(second.Font().bold);
    auto* secondSize = qobject_cast<QComboBox*>(second.Registry().FindWidget(QStringLiteral("com_font_size")));
    auto* secondBold = qobject_cast<UISelectButton*>(second.Registry().FindWidget(QStringLiteral("btn_font_bold")));
    // Checks the controls as well as the font, because a composer could use the stored font while
    // its controls still show the defaults.
    QCOMPARE(secondSize->currentText(), QStringLiteral("24"));
    QVERIFY(secondBold->IsSelected());
}

void TestRoomToolbar::textsTooLongStay_data()
{
    QTest::addColumn<int>("mode"); // 0: the chat input
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    QTest::newRow("chat line too long") << 0 << 1100 << false;
    QTest::newRow("notice too long") << 1 << 1100 << false;
    QTest::newRow("speaker line too long") << 2 << 1100 << false;
    // The limit counts the markup too. With this font the tags take 69 bytes, so 900 letters make
    // 969 bytes, which fit the 1024-byte text field, while 1100 letters exceed it on their own.
    QTest::newRow("speaker line that fits") << 2 << 900 << true;
}

void TestRoomToolbar::textsTooLongStay()
{
    QFETCH(int, mode);
    QFETCH(int, length);
    QFETCH(bool, sent);
    // The refusal is shown as a line in the private pane, which needs its page loaded to be found
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    SetNotifyFont(false, false, false, QColor(255, 0, 0), 18);
    const QString text(length, QLatin1Char('x'));
    std::unique_ptr<TDialog_Message> composer;
    QTextEdit* input = Editor(mode, composer);
    QVERIFY(input);
    input->insertPlainText(text);
    // A null composer means mode 0, where the window itself sends the chat input.
    const std::vector<Frame> frames = FramesOf([&] {
        if (composer)
            composer->Send();
        else
            window->Request_SendMsg();
    });
    QCOMPARE(int(frames.size()), sent ? 1 : 0);
    // A refused text must stay whole, neither cut to the limit nor cleared, so that the user can
    // shorten it.
    QCOMPARE(input->toPlainText(), sent ? QString() : text);
    if (!sent)
        QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("内容过长，请删减后再发送")), roomtest::kGuiWaitMs);
}

void TestRoomToolbar::textsWhileReconnectingStay_data()
{
    QTest::addColumn<int>("mode"); // 0: the chat input
    QTest::addColumn<int>("msgid");
    QTest::newRow("chat line") << 0 << 9;
    QTest::newRow("notice") << 1 << 10;
    QTest::newRow("speaker line") << 2 << 11;
}

void TestRoomToolbar::textsWhileReconnectingStay()
{
    QFETCH(int, mode);
    QFETCH(int, msgid);
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    // The mode is part of the text, giving away-0, away-1 or away-2, so a frame found later
    // belongs to this row's text.
    const QString text = QStringLiteral("away-%1").arg(mode);
    std::unique_ptr<TDialog_Message> composer;
    QTextEdit* input = Editor(mode, composer);
    QVERIFY(input);
    input->insertPlainText(text);

    // The server goes away: the room's connection tries again every 2 s.
    server.Refuse();
    server.DropAll();
    QTRY_VERIFY_WITH_TIMEOUT(!connection->IsNetUp(), 5000);
    // Clears the join request of the first entry as well; the wait for a join further down would
    // otherwise be met at once.
    server.ClearFrames();
    // The key goes to the editor itself, so the row also covers that Return sends in the chat
    // input and in both composer modes.
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("网络正在重连中")), roomtest::kGuiWaitMs);
    QCOMPARE(input->toPlainText(), text);

    // Back: the room joins again, and one Return sends what stayed.
    QVERIFY(server.Restart());
    QTRY_VERIFY_WITH_TIMEOUT(!server.FramesOf(kReqJoinRoom).empty(), 10000);
    // The text kept in the editor is not queued: after the rejoin nothing goes out until the user
    // presses Return again.
    QVERIFY(server.FramesOf(msgid).empty());
    const std::vector<Frame> frames = FramesOf([&] { QTest::keyClick(input, Qt::Key_Return); });
    QCOMPARE(int(frames.size()), 1);
    QCOMPARE(frames.front().msgid, msgid);
    // The text sits at different places and between different markup in the three messages, so the
    // whole payload is searched. Passing the length keeps the conversion from ending at the first
    // zero byte.
    QVERIFY(QString::fromUtf8(frames.front().payload.data(), int(frames.front().payload.size())).contains(text));
    QCOMPARE(input->toPlainText(), QString());
}

// Every other room action started while the connection is down says so in
// the room and sends nothing, now or after the return; where it came from
// keeps what the user entered.
void TestRoomToolbar::actionsWhileDownAreRefused_data()
{
    // Each row names one branch of the test below and the message that action would send when
    // connected; that id must not turn up later.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("msgid");
    QTest::newRow("gift") << "gift" << int(kReqTradeGift);
    QTest::newRow("red packet") << "red packet" << int(kReqSendRedPacket);
    QTest::newRow("grab a red packet") << "grab" << int(kReqRobRedPacket);
    QTest::newRow("microphone request") << "microphone" << int(kReqMic);
    QTest::newRow("kick") << "kick" << int(kReqKickout);
    QTest::newRow("link request") << "link" << int(kReqRequestLink);
    QTest::newRow("colour word") << "colour word" << int(kReqChatMsg);
    QTest::newRow("forward") << "forward" << int(kReqForwardMessage);
}

void TestRoomToolbar::actionsWhileDownAreRefused()
{
    QFETCH(QString, action);
    QFETCH(int, msgid);
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    // Rights that would let each action go: a vice owner on a public microphone.
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo own;
    QVERIFY(dfg->GetMemberInfoById(kSelf, own));
    // The record is shared and init does not rebuild it, so it is saved whole. The scope guard
    // below writes it back even when a failing check leaves the test early.
    const tagMemberInfo saved = own;
    own.admin = 1;
    dfg->UpdateMember(own);
    // Without a public microphone the link request would be dropped for that reason, and the row
    // would say nothing about the connection.
    window->OwnMicState().ServerSaid(1);
    const auto restore = qScopeGuard([&] { dfg->UpdateMember(saved); });
    constexpr int kMember = 4242;
    window->SetChatTarget(kMember, QStringLiteral("member"), false);

    // Comes after the rights, microphone and target are set, so the lost connection is the one
    // thing left that can stop the action.
    TakeServerAway();
    // Stands for the actions that have no form to keep; the gift and red packet branches replace
    // it with a real check.
    std::function<bool()> kept = [] { return true; }; // what the user entered stays
    if (action == QLatin1String("gift")) {
        QComboBox* quantity = window->GiftPanel()->Quantity();
        quantity->setCurrentIndex(2);
        const QString count = quantity->currentText();
        QCOMPARE(window->GiftPanel()->GiveToId(), kMember);
        window->GiftPanel()->OnGiftClicked(5);
        // Captures by value, because the check runs twice after this block's locals are gone: once
        // after the refusal and once after the rejoin.
        kept = [=] { return quantity->currentText() == count && window->GiftPanel()->GiveToId() == kMember; };
    } else if (action == QLatin1String("red packet")) {
        window->ShowRedPacketSender();
        Dialog_RedPacket* dialog = window->RedPackets()->Sender();
        dialog->TotalEdit()->setText(QStringLiteral("60000"));
        dialog->QuantityEdit()->setText(QStringLiteral("3"));
        dialog->CheckAndSend();
        // The dialog must stay open with both entries unchanged, so the user can send again
        // without typing them anew.
        kept = [dialog] {
            return dialog->isVisible() && dialog->TotalEdit()->text() == QLatin1String("60000")
                && dialog->QuantityEdit()->text() == QLatin1String("3");
        };
    } else if (action == QLatin1String("grab")) {
        // Opening the dialog works without a connection; it is the click on its button that gets
        // refused, and the dialog has to stay visible.
        window->OpenRedPacket(kSelf, 70000);
        Dialog_Rob_RedPacket* dialog = window->RedPackets()->Grabber();
        QVERIFY(dialog->isVisible());
        dialog->OpenButton()->click();
        kept = [dialog] { return dialog->isVisible(); };
    } else if (action == QLatin1String("microphone")) {
        window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    } else if (action == QLatin1String("kick")) {
        window->Member_Kickout(kMember);
    } else if (action == QLatin1String("link")) {
        window->Member_RequestLink(kMember);
    } else if (action == QLatin1String("colour word")) {
        window->SendFlower(QStringLiteral("jiayou"));
    } else {
        window->Request_ForwardMessage(0, QStringLiteral("welcome:/%1").arg(kMember));
    }
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("网络正在重连中")), roomtest::kGuiWaitMs);
    QVERIFY(kept());

    // Back: the room joins again, and nothing of the refused action follows.
    QVERIFY(server.Restart());
    QTRY_VERIFY_WITH_TIMEOUT(!server.FramesOf(kReqJoinRoom).empty(), 10000);
    // Looks twice: first at what arrived up to the rejoin, then at the frames before a marker
    // request sent with an empty action. The marker's arrival shows that anything sent earlier has
    // been recorded too.
    QVERIFY(server.FramesOf(msgid).empty());
    for (const Frame& f : FramesOf([] {}))
        QVERIFY2(f.msgid != msgid, qPrintable(QString::number(f.msgid)));
    QVERIFY(kept());
}

// Once the reconnect gave up (the loss said), a send says the loss, not a
// reconnect that no longer runs; the input keeps the line.
void TestRoomToolbar::sendAfterGiveUpSaysTheLoss()
{
    // init has already entered with the usual policy, which would keep trying for the whole test.
    // The room is left and entered again with a policy that gives up soon enough for the wait
    // below.
    roomtest::LeaveRoom(window, connection);
    QVERIFY(roomtest::EnterRecordedRoom(server, kRoom, window, connection,
                                        [](WorkHandler& c) { c.SetReconnectPolicy(100, 2); }));
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTextEdit* input = window->ChatInput();
    const QString text = QStringLiteral("after the loss");
    input->insertPlainText(text);

    TakeServerAway();
    // This single line comes from the connection giving up. The Return and the dice then add one
    // each, which makes the three expected below.
    QTRY_COMPARE_WITH_TIMEOUT(PrivatePaneCount(QStringLiteral("网络已断开")), 1, roomtest::kGuiWaitMs);
    QTest::keyClick(input, Qt::Key_Return);
    window->SendDice();
    QTRY_COMPARE_WITH_TIMEOUT(PrivatePaneCount(QStringLiteral("网络已断开")), 3, roomtest::kGuiWaitMs);
    QVERIFY(!PrivatePaneHas(QStringLiteral("网络正在重连中")));
    QCOMPARE(input->toPlainText(), text);
    // TakeServerAway cleared the record, so this covers everything since the loss.
    QVERIFY(server.Frames().empty());
}

void TestRoomToolbar::colourWordsAndDice_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("type"); // 0: nothing sent
    QTest::addColumn<QString>("text"); // a pattern
    QTest::newRow("colour word to everybody") << "btn_chat_flower" << 0 << 13 << "^jiayou\\.gif$";
    // Member 4242 is not in the room's list, so the choice of a word ends in a line in the pane
    // and no frame.
    QTest::newRow("colour word to a member who left") << "btn_chat_flower" << 4242 << 0 << "";
    // The throw is random, so the text is matched by a pattern: two numbers from 1 to 6 with a
    // comma, such as "3,5".
    QTest::newRow("dice") << "btn_chat_dice" << 0 << 12 << "^[1-6],[1-6]$";
}

void TestRoomToolbar::colourWordsAndDice()
{
    QFETCH(QString, button);
    QFETCH(int, target);
    QFETCH(int, type);
    QFETCH(QString, text);
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    if (target)
        window->SetChatTarget(target, QStringLiteral("gone"), false);
    auto* clicked = Widget(button.toLatin1().constData());
    QVERIFY(clicked);
    // The whole click runs inside the action, so its frame arrives before the marker. A return or
    // failed check in here leaves only the lambda, not the test.
    const std::vector<Frame> frames = FramesOf([&] {
        window->OnButtonClicked(clicked, button);
        if (button != QLatin1String("btn_chat_flower"))
            return;
        auto* menu = clicked->findChild<QMenu*>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 10);
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("加油"));
        // The menu opens with its bottom at the button's top.
        QTRY_VERIFY(menu->isVisible());
        // QRect::bottom() is the last row inside the rectangle, hence the plus one: a menu at y
        // 100 with height 50 has bottom() 149 and ends at 150, where the button has to start.
        QCOMPARE(menu->geometry().bottom() + 1, clicked->mapToGlobal(QPoint(0, 0)).y());
        menu->actions().at(1)->trigger();
        menu->close();
    });
    if (type == 0) {
        QCOMPARE(int(frames.size()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("发送对象不在房间")), roomtest::kGuiWaitMs);
        return;
    }
    QCOMPARE(int(frames.size()), 1);
    const Frame& f = frames.front();
    QCOMPARE(f.msgid, int(kReqChatMsg));
    // In a chat message the target is at offset 8, the type at 12 and the text at 24; target 0
    // means everybody.
    QCOMPARE(roomtest::FieldAt(f.payload, 8, 4), uint32_t(target));
    QCOMPARE(roomtest::FieldAt(f.payload, 12, 4), uint32_t(type));
    QCOMPARE(roomtest::FieldAt(f.payload, 20, 2), 0u); // never whispered
    const QString sent = QString::fromStdString(testchat::LeText(f.payload, 24, 1024));
    QVERIFY2(QRegularExpression(text).match(sent).hasMatch(), qPrintable(sent));
}

void TestRoomToolbar::speakerButtonAndSlider_data()
{
    QTest::addColumn<int>("volume");
    // The two ends of the slider's range. Both differ from the 100 it opens with, which matters
    // because QSlider reports no change when set to the value it already has.
    QTest::newRow("silent") << 0;
    QTest::newRow("loudest") << 200;
}

void TestRoomToolbar::speakerButtonAndSlider()
{
    QFETCH(int, volume);
    CAVZego* media = CAVZego::GetInstance();
    media->SetAllPlayVolume(37); // what the slider must leave alone until it is moved
    // The media object is a singleton, so volume and mute are set for every row instead of being
    // taken over from the last one.
    media->MuteAllPlayAudio(false);
    auto* speak = qobject_cast<UISelectButton*>(Widget("btnSpeak"));
    QVERIFY(speak);
    // The slider does not exist until the button's first click creates it.
    QVERIFY(!window->SpeakSlider());

    // The first click selects the button (speaker off) and opens the slider at 100.
    QTest::mouseClick(speak, Qt::LeftButton);
    TSpeakSlider* slider = window->SpeakSlider();
    QVERIFY(slider && slider->isVisible());
    QCOMPARE(slider->Slider()->value(), 100);
    QCOMPARE(slider->Slider()->minimum(), 0);
    QCOMPARE(slider->Slider()->maximum(), 200);
    QVERIFY(media->AllPlayAudioMuted());
    // The slider shows 100 while the volume stays 37: opening it must not write its starting
    // position to the media.
    QCOMPARE(media->AllPlayVolume(), 37);
    const QPoint corner = speak->mapToGlobal(QPoint(0, 0));
    // The slider stands on the button: with the button's corner at (300, 600) it starts at (308,
    // 490), and 110 pixels of height bring it down to 600.
    QCOMPARE(slider->geometry(), QRect(corner.x() + 8, corner.y() - 110, 18, 110));

    // Moving it sets the volume and leaves the mute alone.
    slider->Slider()->setValue(volume);
    QCOMPARE(media->AllPlayVolume(), volume);
    QVERIFY(media->AllPlayAudioMuted());

    // Hiding and showing the room keeps the speaker off.
    window->hide();
    window->show();
    QVERIFY(media->AllPlayAudioMuted());

    // The second click turns the speaker on; the same slider keeps its value.
    slider->hide();
    QTest::mouseClick(speak, Qt::LeftButton);
    // The slider is kept and not built again, which is how it still has the row's value and not
    // 100.
    QCOMPARE(window->SpeakSlider(), slider);
    QCOMPARE(slider->Slider()->value(), volume);
    QVERIFY(!media->AllPlayAudioMuted());
    slider->hide();
}

void TestRoomToolbar::toolPages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target"); // path and query
    QTest::addColumn<QSize>("size"); // empty: the user's size is kept
    // The percent-encoded forms of kUuid and kPassword: slash %2F, space %20, ampersand %26,
    // equals sign %3D, question mark %3F. Left raw, they would end a path segment or start another
    // parameter.
    const QString uuid = QStringLiteral("u%2F1%20x");
    const QString password = QStringLiteral("p%26w%3Dd%3F");
    QTest::newRow("recharge") << "btn_recharge" << "/home/payment/recharge/" + uuid + "?room=1001" << QSize(830, 720);
    QTest::newRow("ranking") << "btn_chat_rank" << "/home/wnd/rank/room/" + uuid + "/1001" << QSize(550, 600);
    QTest::newRow("garage") << "btn_chat_car" << "/home/wnd/garage/" + uuid + "?passwd=" + password << QSize(610, 720);
    // A default QSize is invalid, and the test body takes that as "keep whatever size the user
    // gave the page".
    QTest::newRow("game 1: the listed uuid, the user's size")
        << "btn_chat_game" << "/?uuid=listed-uuid&passwd=" + password << QSize();
    QTest::newRow("game 2: the user id") << "btn_chat_shopping" << "/game/?account=10001&pwd=" + password
                                         << QSize(728, 664);
}

void TestRoomToolbar::toolPages()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    QFETCH(QSize, size);
    // The address is checked here as a value and further down as the request the web server
    // received, so a change made on the way by the browser would show.
    QCOMPARE(window->ToolPageUrl(button), web.BaseUrl() + target);
    auto* clicked = Widget(button.toLatin1().constData());
    QVERIFY(clicked);
    // Forgets the requests of earlier rows, so the first one found below belongs to this page.
    web.ClearRequests();
    window->OnButtonClicked(clicked, button);
    dialog_web* page = window->ToolPage(button);
    QVERIFY(page && page->isVisible());
    // The page's own first request; an earlier page's late icon request is
    // browser noise.
    const auto pageRequest = [&] {
        for (const auto& request : web.Requests())
            if (request.target != "/favicon.ico")
                return QString::fromUtf8(request.target);
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!pageRequest().isEmpty(), roomtest::kGuiWaitMs);
    QCOMPARE(pageRequest(), target);

    // The user resizes it; the next click sizes it again, except the first game.
    page->resize(333, 222);
    window->OnButtonClicked(clicked, button);
    QCOMPARE(window->ToolPage(button), page);
    QCOMPARE(page->size(), size.isValid() ? size : QSize(333, 222));
}

void TestRoomToolbar::roomDeletedWithItsWindowsOpen()
{
    window->ShowMessageDialog(2);
    TDialog_Message* composer = window->MessageDialog();
    QVERIFY(composer);
    composer->ShowEmojiPicker();
    window->OnButtonClicked(Widget("btn_chat_emoji"), QStringLiteral("btn_chat_emoji"));
    QTest::mouseClick(Widget("btnSpeak"), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, so the check at the end can ask about
    // deleted windows without touching freed memory. The plain composer pointer is not used again
    // after the cleanup.
    QPointer<QWidget> windows[] = {composer, composer->EmojiPicker(), window->EmojiPicker(), window->SpeakSlider()};
    for (const QPointer<QWidget>& open : windows)
        QVERIFY(open && open->isVisible());
    // Leaves the room while all four windows are open; they belong to it and have to go with it.
    cleanup();
    // Gives pending events a turn before the pointers are checked.
    QCoreApplication::processEvents();
    for (const QPointer<QWidget>& open : windows)
        QVERIFY(!open);
}

QTEST_MAIN(TestRoomToolbar)
#include "tst_roomtoolbar.moc"
