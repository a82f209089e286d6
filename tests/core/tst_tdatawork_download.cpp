// Avatar and thumbnail downloads through the app context's ring, and the
// worker's blocking download: time limit, cut-off and empty transfers leave
// no file, hostile names and addresses are refused before anything is fetched.

#include "core/tdatawork.h"

#include "core/httpmanager.h"
#include "core/picturenotifier.h"
#include "core/resourcedownload.h"
#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// A missing file reads as empty, so the polling checks can call this before the download has
// written anything.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// All cases share one server, one home folder and one app context, and run in declaration order.
// Later ones count on files that earlier ones left, such as u1.png and r7.jpg, so adding, moving
// or removing a case can change the expected folder listings. Ring downloads are handled in order,
// which lets a case queue a harmless request last and take its file as proof that those before it
// are done.
class TestTDataWorkDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { log_->Clear(); }
    void blockingDownload_data();
    void blockingDownload();
    void onlyWebAddressesFetched();
    void avatarFromAnotherThread();
    void roomImageFromAnotherThread();
    void stalledRingDownloadEndsAtLimit();
    void hostileNamesRefused();
    void moreAvatarsThanTheRingHolds();
    void crowdOfAvatarsFromAnotherThreadTakenInSlices();

private:
    QString Home(const QString& rel) const { return home_.path() + "/" + rel; }
    std::unique_ptr<LogCapture> log_;
    TestWebServer server_;
    QTemporaryDir home_;
    TDataWork* dfg_ = nullptr;
};

void TestTDataWorkDownload::initTestCase()
{
    QVERIFY(home_.isValid());
    // Has to come before GetInstance below, because the installation path is computed once.
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    log_.reset(new LogCapture());
    QVERIFY(server_.Listen());
    server_.SetFile("/obj/head/u1.png", "avatar-bytes", "image/png");
    server_.SetFile("/rooms/r7.jpg", "thumb-bytes", "image/jpeg");
    server_.SetRedirect("/moved.png", "/obj/head/u1.png");
    server_.SetStall("/stall.png");
    server_.SetCutOff("/cut.png", QByteArray(300, 'c'), 10000);
    server_.SetFile("/empty.png", QByteArray(), "image/png");
    TDataWork::SetDownloadTimeoutMs(2000); // the 30 s limit, shortened (room for a loaded sanitizer run)
    // Avatars are asked for by path and completed with this base, while room images come with
    // their full address.
    TDataWork::SetAvatarBaseUrl(server_.BaseUrl());
    dfg_ = TDataWork::GetInstance();
}

void TestTDataWorkDownload::blockingDownload_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("redirect followed") << QByteArray("/moved.png") << 0 << QByteArray("avatar-bytes")
                                       << "download resource success";
    QTest::newRow("stalled, ends at the limit") << QByteArray("/stall.png") << -1 << QByteArray()
                                                << "download resource failed";
    QTest::newRow("cut off") << QByteArray("/cut.png") << -1 << QByteArray() << "download resource failed";
    // The transfer itself succeeds here and it is the saving that is refused, hence the different
    // log line.
    QTest::newRow("empty body") << QByteArray("/empty.png") << -1 << QByteArray() << "download resource save failed";
    QTest::newRow("404") << QByteArray("/nothing.png") << -1 << QByteArray() << "download resource failed";
}

void TestTDataWorkDownload::blockingDownload()
{
    QFETCH(QByteArray, path);
    QFETCH(int, result);
    QFETCH(QByteArray, content);
    QFETCH(QString, logLine);
    // Each row gets a folder of its own, so the leftover check sees nothing from other rows.
    // "stalled, ends at the limit" becomes stalled_ends_at_the_limit.
    const QString dir = Home("blocking/" + QString(QTest::currentDataTag()).replace(' ', '_').remove(','));
    QDir().mkpath(dir);
    QCOMPARE(DownloadResource(server_.Url(path), dir + "/f.png", TDataWork::DownloadTimeoutMs()), result);
    QVERIFY(log_->Contains(logLine.toStdString()));
    if (result == 0)
        QCOMPARE(ReadAll(dir + "/f.png"), content);
    else
        QCOMPARE(FolderEntries(dir), QStringList()); // no file, no temporary leftover
}

void TestTDataWorkDownload::onlyWebAddressesFetched()
{
    // The file exists and can be read, so a refusal below cannot come from a missing source.
    const QString secret = Home("secret.txt");
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("local only");
    file.close();
    const QString dir = Home("scheme");
    QDir().mkpath(dir);
    // QNetworkAccessManager can open both of these schemes itself, so the refusal has to come
    // before the request is made.
    for (const QString& url : {QUrl::fromLocalFile(secret).toString(), QStringLiteral("data:text/plain,abc")}) {
        QCOMPARE(DownloadResource(url, dir + "/f.png", TDataWork::DownloadTimeoutMs()), -1);
        QCOMPARE(FolderEntries(dir), QStringList());
    }
    QCOMPARE(log_->Count("download resource invalid url"), 2);
    // A scheme-relative address is fetched over http.
    const QString relative = server_.Url("/rooms/r7.jpg").mid(QStringLiteral("http:").size());
    // With "http:" cut off, the address starts at the two slashes before the host.
    QCOMPARE(DownloadResource(relative, dir + "/f.png", TDataWork::DownloadTimeoutMs()), 0);
    QCOMPARE(ReadAll(dir + "/f.png"), QByteArray("thumb-bytes"));
}

void TestTDataWorkDownload::avatarFromAnotherThread()
{
    // join returns once the call has been posted, and this thread has not run its event loop
    // since, so the check that follows is not a race.
    std::thread([this]() { dfg_->DownloadAvatar("/obj/head/u1.png"); }).join();
    // Nothing is queued until the GUI thread has run the posted call.
    QVERIFY(!QFile::exists(Home("skin/avatars/u1.png")));
    QTRY_COMPARE_WITH_TIMEOUT(ReadAll(Home("skin/avatars/u1.png")), QByteArray("avatar-bytes"), 10000);
    QCOMPARE(server_.LastFor("/obj/head/u1.png").Header("User-Agent"), QByteArray(HttpManager::kBrowserAgent));
    // Present and not empty: not fetched again.
    const int fetched = server_.CountFor("/obj/head/u1.png");
    dfg_->DownloadAvatar("/obj/head/u1.png");
    // Once this later request has produced its file, the repeated avatar request must have been
    // dealt with, and an unchanged count shows that it was skipped.
    dfg_->DownloadRoomImage(server_.Url("/rooms/r7.jpg").toStdString()); // a marker behind it
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Home("skin/roomlist/r7.jpg")), 10000);
    QCOMPARE(server_.CountFor("/obj/head/u1.png"), fetched);
}

void TestTDataWorkDownload::roomImageFromAnotherThread()
{
    // Left by the case before. A file that is present is not fetched again, so neither the
    // download nor the signal would happen.
    QFile::remove(Home("skin/roomlist/r7.jpg"));
    QSignalSpy saved(TDataWork::GetPictureNotifier(), &PictureNotifier::pictureSaved);
    // The query is sent to the server but stays out of the file name: r7.jpg?size=2 is saved as
    // r7.jpg.
    const std::string url = server_.Url("/rooms/r7.jpg?size=2").toStdString();
    std::thread([this, url]() { dfg_->DownloadRoomImage(url); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(ReadAll(Home("skin/roomlist/r7.jpg")), QByteArray("thumb-bytes"), 10000);
    // The saved file is announced once it is complete.
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), Home("skin/roomlist/r7.jpg"));
    QCOMPARE(server_.LastFor("/rooms/r7.jpg").target, QByteArray("/rooms/r7.jpg?size=2"));
}

void TestTDataWorkDownload::stalledRingDownloadEndsAtLimit()
{
    dfg_->DownloadRoomImage(server_.Url("/stall.png").toStdString());
    server_.SetFile("/rooms/after.jpg", "after");
    dfg_->DownloadRoomImage(server_.Url("/rooms/after.jpg").toStdString());
    // The worker gives up on the stalled transfer and goes on with the next one.
    QTRY_COMPARE_WITH_TIMEOUT(ReadAll(Home("skin/roomlist/after.jpg")), QByteArray("after"), 15000);
    QVERIFY(log_->Contains("download resource failed. url=" + server_.Url("/stall.png").toStdString()));
    QVERIFY(!QFile::exists(Home("skin/roomlist/stall.png")));
    const QStringList left = FolderEntries(Home("skin/roomlist"));
    // r7.jpg comes from the case before. The exact list also shows that the stalled transfer left
    // no temporary file.
    QCOMPARE(left, (QStringList{"after.jpg", "r7.jpg"}));
}

void TestTDataWorkDownload::hostileNamesRefused()
{
    const int before = server_.Requests().size();
    // Names are judged after percent-decoding: %5C is a backslash, %01 and %09 are control
    // characters. The other two end in the parent folder or in no name at all.
    for (const char* url : {"/x%5C..", "/a%01.png", "/..", "/obj/", "/tab%09.png"})
        dfg_->DownloadAvatar(url);
    dfg_->DownloadAvatar("");
    dfg_->DownloadRoomImage(server_.Url("/..").toStdString());
    QCOMPARE(log_->Count("download refused, unsafe file name"), 6);
    // A path that makes the base's host the user part of another address.
    server_.SetFile("/obj/head/u9.png", "elsewhere");
    // Appended to the base, the "@" turns the base's host and port into user information and makes
    // localhost the host. It leads to this same server, where the file exists, so a fetch would
    // show in the request count.
    const QString other = "@localhost:" + QString::number(QUrl(server_.BaseUrl()).port()) + "/obj/head/u9.png";
    dfg_->DownloadAvatar(other.toStdString());
    QCOMPARE(log_->Count("download refused, avatar address leaves the avatar host"), 1);
    // A good request behind them is the only one that reaches the server.
    server_.SetFile("/obj/ok.png", "ok");
    dfg_->DownloadAvatar("/obj/ok.png");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Home("skin/avatars/ok.png")), 10000);
    // Counts every request since the start of the case, so one fetched by mistake would show up
    // even if it left no file.
    QCOMPARE(server_.Requests().size(), before + 1);
    QCOMPARE(FolderEntries(Home("skin/avatars")), (QStringList{"ok.png", "u1.png"}));
}

void TestTDataWorkDownload::moreAvatarsThanTheRingHolds()
{
    constexpr int kCount = 260; // the ring holds 200
    for (int i = 0; i < kCount; ++i)
        server_.SetFile(QStringLiteral("/obj/crowd/c%1.png").arg(i).toUtf8(), "c", "image/png");
    // Nothing waits between the calls, so requests come in faster than they are downloaded. Those
    // beyond the ring's size have to be kept until there is room, not dropped.
    for (int i = 0; i < kCount; ++i) {
        const std::string url = "/obj/crowd/c" + std::to_string(i) + ".png";
        dfg_->DownloadAvatar(url);
        dfg_->DownloadAvatar(url); // asked twice: fetched once
    }
    // The two extra files are u1.png and ok.png from earlier cases, so 262 are expected.
    QTRY_COMPARE_WITH_TIMEOUT(FolderEntries(Home("skin/avatars")).size(), kCount + 2, 60000);
    // A sample of eight, from 0 to 259 in steps of 37, is checked for double fetches.
    for (int i = 0; i < kCount; i += 37)
        QCOMPARE(server_.CountFor(QStringLiteral("/obj/crowd/c%1.png").arg(i).toUtf8()), 1);
}

void TestTDataWorkDownload::crowdOfAvatarsFromAnotherThreadTakenInSlices()
{
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i)
        server_.SetFile(QStringLiteral("/obj/slice/s%1.png").arg(i).toUtf8(), "s", "image/png");
    std::thread([this]() {
        for (int i = 0; i < kCount; ++i)
            dfg_->DownloadAvatar("/obj/slice/s" + std::to_string(i) + ".png");
    }).join();
    // The GUI thread has not run a posted call yet, so every request is still waiting to be taken.
    QCOMPARE(TDataWork::PendingAvatarCount(), kCount);
    // One turn of the GUI thread's posted calls takes a slice, not the crowd.
    QCoreApplication::sendPostedEvents();
    const int left = TDataWork::PendingAvatarCount();
    // Zero would mean that the whole crowd was taken in one turn, and 300 that the turn took
    // nothing.
    QVERIFY2(left > 0 && left < kCount, qPrintable(QString::number(left)));
    QTRY_COMPARE(TDataWork::PendingAvatarCount(), 0);
    // No pending avatars only means that the requests were taken over. The files may still be on
    // their way, so each sampled one is waited for.
    for (int i = 0; i < kCount; i += 29)
        QTRY_COMPARE_WITH_TIMEOUT(ReadAll(Home(QStringLiteral("skin/avatars/s%1.png").arg(i))), QByteArray("s"), 60000);
}

QTEST_GUILESS_MAIN(TestTDataWorkDownload)
#include "tst_tdatawork_download.moc"
