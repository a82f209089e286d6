// Puts a media token answer into the app context, as the login connection does.
#pragma once

#include "core/tdatawork.h"
#include "tools/testchatserver/responses.h"

#include <cstring>
#include <string>

inline void StoreTokenFor(uint32_t app, uint32_t user, const std::string& token, uint32_t expire = 3600)
{
    const auto payload = testresp::ZegoToken(user, app, expire, token, "rtmp://127.0.0.1:1935/live/",
                                             "rtmp://127.0.0.1:1935/live/");
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}
