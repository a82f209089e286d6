#pragma once
// The plays' speaker as a device like the capture's camera and microphone:
// in one state of its own, with its own growing wait. Plays play through it
// while it works; while it fails or hangs they keep their pictures and their
// sound goes to the null sink, it is tried on its own on the capture
// devices' waits, and once a try plays through it the plays take it again,
// their sound branch alone. Its owner keeps the plays and the try's
// pipeline; everything here runs on the owner's thread.

#include "media/engine/capturedevices.h"

#include <QObject>
#include <QTimer>

#include <functional>

class SpeakerDevice : public QObject {
    Q_OBJECT
public:
    // Its state; it moves only on the transitions named in speakerdevice.cpp.
    enum class State {
        Off,     // the null speaker chosen: never opened
        Chosen,  // plays open it
        Failed,  // plays go without it; waits for its next try
        Hanging, // as Failed, an element of it still in its open or close: not opened again until it returns
        Trying,  // tried on its own
        Retaken, // its try played: plays take it again, until it has worked
    };
    struct Owner {
        std::function<const CaptureDevices::Timings&()> timing;
        std::function<bool()> waiting; // a play goes without it
        std::function<bool()> held;    // an element of it still in its open, or let go and not yet closed
        std::function<void(unsigned serial)> startTry; // reports back through TryEnded
        std::function<void()> stopTry;
        std::function<void()> moveBack; // the plays without it take it again
        std::function<void()> look;     // the plays' speakers looked at, while plays take it
        std::function<void()> failed;   // to be said
    };

    explicit SpeakerDevice(Owner owner, QObject* parent = nullptr);

    // Chosen anew (`real`: not the null speaker), or the plays ended: it starts afresh.
    void Choose(bool real);
    // Whether plays open it.
    bool PlaysThrough() const { return state_ == State::Chosen || state_ == State::Retaken; }
    // A play's element of it failed, was not open by its limit, or stopped
    // taking sound (`hanging`: it has not returned): plays go without it.
    void Fail(bool hanging);
    void TryEnded(unsigned serial, bool played);

    State StateOf() const { return state_; }
    // The wait armed before its next try, 0: none.
    int WaitMs() const { return retry_.isActive() ? retry_.interval() : 0; }
    int Said() const { return said_; }
    // What its timers do, for the table test.
    void RetryDueForTest() { RetryDue(); }
    void WorkedForTest() { Worked(); }
    // Moves it as the unit itself would, the table not consulted first (see CaptureDevices::MoveForTest).
    void MoveForTest(State to) { Enter(to); }

private:
    void Enter(State to);
    void RetryDue();
    void Worked();

    Owner owner_;
    State state_ = State::Off;
    int attempts_ = 0;      // tries since it failed, for its wait
    bool longWait_ = false; // failed again after it was retaken: the long waits
    bool reported_ = false; // its failure was said, and it has not worked since
    int said_ = 0;
    unsigned trySerial_ = 0;
    QTimer retry_;
    QTimer worked_; // a run long enough to count as working again
    QTimer look_;
};
