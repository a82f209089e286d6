// The member list panel: tabs and counts, search, re-sorting, updates in
// place, the hover card's position, the member menu with its rights checks,
// and the member card. Nicknames are shown exactly as members chose them.

#include "membertestutil.h"
#include "connection/rightstable.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/tabbutton.h"
#include "roomfeatures/tmemberinfopanel.h"
#include "roomfeatures/tuimember.h"
#include "ui/qlineeditex.h"
#include "ui/uibutton.h"
#include "ui/uiimage.h"

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

using namespace membertest;

namespace {
// The user id of the local member, set as self in initTestCase. Menu rows aimed at it test the
// refusal to act on oneself.
constexpr int kSelf = 1000;

// The ids in the table's current order, with the tab and the search filter applied.
std::vector<int> Shown(const TUIMember& panel)
{
    return panel.ShownList()->UserIds();
}

// The rights table is a singleton that outlives each test, so the right is cleared first, whether
// or not it is granted again. The mutex is held over both steps, so no other thread that takes it
// sees the right half changed.
void Grant(int right, bool granted)
{
    RightsTable* rights = RightsTable::GetInstance();
    std::lock_guard<std::mutex> lock(rights->Mutex());
    rights->ClearRight(right);
    if (granted)
        rights->AddTarget(right, 3, 1, 3, 1); // role 3 level 1 on role 3 level 1
}

// Returns -1 when no row is selected. The row number is looked up in the shown list, since a
// filtered table numbers its rows differently from the whole list.
int SelectedUser(const TUIMember& panel)
{
    const QModelIndexList rows = panel.Table()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : panel.ShownList()->UserIdAt(rows.first().row());
}
} // namespace

// Each test builds its own TUIMember, feeds it the shared crowd and checks the lists behind its
// three tabs: all members, managers and those on a microphone. The panel reads member records from
// the TDataWork singleton, so a test changes a record there first and then tells the panel. What
// the panel asks of the room ends up in room.calls as short texts such as "kick:5". init puts the
// records back and empties the calls before each test and each data row.
class TestTUIMember : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void tabsAndCounts();
    void headerPicturesBuiltIn();
    void searchByIdOrNickname_data();
    void searchByIdOrNickname();
    void searchLineHiddenClearsFilter();
    void resortOrder_data();
    void resortOrder();
    void resortKeepsTabSearchAndSelection();
    void rowsStayOnePerMember();
    void enterAndLeaveInPlace();
    void homeAndEndKeys();
    void unknownAndDuplicateMembersChangeNothing();
    void microphoneList();
    void cardPosition_data();
    void cardPosition();
    void menu_data();
    void menu();
    void menuOffersEveryItem();
    void nicknameAsItStands_data();
    void nicknameAsItStands();
    void cardShowsMembersOwnPictures();

private:
    // Shared by the tests, and longer-lived than the panels that point to it.
    FakeRoom room;
    // Seven members in descending order of weight, the order in which the panel is expected to
    // list them.
    MemberInfoList crowd;
};

void TestTUIMember::initTestCase()
{
    QVERIFY(Prepare());
    tagMemberInfo self = Member(kSelf, "me", 3, 1);
    TDataWork::GetInstance()->SetSelf(self);
    // Weights: 5 owner 599, 4 vice owner 498, 3 manager role 4 admin 2 = 401,
    // role 3 level 1 = 301 (several), a robot 105.
    crowd = Known({Member(1, "Owner", 5, 3, 0), Member(2, "Vice", 4, 1, 1), Member(3, "Guard", 4, 1, 2, 1),
                   Member(kSelf, "me", 3, 1), Member(4, "夜行者", 3, 1, 11, 11), Member(5, "Eve", 3, 1),
                   Member(6, "eVE2", 3, 1)});
}

void TestTUIMember::init()
{
    room.calls.clear();
    // Tests change these records in the app context, microphones for example, and the changes
    // would otherwise reach the next test.
    for (const tagMemberInfo& m : crowd)
        TDataWork::GetInstance()->UpdateMember(m);
    // Takes off the king and queen titles that resortOrder gives.
    for (const tagMemberInfo& m : crowd)
        TDataWork::GetInstance()->ModifyMember(m.userid, [](tagMemberInfo& r) { r.siege = 0; });
}

void TestTUIMember::tabsAndCounts()
{
    TUIMember panel(nullptr, &room);
    QVERIFY(!panel.Tab(0)->IsSelected()); // nothing selected before the first list
    panel.LoadMembers(crowd);
    QVERIFY(panel.Tab(0)->IsSelected());
    QCOMPARE(panel.CurrentTab(), QStringLiteral("tab_users"));
    QCOMPARE(panel.Tab(0)->text(), QString::fromUtf8("用户(7)"));
    QCOMPARE(panel.Tab(1)->text(), QString::fromUtf8("管理(3)"));
    QCOMPARE(panel.Tab(2)->text(), QString::fromUtf8("麦序(2)"));
    QTest::mouseClick(panel.Tab(1), Qt::LeftButton);
    QCOMPARE(panel.CurrentTab(), QStringLiteral("tab_manager"));
    QVERIFY(!panel.Tab(0)->IsSelected());
    QCOMPARE(Shown(panel), (std::vector<int>{1, 2, 3}));
    QTest::mouseClick(panel.Tab(2), Qt::LeftButton);
    QCOMPARE(Shown(panel), (std::vector<int>{3, 4}));
    // Leaving the room takes a member off every list: 3 was a manager on a microphone, so both
    // counts drop. A tab with nobody in it shows its name without "(0)".
    panel.RemoveMember(3);
    panel.RemoveMember(4);
    QCOMPARE(panel.Tab(2)->text(), QString::fromUtf8("麦序"));
    QCOMPARE(panel.Tab(1)->text(), QString::fromUtf8("管理(2)"));
    QVERIFY(Shown(panel).empty());
}

void TestTUIMember::headerPicturesBuiltIn()
{
    // A pixmap is null when its resource is missing or cannot be decoded, so this also proves that
    // the image format is supported.
    QCOMPARE(QPixmap(QStringLiteral(":/file/skin/image/search_normal.png")).isNull(), false);
    QCOMPARE(QPixmap(QStringLiteral(":/file/skin/icos/locate.png")).size(), QSize(14, 16));
}

void TestTUIMember::searchByIdOrNickname_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<int>>("shown");
    QTest::addColumn<QString>("target");
    QTest::newRow("nickname any case") << "eve" << std::vector<int> {5, 6} << "target:5,Eve";
    // The blanks around the text are trimmed before matching; the nickname holds none.
    QTest::newRow("chinese nickname") << QString::fromUtf8(" 夜行 ") << std::vector<int> {4} << QString::fromUtf8("target:4,夜行者");
    // Part of an id is enough: "100" finds 1000, and no other id in the crowd contains it.
    QTest::newRow("id") << "100" << std::vector<int> {kSelf} << "target:1000,me";
    QTest::newRow("nothing") << "zzz" << std::vector<int> {} << "";
}

void TestTUIMember::searchByIdOrNickname()
{
    QFETCH(QString, text);
    QFETCH(std::vector<int>, shown);
    QFETCH(QString, target);
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    panel.SearchLine()->setText(text);
    QCOMPARE(Shown(panel), shown);
    // The first hit is selected and also becomes the chat target. With no hit the room hears
    // nothing, and joining no calls gives the empty text of the last data row.
    QCOMPARE(room.calls.join(QLatin1Char('|')), target);
    if (!shown.empty())
        QCOMPARE(SelectedUser(panel), shown.front());
    room.calls.clear();
    panel.SearchLine()->clear(); // the whole tab again, no new chat target
    QCOMPARE(panel.ShownList()->Count(), int(crowd.size()));
    QVERIFY(room.calls.isEmpty());
}

void TestTUIMember::searchLineHiddenClearsFilter()
{
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    auto* search = panel.findChild<UIButton*>(QStringLiteral("btn_search"));
    QVERIFY(search);
    // isHidden() is asked because the panel itself is never shown here; isVisible() would be false
    // for the line in either state.
    QVERIFY(panel.SearchLine()->isHidden());
    QTest::mousePress(search, Qt::LeftButton);
    QVERIFY(!panel.SearchLine()->isHidden());
    panel.SearchLine()->setText(QStringLiteral("Vice"));
    QCOMPARE(Shown(panel), (std::vector<int>{2}));
    QTest::mousePress(search, Qt::LeftButton);
    QVERIFY(panel.SearchLine()->isHidden());
    QVERIFY(panel.SearchLine()->text().isEmpty());
    QCOMPARE(panel.ShownList()->Count(), int(crowd.size()));
    // The trailing button clears the search as well.
    panel.SearchLine()->setText(QStringLiteral("Vice"));
    // The signal is emitted directly, standing in for a press on the button inside the line.
    emit panel.SearchLine()->Buttonclick(panel.SearchLine());
    QCOMPARE(panel.ShownList()->Count(), int(crowd.size()));
}

void TestTUIMember::resortOrder_data()
{
    QTest::addColumn<int>("king");
    QTest::addColumn<int>("queen");
    QTest::addColumn<std::vector<int>>("order");
    // Equal weights (kSelf, 4, 5, 6 weigh 301) keep their order.
    QTest::newRow("no titles") << 0 << 0 << std::vector<int> {1, 2, 3, kSelf, 4, 5, 6};
    // The king comes first and the queen second whatever they weigh; the others follow by weight,
    // with 5 still behind kSelf.
    QTest::newRow("king and queen") << 6 << 4 << std::vector<int> {6, 4, 1, 2, 3, kSelf, 5};
    // A member who holds both titles is listed once, in the king's place.
    QTest::newRow("queen equal to king") << 5 << 5 << std::vector<int> {5, 1, 2, 3, kSelf, 4, 6};
    // A king who is not in the room changes nothing and adds no row.
    QTest::newRow("unknown king") << 777 << 0 << std::vector<int> {1, 2, 3, kSelf, 4, 5, 6};
}

void TestTUIMember::resortOrder()
{
    QFETCH(int, king);
    QFETCH(int, queen);
    QFETCH(std::vector<int>, order);
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    // The siege decoder sets the titles in the app context before the event.
    TDataWork::GetInstance()->ModifyMember(king, [](tagMemberInfo& m) { m.siege = 1; });
    // When both titles fall to one member, the king's mark 1 must not be overwritten with 2.
    if (queen != king)
        TDataWork::GetInstance()->ModifyMember(queen, [](tagMemberInfo& m) { m.siege = 2; });
    panel.Resort(king, queen);
    QCOMPARE(panel.AllMembers()->UserIds(), order);
    std::vector<int> ids;
    // GetUserIds fills the vector and returns the number of ids.
    QCOMPARE(panel.GetUserIds(ids), int(order.size()));
    QCOMPARE(ids, order);
}

void TestTUIMember::resortKeepsTabSearchAndSelection()
{
    TUIMember panel(nullptr, &room);
    panel.resize(200, 120);
    panel.LoadMembers(crowd);
    QTest::mouseClick(panel.Tab(1), Qt::LeftButton);
    // Of the three managers only Guard has a "u" in the nickname, so tab and filter together leave
    // one row.
    panel.SearchLine()->setText(QStringLiteral("u")); // Guard
    QCOMPARE(Shown(panel), (std::vector<int>{3}));
    panel.Resort(0, 0);
    QCOMPARE(panel.CurrentTab(), QStringLiteral("tab_manager"));
    QVERIFY(panel.Tab(1)->IsSelected());
    QVERIFY(!panel.Tab(0)->IsSelected());
    QCOMPARE(panel.SearchLine()->text(), QStringLiteral("u"));
    QCOMPARE(Shown(panel), (std::vector<int>{3}));
    QCOMPARE(SelectedUser(panel), 3);
    // A later whole list keeps the tab too.
    panel.LoadMembers(crowd);
    QCOMPARE(panel.CurrentTab(), QStringLiteral("tab_manager"));
}

void TestTUIMember::rowsStayOnePerMember()
{
    TUIMember panel(nullptr, &room);
    // Counted once the panel exists, so that a difference can come only from loading the rows.
    const int widgets = QApplication::allWidgets().size();
    panel.LoadMembers(crowd);
    QCOMPARE(panel.LiveRows(), int(crowd.size()));
    QCOMPARE(QApplication::allWidgets().size(), widgets); // a row is a painter, no widget
    // Twenty sorts with the king changing between 6 and 5 would leave extra rows behind if a sort
    // added rows without dropping the old ones.
    for (int i = 0; i < 20; ++i)
        panel.Resort(i % 2 ? 5 : 6, 4);
    panel.LoadMembers(crowd);
    QCOMPARE(panel.LiveRows(), int(crowd.size()));
    panel.RemoveMember(6);
    QCOMPARE(panel.LiveRows(), int(crowd.size()) - 1);
    MemberInfoList fewer(crowd.begin(), crowd.begin() + 3);
    // A whole list replaces what was there: members missing from it lose their rows.
    panel.LoadMembers(fewer);
    QCOMPARE(panel.LiveRows(), 3);
    panel.ClearAll();
    QCOMPARE(panel.LiveRows(), 0);
    QCOMPARE(panel.Tab(0)->text(), QString::fromUtf8("用户"));
}

void TestTUIMember::enterAndLeaveInPlace()
{
    TUIMember panel(nullptr, &room);
    // Small enough that the 67 members loaded below cannot all be in view, so there is a scroll
    // position to keep.
    panel.resize(200, 130);
    panel.show();
    MemberInfoList many = crowd;
    // Level 0 puts the extras behind the crowd, whose lowest weight is 301.
    for (int id = 2000; id < 2060; ++id)
        many.push_back(Member(id, "extra", 3, 0));
    Known({});
    for (const tagMemberInfo& m : many)
        TDataWork::GetInstance()->UpdateMember(m);
    panel.LoadMembers(many);
    QVERIFY(panel.SelectUser(2040));
    QScrollBar* bar = panel.Table()->verticalScrollBar();
    const int scroll = bar->value();
    QVERIFY(scroll > 0);
    // The record has to be known to the app context first, or AddMember would list nobody.
    Known({Member(3000, "late manager", 4, 1, 2)});
    // The given position is used and returned as the row. The manager list has its own order,
    // where the newcomer lands behind 1, 2 and 3.
    QCOMPARE(panel.AddMember(3, Member(3000, "late manager", 4, 1, 2)), 3);
    QCOMPARE(panel.AllMembers()->UserIdAt(3), 3000);
    QCOMPARE(panel.Managers()->UserIds(), (std::vector<int>{1, 2, 3, 3000}));
    // The selection follows the member, not the row number: 2040 has moved down by one row.
    QCOMPARE(SelectedUser(panel), 2040);
    panel.RemoveMember(2059);
    QCOMPARE(SelectedUser(panel), 2040);
    // The row put in above may shift the bar by one step.
    QVERIFY(qAbs(bar->value() - scroll) <= 1); // no jump to the top
    // Admin level 11 (none) stays out of the manager tab.
    Known({Member(3001, "late guest", 4, 1, 11)});
    // Position 100 lies beyond the 67 rows, so the member goes to the end.
    panel.AddMember(100, Member(3001, "late guest", 4, 1, 11));
    QVERIFY(!panel.Managers()->Contains(3001));
    QCOMPARE(panel.AllMembers()->UserIds().back(), 3001);
}

// End selects the last member and scrolls to it, Home the first.
void TestTUIMember::homeAndEndKeys()
{
    TUIMember panel(nullptr, &room);
    panel.resize(200, 130);
    // The table is shown so that it is laid out and its scroll bar has a real range.
    panel.show();
    MemberInfoList many = crowd;
    for (int id = 2000; id < 2030; ++id)
        many.push_back(Member(id, "extra", 3, 0));
    for (const tagMemberInfo& m : many)
        TDataWork::GetInstance()->UpdateMember(m);
    panel.LoadMembers(many);
    QVERIFY(panel.SelectUser(1));
    QTest::keyClick(panel.Table(), Qt::Key_End);
    // The extras run from 2000 to 2029, so the last row is 2029.
    QCOMPARE(SelectedUser(panel), 2029);
    QScrollBar* bar = panel.Table()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(panel.Table(), Qt::Key_Home);
    QCOMPARE(SelectedUser(panel), 1);
    QCOMPARE(bar->value(), 0);
}

void TestTUIMember::unknownAndDuplicateMembersChangeNothing()
{
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    const std::vector<int> before = Shown(panel);
    // crowd[3] is kSelf in row 3. The wanted position 0 is ignored and the row does not move.
    QCOMPARE(panel.AddMember(0, crowd[3]), 3); // already listed: its row
    QCOMPARE(Shown(panel), before);
    panel.AddMember(0, Member(55555, "ghost")); // unknown to the app context
    QCOMPARE(Shown(panel), before);
    // For an unknown id the lookups answer -1 or false, and UpdateMember passes over it.
    QCOMPARE(panel.RefreshItem(66666), -1);
    QVERIFY(!panel.SelectUser(66666));
    panel.UpdateMember(66666);
    QCOMPARE(panel.AddMicUser(66666), -1);
    panel.OnMemberMenu(66666, QStringLiteral("kickout_room")); // gone before the choice
    QVERIFY(room.calls.isEmpty());
}

void TestTUIMember::microphoneList()
{
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    QTest::mouseClick(panel.Tab(2), Qt::LeftButton);
    TDataWork::GetInstance()->ModifyMember(1, [](tagMemberInfo& m) { m.mic = 2; });
    // The record is changed first because UpdateMicState is given only the id and takes the
    // microphone from the record. Any value but 0 puts the member on the list; 2 does so here.
    panel.UpdateMicState(1);
    // The list follows the order of the members, not the order in which they took a microphone: 1
    // comes last but is listed first.
    QCOMPARE(Shown(panel), (std::vector<int>{1, 3, 4}));
    QCOMPARE(panel.Tab(2)->text(), QString::fromUtf8("麦序(3)"));
    TDataWork::GetInstance()->ModifyMember(3, [](tagMemberInfo& m) { m.mic = 0; });
    panel.UpdateMicState(3);
    QCOMPARE(Shown(panel), (std::vector<int>{1, 4}));
    // AddMicUser lists the member even though the record says 0. It returns the row, 1, which is
    // between members 1 and 4.
    QCOMPARE(panel.AddMicUser(3), 1);
    QVERIFY(panel.RemoveMicUser(3));
    QCOMPARE(panel.MicList()->UserIds(), (std::vector<int>{1, 4}));
}

void TestTUIMember::cardPosition_data()
{
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1600, 1000);
    // The card lies to the left of the corner: 900 - 200 = 700.
    QTest::newRow("inside") << QPoint(900, 400) << QPoint(700, 400);
    // 150 - 200 would be -50, so the card stops at the screen's left edge.
    QTest::newRow("left edge") << QPoint(150, 400) << QPoint(0, 400);
    // The card is 150 high and would reach 1140 from 990. It is moved up to end at 999, the
    // bottom() of a screen 1000 high.
    QTest::newRow("bottom edge") << QPoint(900, 990) << QPoint(700, 999 - 150);
}

void TestTUIMember::cardPosition()
{
    QFETCH(QPoint, corner);
    QFETCH(QPoint, expected);
    // The function is static and takes the screen as an argument, so the result does not depend on
    // the real display.
    QCOMPARE(TUIMember::CardPosition(corner, 200, QRect(0, 0, 1600, 1000)), expected);
}

void TestTUIMember::menu_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("userid");
    QTest::addColumn<QList<int>>("rights");
    QTest::addColumn<QString>("call");
    const QList<int> none;
    // The call names the member, then who asks, then the microphone: 1 for public, 11 for private.
    QTest::newRow("public, allowed") << "bao_public_mic" << 5 << QList<int> {37} << "upmic:5,1000,1";
    // The right for the private microphone is granted here, which shows that one does not stand in
    // for the other.
    QTest::newRow("public, no right") << "bao_public_mic" << 5 << QList<int> {38} << "refuse:no_permission";
    // The needed right is granted, so the refusal can come only from the target being oneself.
    QTest::newRow("public, self") << "bao_public_mic" << kSelf << QList<int> {37} << "refuse:no_selfthis";
    QTest::newRow("private, allowed") << "bao_private_mic" << 5 << QList<int> {38} << "upmic:5,1000,11";
    QTest::newRow("private, no right") << "bao_private_mic" << 5 << QList<int> {37} << "refuse:no_permission";
    QTest::newRow("down, both rights") << "bao_down_mic" << 4 << QList<int> {40, 41} << "downmic:4,1000";
    // Taking a microphone away needs 40 and 41 together; 40 alone is refused.
    QTest::newRow("down, one right") << "bao_down_mic" << 4 << QList<int> {40} << "refuse:no_permission";
    QTest::newRow("down, self") << "bao_down_mic" << kSelf << QList<int> {40, 41} << "refuse:no_selfthis";
    QTest::newRow("video, private mic") << "open_mic" << 4 << none << "video:4,11";
    // Video opens only for a member on the private microphone, 11. In the two rows that follow
    // nothing is sent and no refusal is shown.
    QTest::newRow("video, no private mic") << "open_mic" << 5 << none << "";
    QTest::newRow("video, self") << "open_mic" << kSelf << none << "";
    // From here on no right is granted and the request still goes out: for these entries the panel
    // asks the room without checking the four rights itself.
    QTest::newRow("link") << "agent_link" << 5 << none << "link:5";
    QTest::newRow("kick") << "kickout_room" << 5 << none << "kick:5";
    QTest::newRow("manager") << "add_manager" << 6 << none << "manager:6";
    QTest::newRow("blacklist") << "add_blacklist" << 6 << none << "blacklist:6";
    QTest::newRow("unknown key") << "nothing" << 6 << none << "";
}

void TestTUIMember::menu()
{
    QFETCH(QString, key);
    QFETCH(int, userid);
    QFETCH(QList<int>, rights);
    QFETCH(QString, call);
    // All four rights are set each time, granted or cleared, so nothing stays over from the row
    // before.
    for (int right : {37, 38, 40, 41})
        Grant(right, rights.contains(right));
    room.mics = {{4, 11}}; // as the records say
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    panel.OnMemberMenu(userid, key);
    QCOMPARE(room.calls.join(QLatin1Char('|')), call);
}

void TestTUIMember::menuOffersEveryItem()
{
    TUIMember panel(nullptr, &room);
    panel.LoadMembers(crowd);
    // The menu has no parent, so the test owns it and must delete it.
    std::unique_ptr<QMenu> menu(panel.BuildMemberMenu(6, nullptr));
    QStringList keys;
    for (QAction* action : menu->actions())
        keys << action->objectName();
    QCOMPARE(keys, (QStringList {"open_mic", "bao_public_mic", "bao_private_mic", "bao_down_mic", "agent_link",
                                 "kickout_room", "add_manager", "add_blacklist"}));
    QCOMPARE(menu->actions().at(5)->text(), QString::fromUtf8("请出房间"));
    // Triggering the action runs its handler without opening the menu, which would wait for the
    // user.
    menu->actions().at(5)->trigger();
    QCOMPARE(room.calls, QStringList {"kick:6"});
}

void TestTUIMember::nicknameAsItStands_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::newRow("plain") << QString::fromUtf8("小明");
    // Text put through a chain of arg() calls would have these replaced if the nickname were
    // filled in before the other values.
    QTest::newRow("placeholders") << QStringLiteral("a%1b%2c");
    // A label left to detect the format itself would take this for rich text and hide the tags.
    QTest::newRow("markup") << QStringLiteral("<b>big</b><!--");
}

void TestTUIMember::nicknameAsItStands()
{
    QFETCH(QString, nickname);
    tagMemberInfo member = Member(4711, "");
    member.nickname = nickname.toStdString();
    // Without a record in the app context the member would not be added to the panel below.
    Known({member});

    TUIMember panel(nullptr, &room);
    panel.AddMember(0, member);
    // Searching by id finds the member whatever the nickname holds, and makes it the chat target,
    // which carries the nickname to the room.
    panel.SearchLine()->setText(QStringLiteral("4711"));
    QCOMPARE(room.calls, QStringList {QStringLiteral("target:4711,") + nickname});

    TMemberInfoPanel card(nullptr);
    card.SetInfo(member);
    auto* label = card.findChild<QLabel*>(QStringLiteral("label_nickname"));
    QVERIFY(label);
    QCOMPARE(label->text(), QString::fromUtf8("昵称:") + nickname);
    // The text alone would match even if the label drew it as markup, so the format is checked
    // too.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestTUIMember::cardShowsMembersOwnPictures()
{
    TMemberInfoPanel card(nullptr);
    QVERIFY(card.windowFlags() & Qt::ToolTip);
    auto* video = card.findChild<UIImage*>(QStringLiteral("image_video"));
    auto* gender = card.findChild<UIImage*>(QStringLiteral("image_gender"));
    QVERIFY(video && gender);
    tagMemberInfo member = Member(4, "夜行者", 3, 1, 11, 11);
    member.gender = 1;
    // SetInfo also shows the card; the test never calls show().
    card.SetInfo(member);
    QVERIFY(card.isVisible());
    // Just the end of the path is compared, as the folder before it depends on where the program
    // is installed.
    QVERIFY(video->ImagePath().endsWith(QLatin1String("/skin/room/priv.png")));
    QVERIFY(gender->ImagePath().endsWith(QLatin1String("/male-small.gif")));
    member.gender = 0;
    member.mic = 0;
    // The same card is used again, so each picture has to be replaced, including when the member
    // has no microphone (0).
    card.SetInfo(member);
    QVERIFY(video->ImagePath().endsWith(QLatin1String("/skin/room/idb_video.png")));
    QVERIFY(gender->ImagePath().endsWith(QLatin1String("/female-small.gif")));
}

QTEST_MAIN(TestTUIMember)
#include "tst_tuimember.moc"
