// The group gift dialog against a recording stand-in of the room: every
// opening lists candidates under the filter the box shows, "全选" and the
// total (64-bit), the recipient limit of request 33, quantities below 1 and
// a missing gift.

#include "core/tdatawork.h"
#include "roomfeatures/checklistwidget.h"
#include "roomfeatures/dialog_group_gift.h"
#include "roomfeatures/imagetextbutton.h"
#include "roomfeatures/titemlist.h"
#include "recordingroom.h"
#include "testpaths.h"
#include "ui/uimanage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kSelf = 100;

void AddMember(int id, int role, int mic, int robot = 0)
{
    tagMemberInfo m(id);
    m.nickname = "m" + std::to_string(id);
    m.role = role;
    m.mic = mic;
    m.robot = robot;
    TDataWork::GetInstance()->UpdateMember(m);
}
} // namespace

// The records added by initTestCase() are shared by the tests, which differ in the ids they put in
// their own RecordingRoom. Open() builds the dialog around that room with two callbacks replaced;
// what the dialog asks of the room then shows as text in room.calls, and what it tells the user as
// keys in notices.
class TestDialogGroupGift : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void candidates();
    void reopeningKeepsTheFilter();
    void totalIsSixtyFourBit();
    void rowClicksFollowTheTotal();
    void refusals_data();
    void refusals();

private:
    std::unique_ptr<dialog_group_gift> Open(RecordingRoom* room);
    // The cast gives null for a missing name or another widget type and the callers dereference at
    // once, so the names must stay those of the form.
    QComboBox* Box(dialog_group_gift& d, const char* name)
    {
        return qobject_cast<QComboBox*>(d.Registry().FindWidget(QLatin1String(name)));
    }
    QTemporaryDir home;
    // Kept across tests and data rows, so a test that checks it has to clear it first, as
    // refusals() does.
    QStringList notices;
};

void TestDialogGroupGift::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("OSTRA_HOME", home.path().toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    QVERIFY(dfg->LoadTextConfig());
    QVERIFY(InstallFormRegistry()->LoadFile(TestSourceDir() + QStringLiteral("/resources/jb_from.xml"), nullptr));
    // Gift 7 at 5200 is the base of the totals expected below; 1000 and 6 are there to be left out
    // of the grid.
    dfg->SetGiftList(R"({"error":0,"data":[
        {"id":1000,"name":"group","price":0,"category":"常用"},
        {"id":6,"name":"car","price":1314,"category":"常用"},
        {"id":7,"name":"castle","price":5200,"category":"常用"},
        {"id":2,"name":"clap","price":2,"category":"常用"}]})");
    tagMemberInfo self(kSelf);
    dfg->SetSelf(self);
    AddMember(kSelf, 5, 0);
    AddMember(1, 5, 1);   // public microphone
    AddMember(2, 4, 11);  // private microphone, host
    AddMember(3, 5, 0);
    AddMember(4, 5, 0, 1); // flagged: never a recipient
}

// The room is handed over as a bare pointer, so declare the RecordingRoom before the dialog, to
// outlive it. The confirm callback answers yes at once, so a send waits for nobody.
std::unique_ptr<dialog_group_gift> TestDialogGroupGift::Open(RecordingRoom* room)
{
    auto dialog = std::make_unique<dialog_group_gift>(nullptr, room);
    dialog->confirm = [](const QString&) { return true; };
    dialog->notify = [this](const QString& key) { notices << key; };
    return dialog;
}

void TestDialogGroupGift::candidates()
{
    RecordingRoom room;
    room.members = {kSelf, 1, 2, 3, 4, 999}; // 999: no record
    auto dialog = Open(&room);
    dialog->LoadUsers();
    // Six ids give three rows: 100 is the user, 4 carries the robot flag and 999 has no record,
    // which leaves 1, 2 and 3.
    QCOMPARE(dialog->Recipients()->count(), 3);
    for (const TItemList::Item& item : dialog->Grid()->Items())
        QVERIFY(item.button->GiftId() != 1000 && item.button->GiftId() != 6);
}

void TestDialogGroupGift::reopeningKeepsTheFilter()
{
    RecordingRoom room;
    room.members = {kSelf, 1, 2, 3};
    room.mics = {{1, 1}, {2, 11}};
    auto dialog = Open(&room);
    dialog->LoadUsers();
    Box(*dialog, "com_user")->setCurrentIndex(1); // public microphones
    QCOMPARE(dialog->Recipients()->count(), 1);
    dialog->hide();
    dialog->LoadUsers();
    QCOMPARE(dialog->Recipients()->count(), 1); // still only what the box names
    auto* all = qobject_cast<QCheckBox*>(dialog->Registry().FindWidget(QStringLiteral("check_all_select")));
    QVERIFY(all && !all->isChecked());
    all->click();
    QCOMPARE(dialog->Recipients()->CheckedIds(), QList<int>{1});
    // Member 2 is the one with role 4, so the list has one row again, but a different one; the
    // check on member 1 must not pass to it.
    Box(*dialog, "com_user")->setCurrentIndex(4); // hosts
    QCOMPARE(dialog->Recipients()->CheckedIds(), QList<int>{}); // nothing checked behind the user's back
    QCOMPARE(dialog->Recipients()->count(), 1);
}

void TestDialogGroupGift::totalIsSixtyFourBit()
{
    RecordingRoom room;
    room.members = {kSelf, 1, 2, 3};
    auto dialog = Open(&room);
    dialog->LoadUsers();
    dialog->ChooseGift(7);
    Box(*dialog, "com_quantity")->setCurrentText(QStringLiteral("200000"));
    dialog->Recipients()->SetAllChecked(true);
    // 3 x 200000 x 5200 = 3,120,000,000, above the 32-bit limit of 2,147,483,647. The cast stands
    // on the first factor so that the whole product is computed in 64 bits.
    const int64_t expected = int64_t(3) * 200000 * 5200; // beyond 2^31
    QCOMPARE(dialog->Total(), expected);
    auto* label = qobject_cast<QLabel*>(dialog->Registry().FindWidget(QStringLiteral("label_total")));
    QVERIFY(label->text().endsWith(QString::number(expected)));
    dialog->SendGroupGift();
    QCOMPARE(room.calls, QStringList{"group 7 to 3 x200000 0"});
}

void TestDialogGroupGift::rowClicksFollowTheTotal()
{
    // Gift and quantity are set before the list is loaded and must still count at the first click:
    // one recipient costs 10 x 5200 = 52000. Rows 0, 1 and 2 hold members 1, 2 and 3.
    RecordingRoom room;
    room.members = {kSelf, 1, 2, 3};
    auto dialog = Open(&room);
    dialog->ChooseGift(7);
    Box(*dialog, "com_quantity")->setCurrentText(QStringLiteral("10"));
    dialog->LoadUsers();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    CheckListWidget* list = dialog->Recipients();
    auto* label = qobject_cast<QLabel*>(dialog->Registry().FindWidget(QStringLiteral("label_total")));
    auto click = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->CheckRect(row).center());
    };
    click(1);
    QCOMPARE(list->CheckedIds(), QList<int>{2});
    // The space before the number pins its start: 152000 ends in 52000 too, and a bare 0 in the
    // last check would also match 104000.
    QVERIFY2(label->text().endsWith(QStringLiteral(" 52000")), qPrintable(label->text()));
    auto* all = qobject_cast<QCheckBox*>(dialog->Registry().FindWidget(QStringLiteral("check_all_select")));
    all->click();
    QVERIFY2(label->text().endsWith(QStringLiteral(" 156000")), qPrintable(label->text()));
    // "全选" had checked row 0, so this click takes member 1 off and leaves 2 x 52000 = 104000.
    click(0);
    QCOMPARE(list->CheckedIds(), (QList<int>{2, 3}));
    QVERIFY2(label->text().endsWith(QStringLiteral(" 104000")), qPrintable(label->text()));
    dialog->SendGroupGift();
    QCOMPARE(room.calls, QStringList{"group 7 to 2 x10 0"});
    Box(*dialog, "com_user")->setCurrentIndex(3); // members: a new list, nothing checked, "全选" off
    QVERIFY(!all->isChecked());
    // Members 1 and 3 remain, both with role 5; member 2 has role 4.
    QCOMPARE(list->count(), 2);
    QVERIFY2(label->text().endsWith(QStringLiteral(" 0")), qPrintable(label->text()));
}

void TestDialogGroupGift::refusals_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("gift");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("notice"); // "" when sent
    QTest::newRow("201 recipients") << 201 << 2 << "1" << "";
    QTest::newRow("202 recipients") << 202 << 2 << "1" << "group_user_limit";
    QTest::newRow("quantity 0") << 3 << 2 << "0" << "quantity_empty";
    QTest::newRow("quantity negative") << 3 << 2 << "-5" << "quantity_empty";
    QTest::newRow("quantity not a number") << 3 << 2 << "12abc" << "quantity_empty";
    // -1 makes refusals() skip ChooseGift(), so with recipients checked and quantity 1 the gift is
    // the one thing missing.
    QTest::newRow("no gift") << 3 << -1 << "1" << "gift_empty";
}

void TestDialogGroupGift::refusals()
{
    QFETCH(int, members);
    QFETCH(int, gift);
    QFETCH(QString, quantity);
    QFETCH(QString, notice);
    RecordingRoom room;
    for (int i = 0; i < members; ++i) {
        // Ids from 5000 up stay clear of the user and of the members of initTestCase(), so the
        // number of recipients equals the row's count.
        AddMember(5000 + i, 5, 0);
        room.members << 5000 + i;
    }
    auto dialog = Open(&room);
    dialog->LoadUsers();
    if (gift > 0)
        dialog->ChooseGift(gift);
    Box(*dialog, "com_quantity")->setCurrentText(quantity);
    dialog->Recipients()->SetAllChecked(true);
    // Drops what earlier rows and the setup above left, so the compare sees just what the button
    // causes.
    notices.clear();
    dialog->OnButtonClicked(nullptr, QStringLiteral("btn_commit"));
    if (notice.isEmpty()) {
        QCOMPARE(room.calls, QStringList{QStringLiteral("group 2 to %1 x1 0").arg(members)});
        QVERIFY(notices.isEmpty());
    } else {
        QVERIFY(room.calls.isEmpty());
        QCOMPARE(notices, QStringList{notice});
    }
}

// Supplies main() with the application object that widgets need; the .moc include after it holds
// the generated code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestDialogGroupGift)
#include "tst_dialog_group_gift.moc"
