// The speaker's states over series of what befalls it: its failures, its
// tries, its waits growing up to the capture devices' short and long waits,
// an element of it that hangs, its notice said once until it worked.

#include "media/engine/speakerdevice.h"

#include <QtTest>

namespace {

// Indexed by the int value of the speaker's state, so the order here must follow
// SpeakerDevice::State; a state added there without a name here would read past the end.
const char* const kNames[] = {"Off", "Chosen", "Failed", "Hanging", "Trying", "Retaken"};

} // namespace

// Drives a SpeakerDevice through its owner callbacks alone: local flags and counters stand in for
// the engine, and each wait or try ends when a step says so, not by time passing.
class TestSpeakerDevice : public QObject {
    Q_OBJECT
private slots:
    void movesOverSteps_data();
    void movesOverSteps();
};

void TestSpeakerDevice::movesOverSteps_data()
{
    // Steps: "fail", "hang" (its element has not returned), "due" (its wait
    // is over), "played" and "unplayed" (its try's end), "stale" (a played
    // report of the try before), "worked" (a long run), "choose" (chosen
    // anew), "held" and "free" (an element of it let go is still closing, or
    // not), "idle" (no play goes without it).
    QTest::addColumn<QString>("steps");
    // One name per step, split at ", " and matched against kNames.
    QTest::addColumn<QString>("states");    // after each step
    // A step that changes nothing repeats the wait before it, as "free" does with 4000.
    QTest::addColumn<QList<int>>("waits");  // armed after each step, 0: none
    QTest::addColumn<int>("said");
    // How often the speaker called moveBack over the whole row.
    QTest::addColumn<int>("movedBack");
    // A try that played does not reset the wait: it doubles from 1000 to 16000 over five failures,
    // while the notice is said once and each of the four played tries moves back.
    QTest::newRow("taken again and failing again: the long waits")
        << "fail, due, played, fail, due, played, fail, due, played, fail, due, played, fail"
        << "Failed, Trying, Retaken, Failed, Trying, Retaken, Failed, Trying, Retaken, Failed, Trying, Retaken, Failed"
        << QList<int>{1000, 0, 0, 2000, 0, 0, 4000, 0, 0, 8000, 0, 0, 16000} << 1 << 4;
    // Without a try that played, the doubling stops at 8000: the fourth failed try gets the same
    // wait as the third.
    QTest::newRow("tries that fail: the short waits")
        << "fail, due, unplayed, due, unplayed, due, unplayed, due, unplayed"
        << "Failed, Trying, Failed, Trying, Failed, Trying, Failed, Trying, Failed"
        << QList<int>{1000, 0, 2000, 0, 4000, 0, 8000, 0, 8000} << 1 << 0;
    // Each "due" while the element is held starts no try but doubles the wait, 1000 to 2000 to
    // 4000. "free" alone moves nothing; the next "due" starts the try.
    QTest::newRow("an element that has not returned: not tried until it does")
        << "held, hang, due, due, free, due, played" << "Chosen, Hanging, Hanging, Hanging, Hanging, Trying, Retaken"
        << QList<int>{0, 1000, 2000, 4000, 4000, 0, 0} << 1 << 1;
    // The failed try lands in Hanging, not Failed, because held is already true when it ends.
    QTest::newRow("a try that fails while an element hangs") << "fail, due, held, unplayed, free, due"
                                                             << "Failed, Trying, Trying, Hanging, Hanging, Trying"
                                                             << QList<int>{1000, 0, 0, 2000, 2000, 0} << 1 << 0;
    QTest::newRow("worked after a long run: said again, its waits afresh")
        << "fail, due, played, worked, fail" << "Failed, Trying, Retaken, Chosen, Failed"
        << QList<int>{1000, 0, 0, 0, 1000} << 2 << 1;
    // With nothing waiting, "due" goes straight to Retaken without passing Trying. That does not
    // clear the count: the next failure waits 2000 and is not said again.
    QTest::newRow("no play goes without it: the next play opens it") << "idle, fail, due, fail"
                                                                      << "Chosen, Failed, Retaken, Failed"
                                                                      << QList<int>{0, 1000, 0, 2000} << 1 << 1;
    QTest::newRow("failures while it fails change nothing") << "fail, fail, hang" << "Failed, Failed, Failed"
                                                             << QList<int>{1000, 1000, 1000} << 1 << 0;
    // Choosing during a try abandons it, so it has to be stopped without moving back.
    QTest::newRow("chosen anew while it fails: afresh, said again") << "fail, due, choose, fail"
                                                                     << "Failed, Trying, Chosen, Failed"
                                                                     << QList<int>{1000, 0, 0, 1000} << 2 << 0;
    QTest::newRow("a report of an earlier try changes nothing") << "fail, due, unplayed, stale"
                                                                 << "Failed, Trying, Failed, Failed"
                                                                 << QList<int>{1000, 0, 2000, 2000} << 1 << 0;
}

void TestSpeakerDevice::movesOverSteps()
{
    QFETCH(QString, steps);
    QFETCH(QString, states);
    QFETCH(QList<int>, waits);
    QFETCH(int, said);
    QFETCH(int, movedBack);
    // The waits in the table rest on the default values of these timings.
    const CaptureDevices::Timings timings;
    // The owner's lambdas read these by reference, so a step that sets one shows at the speaker's
    // next query.
    bool waiting = true, held = false;
    unsigned trySerial = 0;
    // At the end stops must equal tries, less one if a try is still running: "fail, due, held,
    // unplayed, free, due" ends in Trying with two tries and one stop.
    int moves = 0, tries = 0, stops = 0;
    SpeakerDevice::Owner owner;
    // The spelled-out return type matters: without it the lambda would return a copy of the
    // timings instead of a reference to them.
    owner.timing = [&timings]() -> const CaptureDevices::Timings& { return timings; };
    owner.waiting = [&waiting] { return waiting; };
    owner.held = [&held] { return held; };
    // Only notes the serial; the try stays open until a "played" or "unplayed" step reports its
    // end with it.
    owner.startTry = [&](unsigned serial) {
        trySerial = serial;
        ++tries;
    };
    owner.stopTry = [&stops] { ++stops; };
    owner.moveBack = [&moves] { ++moves; };
    owner.look = [] {};
    owner.failed = [] {};
    SpeakerDevice speaker(owner);
    // Rows start from Chosen, which a first step such as "held" or "idle" expects to find
    // unchanged.
    speaker.Choose(true);
    const QStringList stepList = steps.split(", "), stateList = states.split(", ");
    // Both lists are indexed by step below, so a row of uneven length has to fail here first.
    QCOMPARE(stateList.size(), stepList.size());
    QCOMPARE(waits.size(), stepList.size());
    for (int i = 0; i < stepList.size(); ++i) {
        const QString& step = stepList[i];
        if (step == "fail" || step == "hang")
            speaker.Fail(step == "hang");
        else if (step == "due")
            speaker.RetryDueForTest();
        else if (step == "played" || step == "unplayed")
            speaker.TryEnded(trySerial, step == "played");
        else if (step == "stale")
            speaker.TryEnded(trySerial - 1, true);
        else if (step == "worked")
            speaker.WorkedForTest();
        else if (step == "choose")
            speaker.Choose(true);
        else if (step == "held" || step == "free")
            held = step == "held";
        else if (step == "idle")
            waiting = false;
        else
            QFAIL(qPrintable("unknown step " + step));
        const QString where = QStringLiteral("after step %1 (%2)").arg(i + 1).arg(step);
        QVERIFY2(kNames[int(speaker.StateOf())] == stateList[i],
                 qPrintable(where + ": " + kNames[int(speaker.StateOf())]));
        QVERIFY2(speaker.WaitMs() == waits[i], qPrintable(where + ": wait " + QString::number(speaker.WaitMs())));
        // Sound goes through the speaker in exactly these two states, checked after every step.
        QVERIFY(speaker.PlaysThrough() == (speaker.StateOf() == SpeakerDevice::State::Chosen
                                           || speaker.StateOf() == SpeakerDevice::State::Retaken));
    }
    QCOMPARE(speaker.Said(), said);
    QCOMPARE(moves, movedBack);
    // Every try left is let go.
    QCOMPARE(stops, tries - (speaker.StateOf() == SpeakerDevice::State::Trying ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestSpeakerDevice)
#include "tst_speakerdevice.moc"
