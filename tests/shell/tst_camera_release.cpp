// The settings' camera test over the real media engine lets the camera go
// with its last user: ended by leaving the room that published, or by
// closing the settings, the threads that ran the capture's camera are gone
// within a second, and every thread of the capture within two: none waits
// on idle under the device's name.

#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/engine/mediatoken.h"
#include "settingsfixture.h"
#include "shell/devicepages.h"
#include "tools/rtmpserver/rtmpserver.h"
#include "tools/testchatserver/responses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

constexpr uint32_t kApp = 4242;
constexpr int kRoomId = 1001;
constexpr int kMic = 1;

void StoreToken(const std::string& base)
{
    const int self = settingsfixture::kUserId;
    const std::string text =
        MakeMediaToken(kApp, self, QDateTime::currentSecsSinceEpoch() + 3600, "0123456789abcdef0123456789ABCDEF");
    const auto payload = testresp::ZegoToken(self, kApp, 3600, text, base, base);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), std::min(sizeof block.raw, payload.size()));
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
    const auto auth = testresp::CdnAuth(kRoomId, self, kMic, "s3cret", "1700000000");
    CdnPublishAuth cdn{};
    std::memcpy(cdn.raw, auth.data(), std::min(sizeof cdn.raw, auth.size()));
    TDataWork::GetInstance()->SetCdnPublishAuth(cdn);
}

// The names of this process's threads.
QStringList ThreadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLatin1(comm.readAll()).trimmed();
    }
    return names;
}

// The streaming threads of the capture's picture and sound sources: with
// the machine's devices left out, the test pattern's source and the tone's.
int CameraThreads()
{
    return ThreadNames().filter(QStringLiteral("videotestsrc")).size();
}
int CaptureThreads()
{
    return CameraThreads() + ThreadNames().filter(QStringLiteral("audiotestsrc")).size();
}

} // namespace

class TestCameraRelease : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    RtmpServer server;
    CAVZego* bridge = nullptr;
    int tileView = 0;

private slots:
    void initTestCase()
    {
        if (!RtmpServer::Available())
            QSKIP("nginx with the RTMP module is not installed");
        QVERIFY(settingsfixture::Prepare(home));
        qRegisterMetaType<std::string>("std::string");
        qputenv("OSTRA_MEDIA_DEVICES", "synthetic");
        QString error;
        QVERIFY2(server.Start(0, &error), qPrintable(error));
        StoreToken(server.BaseUrl().toStdString());
        SettingsDevices::SetLister({});
        bridge = CAVZego::GetInstance();
        TDataWork::GetInstance()->SetRoomId(kRoomId);
        DeliverZegoToken(kRoomId);
        QTRY_VERIFY_WITH_TIMEOUT(bridge->IsInitialised(), 30000);
    }

    void cameraGoesWithItsLastUser_data()
    {
        QTest::addColumn<bool>("publishing"); // the room publishes, and is left; else the settings close
        QTest::newRow("room left while publishing") << true;
        QTest::newRow("settings closed") << false;
    }
    // The capture's threads while the camera test runs, and how long after
    // its last user's end they are gone.
    void cameraGoesWithItsLastUser()
    {
        QFETCH(bool, publishing);
        QCOMPARE(CaptureThreads(), 0);
        auto* room = new QWidget; // the room window, owner of its settings' camera page
        room->show();
        auto* page = new panel_update_video(room);
        if (publishing) {
            QVERIFY(bridge->Login(kRoomId, settingsfixture::kUserId, "Alice"));
            QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Authenticated), 10000);
            QSignalSpy published(bridge, &CAVZego::NotifyZegoPublishResult);
            bridge->PrepareLocalCapture(); // as the microphone's request does
            QCOMPARE(bridge->pushStream(kRoomId, &tileView, nullptr, nullptr, nullptr, kMic), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty(), 30000);
        }
        page->StartTest();
        QVERIFY(bridge->CameraTestActive());
        QTRY_VERIFY_WITH_TIMEOUT(!page->PreviewPicture().isNull(), 10000);
        QVERIFY(CameraThreads() > 0);

        QElapsedTimer ended;
        ended.start();
        if (publishing) {
            // As a room is left: it ends its media, then goes with its settings a moment later.
            bridge->zego_stop_test();
            bridge->LogOut(kRoomId);
            room->hide();
            room->deleteLater();
        } else {
            page->StopTest();
        }
        QTRY_VERIFY_WITH_TIMEOUT(CameraThreads() == 0, 20000);
        const qint64 cameraMs = ended.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(CaptureThreads() == 0, 20000);
        qInfo("camera threads gone %lld ms, all capture threads %lld ms after the end", cameraMs, ended.elapsed());
        QVERIFY2(cameraMs < 1000, qPrintable(QString::number(cameraMs)));
        QVERIFY2(ended.elapsed() < 2000, qPrintable(QString::number(ended.elapsed())));
        if (!publishing)
            delete room;
    }
};

QTEST_MAIN(TestCameraRelease)
#include "tst_camera_release.moc"
