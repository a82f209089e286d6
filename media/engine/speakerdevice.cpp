#include "media/engine/speakerdevice.h"

#include "media/engine/backoff.h"
#include "media/engine/statetable.h"

#include <QtGlobal>

// How the speaker moves between its states, each move made by Enter, which
// does its entry work:
//   any -> Off or Chosen       chosen anew, or the plays ended: count, wait
//                              and notice afresh
//   Chosen, Retaken -> Failed  a play's element of it failed, or was not open
//                              by its limit; from Retaken: the long waits
//   Chosen, Retaken -> Hanging as Failed, its element still in its open, or
//                              stalled in the middle of a play
//   Failed, Hanging -> Trying  its wait over and no element of it held
//   Failed, Hanging -> Hanging its wait over, an element of it still held
//   Failed, Hanging -> Retaken its wait over and no play goes without it:
//                              the next play opens it
//   Trying -> Retaken          its try played through it: the plays take it
//   Trying -> Failed, Hanging  its try failed or ran out
//   Retaken -> Chosen          it worked for a long run: waits and notice
//                              start over
// Every failure arms its timer; a failure of a speaker not yet worked again
// is not said again.

namespace {

using State = SpeakerDevice::State;

constexpr auto Bit = StateBit<State>;
constexpr unsigned kFresh = kFreshStates<State>, kFailures = kFailureStates<State>;
// The moves above, by state: the states each may move to.
constexpr unsigned kAllowed[] = {
    /* Off */ kFresh,
    /* Chosen */ kFresh | kFailures,
    /* Failed */ kFresh | Bit(State::Trying) | Bit(State::Hanging) | Bit(State::Retaken),
    /* Hanging */ kFresh | Bit(State::Trying) | Bit(State::Hanging) | Bit(State::Retaken),
    /* Trying */ kFresh | Bit(State::Retaken) | kFailures,
    /* Retaken */ kFresh | kFailures,
};

} // namespace

SpeakerDevice::SpeakerDevice(Owner owner, QObject* parent) : QObject(parent), owner_(std::move(owner))
{
    retry_.setSingleShot(true);
    worked_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { RetryDue(); });
    connect(&worked_, &QTimer::timeout, this, [this] { Worked(); });
    connect(&look_, &QTimer::timeout, this, [this] { owner_.look(); });
}

void SpeakerDevice::Choose(bool real)
{
    reported_ = false; // the user acted: a speaker that still fails is said again
    Enter(real ? State::Chosen : State::Off);
}

void SpeakerDevice::Fail(bool hanging)
{
    if (PlaysThrough())
        Enter(hanging ? State::Hanging : State::Failed);
}

void SpeakerDevice::Enter(State to)
{
    const State from = state_;
    CheckMove("speaker", kAllowed, from, to);
    state_ = to;
    if (from == State::Trying && to != State::Trying) {
        ++trySerial_; // the rest of its reports
        owner_.stopTry();
    }
    const int lookMs = qBound(50, owner_.timing().stallMs / 4, 250);
    if (to != State::Failed && to != State::Hanging)
        retry_.stop(); // a wait belongs to a failure
    switch (to) {
    case State::Off:
    case State::Chosen:
        worked_.stop();
        attempts_ = 0;
        longWait_ = false;
        if (from != State::Off && from != State::Chosen)
            reported_ = false; // it worked
        if (to == State::Chosen)
            look_.start(lookMs);
        else
            look_.stop();
        return;
    case State::Failed:
    case State::Hanging: {
        look_.stop();
        worked_.stop();
        if (from == State::Retaken)
            longWait_ = true;
        const CaptureDevices::Timings& t = owner_.timing();
        retry_.start(Backoff(attempts_, t.retryMs, longWait_ ? t.longWaitMaxMs : t.retryMaxMs));
        if (!reported_) {
            reported_ = true;
            ++said_;
            owner_.failed();
        }
        return;
    }
    case State::Trying:
        owner_.startTry(++trySerial_);
        return;
    case State::Retaken:
        // It counts as working again only after a long run, as a capture device does.
        worked_.start(owner_.timing().workedMs);
        look_.start(lookMs);
        owner_.moveBack();
        return;
    }
}

void SpeakerDevice::RetryDue()
{
    if (state_ != State::Failed && state_ != State::Hanging)
        return;
    if (!owner_.waiting())
        Enter(State::Retaken);
    else
        Enter(owner_.held() ? State::Hanging : State::Trying); // one open of it at a time
}

void SpeakerDevice::TryEnded(unsigned serial, bool played)
{
    if (state_ != State::Trying || serial != trySerial_)
        return; // a try already over
    if (played)
        Enter(State::Retaken);
    else
        Enter(owner_.held() ? State::Hanging : State::Failed);
}

void SpeakerDevice::Worked()
{
    if (state_ == State::Retaken)
        Enter(State::Chosen);
}
