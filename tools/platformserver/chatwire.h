#pragma once
// Demo records as the chat server puts them on the wire.

#include "tools/platformserver/demodata.h"
#include "tools/platformserver/profilestore.h"
#include "tools/testchatserver/responses.h"

#include <vector>

namespace platform_chat {

// The 199-byte user record of a demo user; roomid 0 gives no admin level.
// With profiles, the nickname and avatar the account set for itself.
testresp::WireUser WireUserOf(const platform_demo::DemoData& demo, const platform_demo::Account& account,
                              int roomid, const platform_demo::ProfileStore* profiles = nullptr);
// One rights-list payload (message 38) per right of the demo data.
std::vector<testresp::Payload> RightsPayloads(const platform_demo::DemoData& demo);
// The role keys a member is looked up with: its pseudo key (when it has an
// admin level below 10) and its (role, level) key.
std::vector<platform_demo::RoleKey> MemberKeys(int role, int level, int admin);
// Whether the demo rights grant `right` to an account with that admin level.
bool GrantsRight(const platform_demo::DemoData& demo, int right, const platform_demo::Account& who, int admin);

} // namespace platform_chat
