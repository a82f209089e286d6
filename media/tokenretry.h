#pragma once
// The media-token retry step: asks the login connection for a new token until
// the media bridge reports the renewal done. GUI thread only.

// Checks once and, unless the renewal is complete, schedules the next check.
void TokenRetryCheck(int roomid, int remain, int retry);

// The delay before the check after `retry` (5 s, from the tenth on 10 s) and
// the retry count that check carries (at most 10).
int TokenRetryDelayMs(int retry);
int TokenRetryNext(int retry);

// The queued receiver of CAVZego::NotifyZegoTokenWillExpire: starts the checks.
void OnZegoTokenWillExpire(int roomid, int remain);
// What the retry timer runs: the next check with the carried values.
void TokenRetryTimerSlot(int roomid, int remain, int retry);
