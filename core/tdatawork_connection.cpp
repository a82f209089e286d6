// The app context's tables that the connection's decoders write: the media-token
// block and publish authorisation (kept whole, under the token mutex), the
// current user's in-place changes, siege titles and the room count.

#include "core/tdatawork.h"

void TDataWork::SetZegoTokenBlock(const ZegoTokenBlock& block)
{
    std::lock_guard<std::mutex> lock(tokenMutex);
    tokenBlock = block;
}

ZegoTokenBlock TDataWork::GetZegoTokenBlock() const
{
    std::lock_guard<std::mutex> lock(tokenMutex);
    return tokenBlock;
}

void TDataWork::SetCdnPublishAuth(const CdnPublishAuth& auth)
{
    std::lock_guard<std::mutex> lock(tokenMutex);
    publishAuth = auth;
}

CdnPublishAuth TDataWork::GetCdnPublishAuth() const
{
    std::lock_guard<std::mutex> lock(tokenMutex);
    return publishAuth;
}

void TDataWork::ModifySelf(const std::function<void(tagMemberInfo&)>& change)
{
    std::lock_guard<std::mutex> lock(selfMutex);
    change(t_self);
}

void TDataWork::ApplySiegeTitles(int king, int queen)
{
    std::lock_guard<std::mutex> lock(memberMutex);
    for (auto& entry : memberMap) {
        if (entry.second.siege == 1 || entry.second.siege == 2)
            entry.second.siege = 0;
    }
    auto kingEntry = memberMap.find(king);
    if (kingEntry != memberMap.end())
        kingEntry->second.siege = 1;
    auto queenEntry = memberMap.find(queen);
    if (queenEntry != memberMap.end())
        queenEntry->second.siege = 2;
}

int TDataWork::RoomCount() const
{
    std::lock_guard<std::mutex> lock(roomMutex);
    return static_cast<int>(roomMap.size());
}
