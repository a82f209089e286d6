// Settings committed in one program as another member of the room sees them,
// between two copies of the real program: a new nickname names the next line
// in the other's chat page and repaints the other's member row, and a shielded
// public chat keeps the other's public lines out of the public pane.

#include "room/memberse2e.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
using namespace roome2e;
using namespace memberse2e;

const QString kTitle = QString::fromUtf8("个人资料设置");
// The room's bottom bar: "btnSettings" is its third button.
const QPoint kSettingsButton(109, Client::kHeight - 23);
// Places in the settings dialog (its own coordinates): the page buttons
// under the avatar, the profile page's nickname box, the room display page's
// "屏蔽公聊信息" box, and "btn_commit" from the bottom right corner.
constexpr int kPageButtonX = 78;
constexpr int kProfilePageY = 202;
constexpr int kRoomPageY = 346;
const QPoint kNicknameBox(400, 72);
const QPoint kShieldPublicBox(236, 124);
const QPoint kCommitFromBottomRight(95, 21);

// Opens the settings dialog from the room window's bottom bar; its window id.
QString OpenSettings(Client& client)
{
    client.Raise();
    client.Click(kSettingsButton);
    const QString dialog = WindowOf(client.process->processId(), kTitle, 15000);
    if (!dialog.isEmpty()) {
        e2e::xdo({"windowraise", dialog});
        QTest::qWait(500);
    }
    return dialog;
}

// Commits the dialog's current page; true once the dialog is gone.
bool Commit(Client& client, const QString& dialog)
{
    const QSize size = e2e::windowSize(dialog);
    e2e::clickAt(dialog, size.width() - kCommitFromBottomRight.x(), size.height() - kCommitFromBottomRight.y());
    return e2e::waitFor([&] { return WindowOf(client.process->processId(), kTitle, 300).isEmpty(); }, 10000);
}

// Whether a pane of a program holds a line with `text`.
bool Shown(Client& client, const QString& text)
{
    return client.Text("public").contains(text) || client.Text("private").contains(text);
}

} // namespace

class TestSettingsMembersE2E : public QObject {
    Q_OBJECT

private slots:
    void seenByTheOtherMember();
};

void TestSettingsMembersE2E::seenByTheOtherMember()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9321");
    e2e::PlatformRun run;
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir homeB;
    QProcess processB;
    std::unique_ptr<Client> clientA, clientB;
    OpenTwoClients(run, 9321, homeB, processB, clientA, clientB, "10001", "10002");
    if (QTest::currentTestFailed())
        return;
    Client& a = *clientA;
    Client& b = *clientB;
    const QPoint atB(1370, 73);
    const QString oldName = QString::fromUtf8("星光主播");
    const QString newName = QStringLiteral("Renamed10001");

    // Unshielded, B's line to everybody shows in A's public pane.
    b.Say("line before the shield");
    QVERIFY2(a.WaitText("public", "line before the shield"), qPrintable(a.Text("public")));

    // A shields public chat on the room display page: user.cfg holds it.
    const QString userCfg = run.homePath() + "/UserData/10001/user.cfg";
    QString dialog = OpenSettings(a);
    QVERIFY2(!dialog.isEmpty(), "no settings dialog");
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("profile load 10001"); }, 10000),
             qPrintable(run.serverOutput().right(2000)));
    e2e::clickAt(dialog, kPageButtonX, kRoomPageY);
    QTest::qWait(300);
    e2e::clickAt(dialog, kShieldPublicBox.x(), kShieldPublicBox.y());
    Shot("settings_shield_public");
    QVERIFY(Commit(a, dialog));
    QVERIFY2(QJsonDocument::fromJson(e2e::readAll(userCfg)).object().value("room_shield_public_chat").toBool(),
             e2e::readAll(userCfg).constData());

    // B's next line to everybody stays out of A's panes. B then finds A's row
    // by its id (the column shows only its first rows), which makes A the
    // target of B's next line: that one reaches A after the first, in A's
    // own pane, and the shield leaves it alone.
    b.Say("shielded line from B");
    QVERIFY(e2e::waitFor([&] { return Shown(b, "shielded line from B"); }, 10000));
    Search(b, "10001");
    const QImage rowBefore = SearchedRow(atB);
    QVERIFY2(!Plain(rowBefore), "no row for A in B's list");
    b.Say("line from B to A");
    QVERIFY2(a.WaitText("private", "line from B to A"), qPrintable(a.Text("private")));
    QVERIFY2(!Shown(a, "shielded line from B"), qPrintable(a.Text("public")));

    // A's line names A by the old nickname in B's public pane.
    a.Say("line before the rename");
    QString line;
    QVERIFY(e2e::waitFor([&] { return !(line = LineWith(b, "public", "line before the rename")).isEmpty(); }, 10000));
    QVERIFY2(line.contains(oldName) && !line.contains(newName), qPrintable(line));
    QTest::qWait(1000);
    QCOMPARE(SearchedRow(atB), rowBefore); // still while nothing changes

    // A changes the nickname on the profile page and commits.
    dialog = OpenSettings(a);
    QVERIFY2(!dialog.isEmpty(), "no settings dialog");
    e2e::clickAt(dialog, kPageButtonX, kProfilePageY);
    e2e::clickAt(dialog, kNicknameBox.x(), kNicknameBox.y());
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText(newName);
    Shot("settings_rename");
    QVERIFY(Commit(a, dialog));
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("profile save 10001"); }, 10000),
             qPrintable(run.serverOutput().right(2000)));
    QVERIFY2(e2e::waitFor([&] {
        return run.serverOutput().contains("nickname 10001 room 1001 now " + newName);
    }, 10000), qPrintable(run.serverOutput().right(2000)));

    // B repaints A's row, and A's next line names A by the new nickname.
    QVERIFY2(e2e::waitFor([&] { return SearchedRow(atB) != rowBefore; }, 10000), "B's row keeps the old name");
    Shot("settings_rename_seen");
    a.Say("line after the rename");
    QVERIFY(e2e::waitFor([&] { return !(line = LineWith(b, "public", "line after the rename")).isEmpty(); }, 10000));
    QVERIFY2(line.contains(newName) && !line.contains(oldName), qPrintable(line));
}

QTEST_MAIN(TestSettingsMembersE2E)
#include "tst_settings_members_e2e.moc"
