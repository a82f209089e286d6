// The media room login of the real program against the local platform server,
// whose media tokens live 65 s: the room's token is renewed through the login
// connection again and again, so the room is still authenticated after the
// first token has run out. Read from the outside: the program's log and the
// server's journal.
#include "roomentry.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using e2e::PlatformRun;

namespace {

constexpr int kLifetimeSeconds = 65;
// Past the lifetime of the token the room logged in with (issued at the
// account's login, before the room was entered).
constexpr int kCheckAfterMs = 70000;

const QByteArray kAuthenticated = "[ZEGO_AUTH] authentication success, start pending media roomid:1001";
const QByteArray kConfirmed = "[ZEGO_TOKEN] renewToken confirmed success roomid:1001";
const QByteArray kFlag = "[ZEGO_AUTH] room authenticated flag roomid:1001 authenticated:";
const QString kTokenRequest = QStringLiteral("media token for 10001 room 1001");

} // namespace

class tst_MediaE2E : public QObject {
    Q_OBJECT
private slots:
    void roomStaysAuthenticatedPastTokenLifetime();
};

void tst_MediaE2E::roomStaysAuthenticatedPastTokenLifetime()
{
    // No machine devices: the engine's test pattern and tone only.
    qputenv("OSTRA_MEDIA_DEVICES", "synthetic");
    PlatformRun s({"--token-lifetime", QString::number(kLifetimeSeconds), "--media-port", "0"});
    if (QTest::currentTestFailed())
        return;
    const QString hall = e2e::LogIntoHall(s, "10001");
    QVERIFY2(!hall.isEmpty(), qPrintable(s.serverOutput()));
    QVERIFY2(e2e::EnterFirstRoom(s, hall, "10001"), qPrintable(s.serverOutput()));
    QVERIFY2(e2e::waitFor([&] { return s.logFiles().contains(kAuthenticated); }, 30000), s.logFiles().right(4000));
    QElapsedTimer since;
    since.start();
    // A renewal is asked for 5 s after each login or confirmation (lifetime
    // less 60 s), so by the check many have been confirmed.
    e2e::waitFor([&] { return since.elapsed() >= kCheckAfterMs; }, kCheckAfterMs + 1000);
    s.serverOutput();
    s.clientOutput();

    const QByteArray log = s.logFiles();
    const int confirmed = log.count(kConfirmed);
    QVERIFY2(confirmed >= 2, log.right(4000));
    // Each confirmation answered a token the room asked the server for.
    // The server's line may still be on its way through the pipe.
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().count(kTokenRequest) >= confirmed; }, 10000),
             qPrintable(s.serverOutput()));
    // The token in force at the check is a renewed one: the engine never ended
    // the room (reason 6, token expired).
    QVERIFY2(!log.contains("room state changed roomid:1001 reason:6"), log.right(4000));
    const int flag = log.lastIndexOf(kFlag);
    QVERIFY2(flag >= 0, log.right(4000));
    QCOMPARE(log.at(flag + kFlag.size()), '1');
    QCOMPARE(s.client.state(), QProcess::Running);
    // The token's text reaches no line of the log.
    QVERIFY(!QString::fromUtf8(log).contains(QRegularExpression(QStringLiteral("v1\\.\\d+\\.10001\\.\\d+\\."))));
}

QTEST_MAIN(tst_MediaE2E)
#include "tst_media_e2e.moc"
