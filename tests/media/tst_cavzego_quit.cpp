// The program ending while the engine's start still runs on its thread: the
// end waits for the start, whose plugin loading must not meet the teardown of
// the libraries. A process of its own, so that the bridge has not yet tied
// its shutdown to the application's end when the test begins.

#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "media/storedtoken.h"

#include <QTimer>
#include <QtTest>

class TestCAVZegoQuit : public QObject {
    Q_OBJECT
private slots:
    void endWaitsForTheStart();
};

void TestCAVZegoQuit::endWaitsForTheStart()
{
    SlowStartFakeEngine slow;
    // Connected before the bridge is made: the start may end only once the
    // application's end has begun, and before the bridge's own shutdown.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&slow] { slow.Release(); });
    CAVZego* bridge = CAVZego::GetInstance();
    bridge->SetEngineApi(&slow);
    StoreTokenFor(1234, 42, "v1.1234.42.9999999999.0123456789abcdef0123456789abcdef");
    const auto joined = qScopeGuard([bridge] { bridge->Shutdown(); });

    bridge->StartEngine();
    QVERIFY(bridge->IsStarting());
    QTRY_VERIFY(slow.preparedOn.load() != nullptr);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY2(!bridge->IsStarting(), "the application ended with the engine's start still running");
}

QTEST_MAIN(TestCAVZegoQuit)
#include "tst_cavzego_quit.moc"
