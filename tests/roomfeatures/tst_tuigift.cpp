// The gift panel against a recording stand-in of the room: the click
// debounce, the quantity and its lock, counts below 1, the recipient box,
// the speaker button and toggle, the grid's cells and modes, and the hover card.

#include "roomfeatures/imagetextbutton.h"
#include "recordingroom.h"
#include "roomfeatures/titemlist.h"
#include "roomfeatures/tuigift.h"
#include "core/tdatawork.h"
#include "ui/uicombobox.h"
#include "ui/uiselectbutton.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>


// The tests drive TUIGift through its public methods and its widgets' events, then compare the
// lines RecordingRoom gathered in calls with the expected ones. A line such as "gift 7 3 1" holds
// the recipient, the gift id and the quantity, in that order. initTestCase fills the gift table of
// the TDataWork singleton once, and the grid tests count on exactly those ten gifts. Time comes
// from the tick field, which a test sets before it clicks, so nothing has to wait.
class TestTUIGift : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void debounce_data();
    void debounce();
    void lockKeepsTheQuantity_data();
    void lockKeepsTheQuantity();
    void countBelowOneSendsNothing_data();
    void countBelowOneSendsNothing();
    void recipients();
    void speakerBarCallsTheRoom();
    void gridCells();
    void groupModeLeavesOutGifts();
    void hoverCard_data();
    void hoverCard();

private:
    QTemporaryDir home;
    // The panel's clock in milliseconds. Clicks that are both meant to count need values at least
    // 100 apart.
    uint32_t tick = 0;
    std::unique_ptr<TUIGift> Panel(RecordingRoom* room)
    {
        auto panel = std::make_unique<TUIGift>(room);
        // The lambda reads tick at each call, so assigning the field moves the clock of a panel
        // already made. The fixture outlives its panels, which keeps the captured pointer valid.
        panel->SetTickSource([this] { return tick; });
        panel->SetGiveTo(7, QStringLiteral("seven"));
        return panel;
    }
};

void TestTUIGift::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("OSTRA_HOME", home.path().toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    QVERIFY(dfg->LoadTextConfig());
    QByteArray gifts = R"({"error":0,"data":[)";
    // Each price equals the id, so gift 9 costs 9. The first arg fills both places of %1 and the
    // second puts in the name. Gift 9 is named with markup and an entity, which hoverCard looks
    // for.
    for (int id = 1; id <= 9; ++id)
        gifts += QStringLiteral(R"({"id":%1,"name":"%2","price":%1,"category":"常用"},)")
                     .arg(id)
                     .arg(id == 9 ? QStringLiteral("<i>g9</i> &amp;") : QStringLiteral("g%1").arg(id))
                     .toUtf8();
    // The loop leaves a comma after each entry, so this last one follows directly and closes the
    // array. Id 1000 is the group gift and makes the table ten long.
    gifts += R"({"id":1000,"name":"group","price":0,"category":"常用"}]})";
    dfg->SetGiftList(gifts);
}

void TestTUIGift::debounce_data()
{
    QTest::addColumn<QVector<uint>>("ticks");
    QTest::addColumn<int>("sent");
    // 1050 is dropped, being 50 after the first click. 1120 is 120 after the last click sent but
    // only 70 after the dropped one, so a dropped click must not restart the wait.
    QTest::newRow("50 ms apart, then 120 after the first") << QVector<uint>{1000, 1050, 1120} << 2;
    // A gap of exactly 100 is already long enough.
    QTest::newRow("each 100 ms") << QVector<uint>{1000, 1100, 1200} << 3;
    // Unsigned subtraction carries over the wrap: 0x10 - 0xFFFFFFF0 is 32, too soon, and 0x80 -
    // 0xFFFFFFF0 is 144, which is sent. Comparing the raw values instead would go wrong here.
    QTest::newRow("across the wrap") << QVector<uint>{0xFFFFFFF0u, 0x00000010u, 0x00000080u} << 2;
}

void TestTUIGift::debounce()
{
    QFETCH(QVector<uint>, ticks);
    QFETCH(int, sent);
    RecordingRoom room;
    auto panel = Panel(&room);
    for (uint t : ticks) {
        tick = t;
        panel->OnGiftClicked(3);
    }
    QCOMPARE(room.calls.size(), sent);
    QCOMPARE(room.calls.first(), QStringLiteral("gift 7 3 1"));
}

void TestTUIGift::lockKeepsTheQuantity_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("refused"); // by the room, while its connection is down
    QTest::newRow("locked") << true << QStringList{"gift 7 2 520", "gift 7 2 520"} << false;
    QTest::newRow("unlocked") << false << QStringList{"gift 7 2 520", "gift 7 2 1"} << false;
    QTest::newRow("unlocked, refused: kept for another try")
        << false << QStringList{"gift 7 2 520", "gift 7 2 520"} << true;
}

// The second call shows what the first click left in the box: still 520 when locked or refused, 1
// after an unlocked send that the room accepted.
void TestTUIGift::lockKeepsTheQuantity()
{
    QFETCH(bool, locked);
    QFETCH(QStringList, calls);
    QFETCH(bool, refused);
    RecordingRoom room;
    // A refusing room records the attempt all the same, so the refused row expects two calls as
    // well.
    room.mayAct = !refused;
    auto panel = Panel(&room);
    panel->LockButton()->setChecked(locked);
    panel->Quantity()->setCurrentText(QStringLiteral("520"));
    // The clicks lie 1000 apart, so the debounce passes both.
    tick = 5000;
    panel->OnGiftClicked(2);
    tick = 6000;
    panel->OnGiftClicked(2);
    QCOMPARE(room.calls, calls);
}

// A count below 1 sends no gift; the group gift has its own quantity, so its
// dialog opens whatever the box holds.
void TestTUIGift::countBelowOneSendsNothing_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("gift");
    QTest::addColumn<QString>("call");
    const struct {
        const char* name;
        const char* count;
    } counts[] = {{"zero", "0"}, {"negative", "-3"}, {"empty", ""}, {"not a number", "12abc"}};
    // Every one of these texts counts as 0: "-3" is not handed on as -3, nor "12abc" as 12. An
    // ordinary gift then brings the tip alone, while the group gift reaches the room with quantity
    // 0.
    for (const auto& c : counts) {
        QTest::addRow("%s", c.name) << c.count << 1 << "tip quantity_empty";
        QTest::addRow("%s, group gift", c.name) << c.count << 1000 << "gift 7 1000 0";
    }
}

void TestTUIGift::countBelowOneSendsNothing()
{
    QFETCH(QString, count);
    QFETCH(int, gift);
    QFETCH(QString, call);
    RecordingRoom room;
    auto panel = Panel(&room);
    panel->Quantity()->setCurrentText(count);
    tick = 9000;
    panel->OnGiftClicked(gift);
    QCOMPARE(room.calls, QStringList{call});
}

void TestTUIGift::recipients()
{
    RecordingRoom room;
    // Built without Panel(), which would already have set recipient 7.
    TUIGift panel(&room);
    panel.SetTickSource([this] { return tick; });
    tick = 100000;
    panel.OnGiftClicked(1000); // no recipient yet: the room decides (the group gift opens)
    panel.SetGiveTo(7, QStringLiteral("seven"));
    panel.SetGiveTo(8, QStringLiteral("eight"));
    QCOMPARE(panel.Recipients()->GetAllRows().size(), size_t(2));
    QCOMPARE(panel.Recipients()->GetAllRows().front().first(), QStringLiteral("8")); // new rows on top
    panel.SetGiveTo(7, QStringLiteral("seven again"));
    QCOMPARE(panel.Recipients()->GetAllRows().size(), size_t(2)); // selected, not added
    tick = 200000;
    panel.OnGiftClicked(4);
    // Recipient 8 is still in the box, yet the next gift goes to 0: removing the selected
    // recipient does not pass the selection to another row.
    panel.RemoveGiveTo(7);
    tick = 300000;
    panel.OnGiftClicked(4);
    QCOMPARE(room.calls, (QStringList{"gift 0 1000 1", "gift 7 4 1", "gift 0 4 1"}));
}

void TestTUIGift::speakerBarCallsTheRoom()
{
    RecordingRoom room;
    TUIGift panel(&room);
    panel.SpeakerButton()->click();
    // The toggle starts out selected, so its first click reports 0 and its second 1.
    QVERIFY(panel.Toggle()->IsSelected());
    QTest::mouseClick(panel.Toggle(), Qt::LeftButton);
    QTest::mouseClick(panel.Toggle(), Qt::LeftButton);
    QCOMPARE(room.calls, (QStringList{"composer 2", "resize 0", "resize 1"}));
}

void TestTUIGift::gridCells()
{
    RecordingRoom room;
    TUIGift panel(&room);
    // Adding the category is enough to fill the grid and check its button; no click is needed.
    panel.AddCategoryButton(0, QString::fromUtf8("常用"));
    const QList<TItemList::Item>& items = panel.Grid()->Items();
    QCOMPARE(items.size(), 10);
    // Cells start at 5,5 and repeat every 73 across and 70 down: 5 + 73 = 78, 5 + 3 * 73 = 224,
    // and the second row is at 5 + 70 = 75.
    QCOMPARE(items.at(1).geometry.topLeft(), QPoint(78, 5));
    QCOMPARE(items.at(3).geometry.topLeft(), QPoint(224, 5));
    QCOMPARE(items.at(4).geometry.topLeft(), QPoint(5, 75)); // the fifth starts the second row
    QCOMPARE(panel.Grid()->Content()->width(), 4 * 74);
    // Ten cells in rows of four take three rows, the last one with two cells.
    QVERIFY(panel.Grid()->Content()->height() >= 3 * 70);
    QVERIFY(panel.CategoryButtons().first()->isChecked());
    // A press selects its cell alone and reaches the room.
    tick = 400000;
    panel.SetTickSource([this] { return tick; });
    QTest::mousePress(items.at(2).button, Qt::LeftButton);
    // The tick has not moved, so the debounce holds back the gift, but the selection still
    // changes.
    QTest::mousePress(items.at(5).button, Qt::LeftButton);
    QVERIFY(!items.at(2).button->IsSelected());
    QVERIFY(items.at(5).button->IsSelected());
    QCOMPARE(room.calls, QStringList{"gift 0 3 1"}); // the second press came within 100 ms
}

void TestTUIGift::groupModeLeavesOutGifts()
{
    TItemList all(nullptr, 0);
    // The arguments are mode 1 and seven columns.
    TItemList group(nullptr, 1, 7);
    all.FillCategory(QString::fromUtf8("常用"));
    group.FillCategory(QString::fromUtf8("常用"));
    QCOMPARE(all.Items().size(), 10);
    QCOMPARE(group.Items().size(), 8); // without 6 and 1000
    for (const TItemList::Item& item : group.Items())
        QVERIFY(item.button->GiftId() != 6 && item.button->GiftId() != 1000);
    QCOMPARE(group.Items().at(6).geometry.topLeft(), QPoint(5 + 6 * 73, 5)); // seven columns
    // An unknown category empties the list instead of leaving the earlier cells in it.
    all.FillCategory(QStringLiteral("no such category"));
    QVERIFY(all.Items().isEmpty());
}

void TestTUIGift::hoverCard_data()
{
    QTest::addColumn<int>("fromFoot"); // the pointer's height above the foot of the screen
    QTest::addColumn<int>("cardTop");  // from the pointer
    QTest::newRow("room below") << 300 << 20;
    // The card is 100 high and starts 20 below the pointer, so 120 is the least that fits; its
    // last row is then the last row of the screen.
    QTest::newRow("just room") << 120 << 20;
    // With 50 left the card moves up until it ends at the foot: 100 - 50 puts its top 50 above the
    // pointer.
    QTest::newRow("at the foot") << 50 << -50;
}

void TestTUIGift::hoverCard()
{
    QFETCH(int, fromFoot);
    QFETCH(int, cardTop);
    RecordingRoom room;
    TUIGift panel(&room);
    panel.AddCategoryButton(0, QString::fromUtf8("常用"));
    panel.move(40, 40);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    ImageTextButton* cell = panel.Grid()->Items().at(8).button;
    QCOMPARE(cell->GiftId(), 9);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added before measuring up
    // from the foot.
    const QPoint pointer(cell->mapToGlobal(QPoint(10, 10)).x(), screen.bottom() + 1 - fromFoot);
    QCursor::setPos(pointer);
    QEvent enter(QEvent::Enter);
    // The event is sent by hand because the pointer's height is chosen from the screen and need
    // not lie over the cell. sendEvent returns after delivery, so the card can be checked at once.
    QCoreApplication::sendEvent(cell, &enter);
    TGiftInfoPanel* card = cell->Card();
    QVERIFY(card->isVisible());
    QCOMPARE(card->geometry(), QRect(pointer + QPoint(20, cardTop), QSize(200, 100)));
    QVERIFY(screen.contains(card->geometry()));
    // The name from the gift table shows as it stands, markup and all.
    QStringList texts;
    for (const QLabel* label : card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        texts << label->text();
    QCOMPARE(texts, (QStringList{QString::fromUtf8("名称：<i>g9</i> &amp;"), QString::fromUtf8("价格:9")}));
    // The file name is fixed, so just one of the data rows writes it.
    if (const QString dir = qEnvironmentVariable("OSTRA_SCREENSHOT_DIR"); !dir.isEmpty() && fromFoot == 300) {
        QImage shot(screen.size(), QImage::Format_ARGB32);
        shot.fill(QColor(60, 60, 60));
        QPainter painter(&shot);
        painter.drawPixmap(panel.geometry().topLeft(), panel.grab());
        painter.drawPixmap(card->geometry().topLeft(), card->grab());
        painter.end();
        shot.save(dir + "/gift_panel_hover.png");
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(cell, &leave);
    QVERIFY(!card->isVisible());
}

QTEST_MAIN(TestTUIGift)
#include "tst_tuigift.moc"
