// The red packet dialogs against a recording stand-in of the room: the
// 50,000 limit, the Return keys, the room or site choice, digits only, the
// drag strip, the own row in red and an unknown sender.

#include "core/tdatawork.h"
#include "roomfeatures/dialog_redpacket.h"
#include "recordingroom.h"
#include "ui/spritebutton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>


// Drives the dialogs for sending, opening and listing red packets through their own widgets and
// compares what reaches the room, which RecordingRoom keeps as text in room.calls. Its mayAct
// switch makes the room turn a request down; the call is recorded even then, so a test can tell a
// refused request from one that was not made. The user's id, 77, is set once in initTestCase() and
// decides which row of the result list counts as the user's own.
class TestDialogRedPacket : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void limit_data();
    void limit();
    void returnKeys();
    void digitsOnly();
    void dragStrip_data();
    void dragStrip();
    void grabAndList();
    void titleElidesTheName_data();
    void titleElidesTheName();

private:
    QTemporaryDir home;
};

void TestDialogRedPacket::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("OSTRA_HOME", home.path().toUtf8());
    QVERIFY(TDataWork::GetInstance()->LoadTextConfig());
    TDataWork::GetInstance()->SetSelf(tagMemberInfo(77));
}

void TestDialogRedPacket::limit_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<bool>("site");
    QTest::addColumn<QStringList>("calls");
    // How often the dialog informs the user: once for a total below the limit, but not for an
    // empty one, which is passed over in silence.
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("refused"); // by the room, while its connection is down
    QTest::newRow("49999") << "49999" << false << QStringList{} << 1 << false;
    QTest::newRow("50000") << "50000" << false << QStringList{"send 50000 2 0"} << 0 << false;
    QTest::newRow("50000 to every room") << "50000" << true << QStringList{"send 50000 2 1"} << 0 << false;
    QTest::newRow("empty") << "" << false << QStringList{} << 0 << false;
    // The call is expected although the room refuses it; what differs from the row "50000" is that
    // the dialog stays open.
    QTest::newRow("refused by the room") << "50000" << false << QStringList{"send 50000 2 0"} << 0 << true;
}

void TestDialogRedPacket::limit()
{
    QFETCH(QString, total);
    QFETCH(bool, site);
    QFETCH(QStringList, calls);
    QFETCH(int, messages);
    QFETCH(bool, refused);
    RecordingRoom room;
    // Set before the dialog is used, so the refusal is in force when CheckAndSend() reaches the
    // room.
    room.mayAct = !refused;
    Dialog_RedPacket dialog(nullptr);
    int shown = 0;
    dialog.inform = [&shown](const QString&) { ++shown; };
    dialog.ShowForRoom(&room);
    dialog.TotalEdit()->setText(total);
    dialog.QuantityEdit()->setText(QStringLiteral("2"));
    if (site)
        dialog.SiteButton()->click();
    // With site false nothing was clicked, so this also checks that the room is the choice a newly
    // opened dialog starts with.
    QVERIFY(dialog.RoomButton()->isChecked() != site); // the two choices exclude each other
    dialog.CheckAndSend();
    QCOMPARE(room.calls, calls);
    QCOMPARE(shown, messages);
    // Closed once sent; otherwise open with what the user entered.
    QCOMPARE(dialog.isVisible(), calls.isEmpty() || refused);
    if (dialog.isVisible()) {
        QCOMPARE(dialog.TotalEdit()->text(), total);
        QCOMPARE(dialog.QuantityEdit()->text(), QStringLiteral("2"));
    }
}

void TestDialogRedPacket::returnKeys()
{
    RecordingRoom room;
    Dialog_RedPacket dialog(nullptr);
    dialog.ShowForRoom(&room);
    QTest::keyClick(dialog.QuantityEdit(), Qt::Key_Return); // empty total: nothing
    QVERIFY(room.calls.isEmpty());
    dialog.TotalEdit()->setText(QStringLiteral("60000"));
    dialog.QuantityEdit()->setText(QStringLiteral("2"));
    QTest::keyClick(dialog.QuantityEdit(), Qt::Key_Return);
    // One entry in all: the first Return, with no total, left nothing behind, and the second sent
    // once.
    QCOMPARE(room.calls, QStringList{"send 60000 2 0"});
}

void TestDialogRedPacket::digitsOnly()
{
    Dialog_RedPacket dialog(nullptr);
    dialog.show();
    // Typed key by key, so each character is taken or dropped by itself: "-" and "a" fall out, "5"
    // and "0" stay.
    QTest::keyClicks(dialog.TotalEdit(), QStringLiteral("-5a0"));
    QCOMPARE(dialog.TotalEdit()->text(), QStringLiteral("50"));
}

void TestDialogRedPacket::dragStrip_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("moves");
    // The two rows sit on either side of the edge: a press at y = 35 still drags the dialog, one
    // at 36 does not.
    QTest::newRow("35") << 35 << true;
    QTest::newRow("36") << 36 << false;
}

void TestDialogRedPacket::dragStrip()
{
    QFETCH(int, y);
    QFETCH(bool, moves);
    Dialog_RedPacket dialog(nullptr);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read after the window is exposed, since the window system may place it elsewhere than at the
    // 100, 100 asked for.
    const QPoint start = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(150, y));
    // Built by hand so that it reports the left button as held during the move. The global point
    // is worked out while the dialog is still at its start, which makes the drag 20 pixels each
    // way.
    QMouseEvent move(QEvent::MouseMove, QPoint(170, y + 20), dialog.mapToGlobal(QPoint(170, y + 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(170, y + 20));
    QCOMPARE(dialog.pos() != start, moves);
}

void TestDialogRedPacket::grabAndList()
{
    RecordingRoom room;
    Dialog_Rob_RedPacket grab(nullptr);
    grab.ShowPacket(70001, &room, QString(), 0); // an unknown packet's sender
    QCOMPARE(grab.Title()->text(), QStringLiteral("(0) 的红包"));
    QCOMPARE(grab.Title()->textFormat(), Qt::PlainText);
    room.mayAct = false; // the room's connection is down: the dialog stays
    grab.OpenButton()->click();
    QCOMPARE(room.calls, QStringList{"grab 70001"});
    QVERIFY(grab.isVisible());
    room.mayAct = true;
    grab.OpenButton()->click();
    QCOMPARE(room.calls, (QStringList{"grab 70001", "grab 70001"}));
    QVERIFY(!grab.isVisible());

    Dialog_List_RedPacket list(nullptr);
    RedPacketRobber other, own;
    other.userid = 5;
    other.amount = 100;
    // The tags and the "%2" must come out as typed: a name put in by one arg() call could
    // otherwise have its "%2" replaced by the next.
    other.SetNickname("<b>five</b>%2");
    // The id given to SetSelf(), which is what turns this row red.
    own.userid = 77;
    own.amount = 59900;
    own.SetNickname("me");
    list.ShowList(QStringLiteral("A"), 1, {other, own});
    QCOMPARE(list.Title()->text(), QStringLiteral("A(1) 的红包"));
    QCOMPARE(list.Model()->rowCount(), 2);
    QCOMPARE(list.Model()->item(0, 0)->text(), QStringLiteral("<b>five</b>%2(5)"));
    QVERIFY(list.Model()->item(0, 0)->foreground().color() != QColor(Qt::red));
    QCOMPARE(list.Model()->item(1, 1)->text(), QStringLiteral("59900"));
    QCOMPARE(list.Model()->item(1, 0)->foreground().color(), QColor(Qt::red));
    // An empty list must also remove the two rows of the call before, as the dialog object is
    // reused.
    list.ShowList(QStringLiteral("A"), 1, {});
    QCOMPARE(list.Model()->rowCount(), 0);
}

// Both titles fit their label: a long sender name is cut, never its "(id) 的红包" ending.
void TestDialogRedPacket::titleElidesTheName_data()
{
    QTest::addColumn<bool>("results");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<int>("userid");
    QTest::addColumn<bool>("whole");
    const struct {
        const char* name;
        QString nickname;
        int userid;
        bool whole;
    } cases[] = {
        {"short", QStringLiteral("A"), 1, true},
        {"place holder", QStringLiteral("x%2"), 123, true},
        {"long latin", QString(60, QLatin1Char('W')), 123456, false},
        {"long han", QString(30, QChar(0x661F)), 10001, false},
    };
    // Each case runs once per dialog, eight rows in all, so both titles are held to the same
    // cutting rule.
    for (const auto& c : cases) {
        QTest::addRow("grab, %s", c.name) << false << c.nickname << c.userid << c.whole;
        QTest::addRow("results, %s", c.name) << true << c.nickname << c.userid << c.whole;
    }
}

void TestDialogRedPacket::titleElidesTheName()
{
    QFETCH(bool, results);
    QFETCH(QString, nickname);
    QFETCH(int, userid);
    QFETCH(bool, whole);
    RecordingRoom room;
    Dialog_Rob_RedPacket grab(nullptr);
    Dialog_List_RedPacket list(nullptr);
    if (results)
        list.ShowList(nickname, userid, {});
    else
        grab.ShowPacket(1, &room, nickname, userid);
    QLabel* title = results ? list.Title() : grab.Title();
    const QString ending = QStringLiteral("(%1) 的红包").arg(userid);
    const QString text = title->text();
    QVERIFY2(text.endsWith(ending), qPrintable(text));
    // Measured with the label's own font, so the check follows a change of font or label width.
    QVERIFY2(QFontMetrics(title->font()).horizontalAdvance(text) <= title->width(), qPrintable(text));
    if (whole) {
        QCOMPARE(text, nickname + ending);
    } else {
        // At least the first character survives, so the title cannot shrink to the ellipsis and
        // the ending.
        QVERIFY(text.startsWith(nickname.left(1)));
        QVERIFY(text.contains(QChar(0x2026))); // the cut is shown
    }
}

QTEST_MAIN(TestDialogRedPacket)
#include "tst_dialog_redpacket.moc"
