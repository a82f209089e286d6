#pragma once
// Sound that reaches a device late is heard as a break, and a busy machine
// can hold an ordinary thread back longer than a device's buffer lasts. A
// thread that feeds a speaker or reads a microphone asks to run ahead of
// ordinary threads while it does so, as players do: a real-time round robin
// at its lowest priority, else a larger share among ordinary threads.

enum class SoundThreadRank { Ordinary, Favoured, RealTime };

// Raises the calling thread; what it got. A system that allows neither
// keeps it ordinary, said once in the log.
SoundThreadRank RaiseSoundThread();
// Puts the calling thread back as it was before it was raised (a pooled
// thread goes on to other work).
void LowerSoundThread();
// The calling thread's rank as the system has it.
SoundThreadRank SoundThreadRankNow();
