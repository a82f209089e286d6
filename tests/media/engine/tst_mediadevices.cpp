// The device lists without real devices: one built-in entry per kind (the
// test pattern, the test tone, the null sink), named in the interface's
// language like everything else the settings pages show.

#include "media/engine/mediadevices.h"

#include <QtTest>

class TestMediaDevices : public QObject {
    Q_OBJECT
private slots:
    void builtInDeviceNamedInInterfaceLanguage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("camera") << int(MediaDeviceKind::Camera) << QString(kSyntheticCameraId);
        QTest::newRow("microphone") << int(MediaDeviceKind::Microphone) << QString(kSyntheticMicrophoneId);
        QTest::newRow("speaker") << int(MediaDeviceKind::Speaker) << QString(kNullSpeakerId);
    }
    void builtInDeviceNamedInInterfaceLanguage()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        MediaDevices devices;
        devices.Refresh(false);
        const std::vector<ZegoDeviceInfo> list = devices.List(MediaDeviceKind(kind));
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(QString::fromStdString(list.front().deviceID), id);
        const QString name = QString::fromStdString(list.front().deviceName);
        QVERIFY(!name.isEmpty());
        // Chinese throughout: no word of another language among the Chinese.
        for (const QChar c : name)
            QVERIFY2(c.script() == QChar::Script_Han, qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestMediaDevices)
#include "tst_mediadevices.moc"
