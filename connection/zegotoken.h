#pragma once
// Readers of the stored media token, and its hand-over to the media bridge.
// The connection library never links the media bridge: the bridge (or main)
// registers the callback that a delivered token reaches.

#include "core/tokenblock.h"

#include <functional>
#include <string>

// GUI thread: a copy of the token fields, taken under the app context's token mutex.
ZegoServerToken ReadZegoServerToken();
uint32_t GetZegoAppId();
uint32_t GetZegoTokenExpire();
bool HasZegoToken();
std::string GetZegoToken();
// False with a reason for an empty token or one issued for another user
// (token_userid 0 fits every user). `reason` may be null.
bool ValidateZegoToken(const ZegoServerToken& token, int userid, std::string* reason);
bool CheckZegoTokenForUser(int userid, std::string* reason);

// GUI thread, at start-up: what a delivered token calls (CAVZego::OnServerTokenReady).
void SetZegoTokenReadyCallback(std::function<void()> callback);
// GUI thread (queued there by the token decoder): hands the stored token to the media bridge.
void DeliverZegoToken(int roomid);
