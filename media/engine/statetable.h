#pragma once
// What the devices' units (the capture's camera and microphone, the plays'
// speaker) share about their states: each moves only on the transitions of
// its own table, a bit set of the states each state may move to.

#include <QtGlobal>

template <typename State>
constexpr unsigned StateBit(State state)
{
    return 1u << unsigned(state);
}

// What every device's table allows: back to a fresh state from any (Off,
// Chosen), and the two failures (Failed, Hanging).
template <typename State>
constexpr unsigned kFreshStates = StateBit(State::Off) | StateBit(State::Chosen);
template <typename State>
constexpr unsigned kFailureStates = StateBit(State::Failed) | StateBit(State::Hanging);

// Whether `unit` may move `from` -> `to` by `allowed` (indexed by state); a
// move the table does not allow is a fault of the unit: fatal in debug
// builds and where OSTRA_STRICT_STATES is set (the tests), else said loudly.
template <typename State, size_t N>
void CheckMove(const char* unit, const unsigned (&allowed)[N], State from, State to)
{
    if (allowed[int(from)] & StateBit(to))
        return;
#ifndef NDEBUG
    const bool strict = true;
#else
    static const bool strict = qEnvironmentVariableIsSet("OSTRA_STRICT_STATES");
#endif
    if (strict)
        qFatal("%s: move from state %d to %d is not one of the table's", unit, int(from), int(to));
    qCritical("%s: move from state %d to %d is not one of the table's", unit, int(from), int(to));
}
