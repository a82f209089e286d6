// A run as the program makes it: the logger's writer, the login connection,
// the gift-cache loader, a download under way and a room connection that is
// reconnecting when the room closes; then the program-exit step. After it no
// thread of ours may be left but the logger's writer, which its own static
// object joins. The sanitizer builds run this too, and check the end of the
// process after it (static objects destroyed) for use after free and leaks.

#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "connectiontestutil.h"
#include "core/logger.h"
#include "core/resourceinfo.h"
#include "core/tdatawork.h"
#include "tools/testchatserver/testchatserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

namespace {

constexpr int kUserId = 5150;
constexpr int kRoomId = 88;

std::string ThreadName(const std::string& commFile)
{
    std::ifstream in(commFile);
    std::string name;
    std::getline(in, name);
    return name;
}

// Threads that carry the program's own name: the main thread and every
// std::thread of ours (Qt names its threads; sanitizer helpers are in the
// count taken before the run).
int OwnThreads()
{
    const std::string self = ThreadName("/proc/self/comm");
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        if (ThreadName("/proc/self/task/" + task.toStdString() + "/comm") == self)
            ++count;
    }
    return count;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startRoomAndExit();

private:
    QTemporaryDir home_;
    int baseline_ = 0;
};

void TestShutdown::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    baseline_ = OwnThreads();
    QVERIFY(baseline_ >= 1);

    std::vector<GiftInfo> gifts(40);
    for (size_t i = 0; i < gifts.size(); ++i) {
        gifts[i].id = int(i) + 1;
        gifts[i].name = "gift" + std::to_string(i);
        gifts[i].category = "hot";
    }
    QVERIFY(WriteFile(home_.path() + "/skin/res_gift/res_gift.mbb", ResourceCache::EncodeGiftCache(gifts)));
    QCOMPARE(CLogger::GetInstance()->Init(qPrintable(home_.path() + "/log"), "shutdown", 2), 0);
}

void TestShutdown::startRoomAndExit()
{
    TDataWork* dfg = TDataWork::GetInstance();
    QCOMPARE(TDataWork::GetSystemPath(), home_.path());
    dfg->SetSelf(tagMemberInfo(kUserId));
    testchat::TestChatServer chat;
    QVERIFY(chat.Start());

    // Start-up: the login connection and the gift-cache loader.
    EventRecorder loginReceiver;
    dfg->SetLoginHandler(new WorkHandler(&loginReceiver, 0));
    dfg->GetLoginHandler()->Start("127.0.0.1", chat.Port(), 0);
    QVERIFY(chat.WaitForOpen(1, 5000));
    dfg->StartGiftCacheLoad();

    // A room picture from a server that never answers: the download worker waits.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    dfg->DownloadRoomImage("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/room1.png");
    QTRY_VERIFY(silent.hasPendingConnections());
    std::unique_ptr<QTcpSocket> held(silent.nextPendingConnection());

    // Room entry, then a lost connection the room keeps trying to restore.
    EventRecorder roomReceiver;
    auto room = std::make_unique<WorkHandler>(&roomReceiver, 1);
    room->SetReconnectPolicy(20, 1000);
    room->Start("127.0.0.1", chat.Port(), kRoomId);
    QVERIFY(chat.WaitForOpen(2, 5000));
    room->AddRequest(17, MsgData());
    chat.Refuse();
    chat.DropAll();
    QTRY_VERIFY(room->Client()->IsReconnecting());

    // Room close, as the main window does it, then the program's exit step.
    room->SetReceiver(nullptr);
    room.reset();
    StopBackgroundThreads();
    chat.Stop(); // the test server's own thread

    QCOMPARE(dfg->GetLoginHandler(), static_cast<WorkHandler*>(nullptr));
    QCOMPARE(OwnThreads(), baseline_ + 1); // the logger's writer
    QVERIFY(dfg->GetGiftName(1) == QStringLiteral("gift0"));
    // The download was abandoned, not left to its time limit.
    QTRY_COMPARE(held->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!QFile::exists(home_.path() + "/skin/roomlist/room1.png"));
}

QTEST_GUILESS_MAIN(TestShutdown)
#include "tst_shutdown.moc"
