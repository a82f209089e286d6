// The member list's model, its rows' pictures and the row colours.

#include "membertestutil.h"
#include "roomfeatures/memberpictures.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/tmemberitem.h"

#include <QMovie>
#include <QPainter>
#include <QtTest>

using namespace membertest;

// Checks the member list's model, the pictures chosen for its rows and the row colours, without a
// list view. The model cases run on null widgets, while the picture cases put a member record in
// place with Known and then build a TMemberItem over a MemberPictures store. Later changes go
// through TDataWork::ModifyMember and become visible in the item only after one of its Refresh
// calls. The table-driven slots get their rows from the function of the same name ending in _data.
class TestMemberModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addInsertRemove();
    void dataRoles_data();
    void dataRoles();
    void pictures_data();
    void pictures();
    void micStateOutsideTheTableKeepsPicture();
    void levelRefreshIgnoresUnknownMember();
    void animatedPictureSharedByRows();
    void rowColours();
};

// Runs once before the other slots. If Prepare fails here, Qt Test skips all the other tests
// instead of letting them fail one by one.
void TestMemberModel::initTestCase()
{
    QVERIFY(Prepare());
}

void TestMemberModel::addInsertRemove()
{
    MemberModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QCOMPARE(model.Add(1, nullptr), 0);
    QCOMPARE(model.Add(2, nullptr), 1);
    QCOMPARE(model.Add(1, nullptr), -1); // listed already
    QCOMPARE(model.InsertAt(99, 3, nullptr), 2); // beyond the end: appended
    // A negative position means the front, so 1, 2, 3 becomes 4, 1, 2, 3.
    QCOMPARE(model.InsertAt(-5, 4, nullptr), 0);
    // Row 1 is a valid position, but user 2 is listed already, and that alone refuses the
    // insertion.
    QCOMPARE(model.InsertAt(1, 2, nullptr), -1);
    QCOMPARE(model.UserIds(), (std::vector<int>{4, 1, 2, 3}));
    // Of the six attempts so far two were refused as duplicates, and those must not signal a new
    // row.
    QCOMPARE(inserted.count(), 4);
    QCOMPARE(model.IndexOf(2), 2);
    QCOMPARE(model.IndexOf(9), -1);
    QVERIFY(model.RemoveUser(1));
    QVERIFY(!model.RemoveUser(1));
    QCOMPARE(model.UserIds(), (std::vector<int>{4, 2, 3}));
    // User 3 moves up from row 3 to row 2 once user 1 is gone, so the lookup by id has to follow
    // removals.
    QCOMPARE(model.IndexOf(3), 2);
    QCOMPARE(model.UserIdAt(3), -1);
    QCOMPARE(model.WidgetAt(-1), nullptr);
    // A reset drops the old rows and keeps the first of two equal ids: 5, 6, 5 gives two rows.
    model.Reset({{5, nullptr}, {6, nullptr}, {5, nullptr}});
    QCOMPARE(model.UserIds(), (std::vector<int>{5, 6}));
    QVERIFY(!model.Contains(4));
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestMemberModel::dataRoles_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("display") << 1 << int(Qt::DisplayRole) << QVariant(20);
    // The user id is available under two roles, this one and the display role. Qt::UserRole itself
    // stays empty.
    QTest::newRow("user role + 1") << 0 << int(Qt::UserRole + 1) << QVariant(10);
    QTest::newRow("user role") << 0 << int(Qt::UserRole) << QVariant();
    QTest::newRow("decoration") << 0 << int(Qt::DecorationRole) << QVariant();
    QTest::newRow("out of range") << 2 << int(Qt::DisplayRole) << QVariant();
}

void TestMemberModel::dataRoles()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    MemberModel model;
    model.Add(10, nullptr);
    model.Add(20, nullptr);
    QCOMPARE(model.data(model.index(row, 0), role), expected);
    QCOMPARE(model.columnCount(), 1);
    // The list is flat: a row must report no children, or views would treat it as a tree node.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
}

void TestMemberModel::pictures_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("admin");
    QTest::addColumn<int>("mic");
    QTest::addColumn<int>("logintype");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("adminFile");
    QTest::addColumn<QString>("micFile");
    QTest::addColumn<QString>("deviceFile");
    QTest::addColumn<QString>("avatarFile");
    QTest::newRow("role 4 no admin level") << 4 << 11 << 0 << 0 << "" << "yizhu.gif" << "idb_video.png" << "pc.png"
                                           << "logo.ico";
    QTest::newRow("role 4 owner") << 4 << 0 << 2 << 1 << "" << "shizhu.png" << "pub.png" << "phoneuser.gif"
                                  << "logo.ico";
    QTest::newRow("role 4 vice owner") << 4 << 1 << 11 << 0 << "" << "fushizhu.png" << "priv.png" << "pc.png"
                                       << "logo.ico";
    QTest::newRow("role 5 manager") << 5 << 2 << 12 << 0 << "" << "guanli.png" << "prio.png" << "pc.png"
                                    << "logo.ico";
    // The admin picture depends on role and level together: level 0 has one under role 4 but none
    // under role 5.
    QTest::newRow("role 5 owner") << 5 << 0 << 6 << 0 << "" << "" << "pub.png" << "pc.png" << "logo.ico";
    // Role 3 shows kf.png while the header is empty. The next row has a header and expects
    // logo.ico instead.
    QTest::newRow("role 3 no avatar") << 3 << 2 << 0 << 0 << "" << "" << "idb_video.png" << "pc.png" << "kf.png";
    QTest::newRow("role 3 avatar") << 3 << 11 << 0 << 0 << "/a/none.png" << "" << "idb_video.png" << "pc.png"
                                   << "logo.ico";
    QTest::newRow("role 1") << 1 << 2 << 0 << 0 << "" << "" << "idb_video.png" << "pc.png" << "";
}

void TestMemberModel::pictures()
{
    QFETCH(int, role);
    QFETCH(int, admin);
    QFETCH(int, mic);
    QFETCH(int, logintype);
    QFETCH(QString, header);
    // Each data row gets a user id of its own, starting at 801, so no row meets the record of an
    // earlier one.
    static int next = 800;
    tagMemberInfo m = Member(++next, "p", role, 1, admin, mic);
    m.logintype = logintype;
    m.header = header.toStdString();
    // The record has to be known before the item is built, because the item takes its pictures
    // from it.
    Known({m});
    MemberPictures shared;
    TMemberItem item(m.userid, &shared);
    QImage canvas(300, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    item.PaintRow(&painter, canvas.rect()); // the avatar is looked up when first painted
    // Compares file names only, so the install directory does not matter. An empty path stays
    // empty.
    auto name = [](const QString& path) { return path.section(QLatin1Char('/'), -1); };
    QTEST(name(item.AdminFile()), "adminFile");
    QTEST(name(item.MicFile()), "micFile");
    QTEST(name(item.DeviceFile()), "deviceFile");
    QTEST(name(item.AvatarFile()), "avatarFile");
}

void TestMemberModel::micStateOutsideTheTableKeepsPicture()
{
    Known({Member(901, "m", 3, 1, 11, 11)});
    MemberPictures shared;
    TMemberItem item(901, &shared);
    QVERIFY(item.MicFile().endsWith(QLatin1String("/priv.png")));
    TDataWork::GetInstance()->ModifyMember(901, [](tagMemberInfo& m) { m.mic = 8; });
    // State 8 has no picture of its own. The refresh still succeeds and stores the 8, while the
    // picture of state 11 stays.
    QVERIFY(item.RefreshMic());
    QVERIFY(item.MicFile().endsWith(QLatin1String("/priv.png")));
    QCOMPARE(item.Record().mic, 8);
    TDataWork::GetInstance()->ModifyMember(901, [](tagMemberInfo& m) { m.mic = 0; });
    item.RefreshMic();
    QVERIFY(item.MicFile().endsWith(QLatin1String("/idb_video.png")));
}

void TestMemberModel::levelRefreshIgnoresUnknownMember()
{
    MemberPictures shared;
    // This id was never made known, so the item works on a default record, whose admin level is
    // 11.
    TMemberItem item(99901, &shared);
    QVERIFY(!item.IsKnown());
    QCOMPARE(item.Record().admin, 11);
    QVERIFY(!item.RefreshLevel()); // nothing changed

    tagMemberInfo m = Member(902, "queenly", 3, 1);
    Known({m});
    TMemberItem titled(902, &shared);
    QVERIFY(titled.TitleFile().isEmpty());
    TDataWork::GetInstance()->ModifyMember(902, [](tagMemberInfo& r) {
        r.siege = 2;
        r.nickname = "renamed";
    });
    // One level refresh takes over the whole changed record: the title picture from siege 2 and
    // the new nickname.
    QVERIFY(titled.RefreshLevel());
    QVERIFY(titled.TitleFile().endsWith(QLatin1String("/queen.gif")));
    QCOMPARE(titled.Record().nickname, std::string("renamed"));
}

void TestMemberModel::animatedPictureSharedByRows()
{
    MemberPictures shared;
    const QString king = TDataWork::GetSystemPath() + QStringLiteral("/skin/room/king.gif");
    QMovie* first = shared.Movie(king);
    QVERIFY(first);
    // Rows asking for the same file get the same QMovie, so one animation serves them all and the
    // count stays at 1.
    QCOMPARE(shared.Movie(king), first);
    QCOMPARE(shared.MovieCount(), 1);
    // A still picture gets no animation.
    QCOMPARE(shared.Movie(TDataWork::GetSystemPath() + QStringLiteral("/skin/room/pc.png")), nullptr);
    QVERIFY(shared.Still(QStringLiteral("/nonexistent.png")).isNull());
}

void TestMemberModel::rowColours()
{
    // The second argument is the row number. Row 0 is even, so the selected tint is compared with
    // the even tint it replaces.
    const QColor selected = MemberItemDelegate::RowBackground(true, 0);
    const QColor even = MemberItemDelegate::RowBackground(false, 2);
    const QColor odd = MemberItemDelegate::RowBackground(false, 3);
    QCOMPARE(odd, QColor(Qt::white));
    QVERIFY(even != odd);
    QVERIFY(selected != even);
    // The selected tint is the stronger one: further from white.
    QVERIFY(selected.lightness() < even.lightness());
}

QTEST_MAIN(TestMemberModel)
#include "tst_membermodel.moc"
