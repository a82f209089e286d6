// The wait before a stream whose link went quiet is taken up again, over
// series of its transitions: each quiet restart in a row after a run waits
// longer, a run that lasted clears them, and a stream that showed nothing
// since its start (it looks for its source) is never held back.

#include "media/engine/restartdamping.h"
#include "media/engine/zegomediaengine.h"

#include <QtTest>

class TestRestartDamping : public QObject {
    Q_OBJECT
private slots:
    void waitsOverTransitions_data();
    void waitsOverTransitions();
};

void TestRestartDamping::waitsOverTransitions_data()
{
    // Steps: "run N" (it runs for N seconds), "quiet" (its link went quiet,
    // and it starts again), "idle N" (N seconds pass without a run), "stop"
    // (it stopped for another cause and starts again).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("waits"); // of each "quiet", in ms
    QTest::newRow("ran and went quiet again and again")
        << "run 5, quiet, run 5, quiet, run 5, quiet, run 5, quiet, run 5, quiet, run 5, quiet"
        << QList<int>{0, 1000, 2000, 4000, 5000, 5000};
    QTest::newRow("a run that lasted clears the restarts before it")
        << "run 5, quiet, run 5, quiet, run 31, quiet, run 5, quiet" << QList<int>{0, 1000, 0, 1000};
    QTest::newRow("never shown since its start: looking, never held back")
        << "idle 5, quiet, idle 5, quiet, idle 5, quiet, idle 5, quiet, idle 5, quiet" << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("looks between runs count as none")
        << "run 5, quiet, idle 5, quiet, idle 5, quiet, run 5, quiet" << QList<int>{0, 0, 0, 1000};
    QTest::newRow("a long wait looking does not clear the restarts")
        << "run 5, quiet, run 5, quiet, idle 60, quiet, run 5, quiet" << QList<int>{0, 1000, 0, 2000};
    QTest::newRow("stopped after a run that lasted, then quiet")
        << "run 5, quiet, run 5, quiet, run 40, stop, run 5, quiet" << QList<int>{0, 1000, 0};
}

void TestRestartDamping::waitsOverTransitions()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, waits);
    RestartDamping damping(ZegoMediaEngine::kSteadyRunMs, ZegoMediaEngine::kRetryDelayMs,
                           ZegoMediaEngine::kStreamRetryMaxMs);
    RestartDamping::Clock::time_point now{};
    QList<int> seen;
    for (const QString& step : steps.split(QStringLiteral(", "))) {
        const QStringList words = step.split(QLatin1Char(' '));
        const std::chrono::seconds length(words.size() > 1 ? words[1].toInt() : 0);
        if (words[0] == QLatin1String("run")) {
            damping.Running(now);
            now += length;
        } else if (words[0] == QLatin1String("idle")) {
            now += length;
        } else if (words[0] == QLatin1String("quiet")) {
            seen << damping.Quiet(now);
            damping.Stopped(now);
        } else {
            QCOMPARE(words[0], QStringLiteral("stop"));
            damping.Stopped(now);
        }
    }
    QCOMPARE(seen, waits);
}

QTEST_MAIN(TestRestartDamping)
#include "tst_restartdamping.moc"
