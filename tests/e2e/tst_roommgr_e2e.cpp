// Room management in the real program against the local platform server:
// 10001 finds the own room 10001 by search, enters it and presses the admin
// button; the dialog loads the room, differing password edits save nothing,
// a new name saved with empty password edits keeps the room's password, and
// neither the password nor the uuid reaches the program's output or logs.

#include "e2e/e2eutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// The hall's title bar: the search box keeps its distance from the right
// edge; in a room the admin button is the fourth of the header's buttons.
constexpr int kSearchFromRight = 420;
constexpr int kAdminFromRight = 312;
constexpr int kTitleButtonY = 37;
const QPoint kFirstCard(362, 216);
// Places in the dialog (its size follows its pages).
const QPoint kNameEdit(415, 60);
const QPoint kPasswordEdit(305, 89);
const QPoint kConfirmEdit(510, 89);
const QPoint kCommitFromBottomRight(96, 22);

using e2e::windowSize;

QJsonObject control(const QString& call)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:8880/control/") + call)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject top = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return top;
}

// A visible window of the program other than `other`; "" when none.
QString otherWindow(qint64 pid, const QString& other, int ms)
{
    QString found;
    QStringList seen;
    e2e::waitFor([&] {
        seen.clear();
        for (const QString& w : e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
            seen << w + ":" + QString::number(windowSize(w).width()) + "x" + QString::number(windowSize(w).height());
            if (!w.isEmpty() && w != other)
                found = w;
        }
        return !found.isEmpty();
    }, ms);
    if (found.isEmpty())
        qWarning("windows: %s", qPrintable(seen.join(' ')));
    return found;
}

void typeInto(const QString& window, const QPoint& at, const QString& text)
{
    e2e::xdo({"windowactivate", "--sync", window});
    e2e::clickAt(window, at.x(), at.y());
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    if (!text.isEmpty())
        e2e::typeText(text);
}

// Presses OK on the box titled "提示"; true once it is gone.
bool answerBox()
{
    const QString box = e2e::findWindow(QString::fromUtf8("提示"), 15000);
    if (box.isEmpty())
        return false;
    const auto gone = [&] {
        return !e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("提示")}).split('\n').contains(box);
    };
    const QSize size = windowSize(box);
    e2e::xdo({"windowactivate", "--sync", box});
    e2e::clickAt(box, size.width() - 53, size.height() - 28);
    if (e2e::waitFor(gone, 5000))
        return true;
    e2e::xdo({"key", "--window", box, "Return"});
    return e2e::waitFor(gone, 10000);
}

} // namespace

class tst_RoomMgrE2E : public QObject {
    Q_OBJECT
private slots:
    void ownerRenamesTheRoom();
};

void tst_RoomMgrE2E::ownerRenamesTheRoom()
{
    e2e::PlatformRun s;
    QString hall;
    // Keys typed while the fresh dialog settles may be lost; the server then
    // refuses the login and the dialog stays for another try.
    QVERIFY(!e2e::findWindow(QString::fromUtf8("Pelago直播")).isEmpty());
    for (int attempt = 1; attempt <= 3 && !s.serverOutput().contains("login ok 10001"); ++attempt) {
        QTest::qWait(500);
        s.login("10001", "123456");
        e2e::waitFor([&] {
            return s.serverOutput().contains("login ok 10001") || s.serverOutput().count("login refused") >= attempt;
        }, 20000);
    }
    QVERIFY2(e2e::waitFor([&] {
        for (const QString& w : e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("Pelago直播")}).split('\n'))
            if (!w.isEmpty() && w != s.loginWindow)
                hall = w;
        return !hall.isEmpty() && s.serverOutput().contains("GET /open/room/sites -> 200");
    }, 30000), qPrintable(s.serverOutput()));
    QTest::qWait(4000); // past the refresh guard of the first load
    const int width = windowSize(hall).width();
    QVERIFY(width > 1000);

    // The own room by its number.
    e2e::clickAt(hall, width - kSearchFromRight, kTitleButtonY);
    e2e::typeText("10001");
    e2e::xdo({"key", "Return"});
    QVERIFY2(e2e::waitFor([&] { return s.clientOutput().contains("/open/room/sites?keyword=10001\""); }, 10000),
             qPrintable(s.clientOutput()));
    QTest::qWait(1500);
    e2e::clickAt(hall, kFirstCard.x(), kFirstCard.y());
    QVERIFY2(e2e::waitFor([&] { return e2e::xdo({"getwindowname", hall}) == QLatin1String("10001"); }, 20000),
             qPrintable(s.serverOutput()));
    QTest::qWait(3000); // the room page settles

    // The admin button opens the dialog, which loads the room.
    e2e::clickAt(hall, width - kAdminFromRight, kTitleButtonY);
    QVERIFY2(e2e::waitFor([&] {
        return s.serverOutput().contains("web GET /open/room/wnd/detail/10001 -> 200") &&
               s.serverOutput().contains("web GET /open/room/wnd/preferences/10001 -> 200");
    }, 15000), qPrintable(s.serverOutput()));
    const QString dialog = otherWindow(s.client.processId(), hall, 10000);
    QVERIFY2(!dialog.isEmpty(), "no room management dialog");
    QTest::qWait(1000);
    const QSize size = windowSize(dialog);
    const QPoint commit(size.width() - kCommitFromBottomRight.x(), size.height() - kCommitFromBottomRight.y());

    // Differing password edits: the box, and nothing saved.
    typeInto(dialog, kPasswordEdit, "abc1");
    typeInto(dialog, kConfirmEdit, "abc2");
    e2e::clickAt(dialog, commit.x(), commit.y());
    QVERIFY2(answerBox(), "no box for differing passwords");
    QTest::qWait(500);
    QVERIFY(!s.serverOutput().contains("room edit 10001"));

    // A new name with empty password edits: saved, the password stays.
    typeInto(dialog, kPasswordEdit, "");
    typeInto(dialog, kConfirmEdit, "");
    typeInto(dialog, kNameEdit, "Renamed Room");
    e2e::clickAt(dialog, commit.x(), commit.y());
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("room edit 10001 by 10001: name owner sub_owners\n"); },
                          10000),
             qPrintable(s.serverOutput()));
    QVERIFY2(answerBox(), "no box after the save");
    const QJsonObject room = control("room?room=10001").value("data").toObject();
    QCOMPARE(room.value("name").toString(), QString("Renamed Room"));
    QVERIFY(room.value("password_set").toBool());

    // No secret in the program's output or its log files.
    QTest::qWait(500);
    for (const QByteArray& secret : {QByteArray("123456"), QByteArray("3f6c1a52-10001-4b7e-9d2a-demo0010001")}) {
        QVERIFY2(!s.clientOutput().toUtf8().contains(secret), secret.constData());
        QVERIFY2(!s.logFiles().contains(secret), secret.constData());
    }
}

QTEST_MAIN(tst_RoomMgrE2E)
#include "tst_roommgr_e2e.moc"
