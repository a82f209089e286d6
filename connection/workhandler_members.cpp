// The member list of a room connection: members in sort order, highest weight
// first, each kept as it first arrived; re-sorted only by a siege message.

#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"

int WorkHandler::UpsertMember(tagMemberInfo member)
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].userid == member.userid)
            return int(i);
    }
    member.sortweight = TDataWork::MemberSortWeight(member);
    size_t at = 0;
    while (at < members_.size() && members_[at].sortweight >= member.sortweight)
        ++at;
    members_.insert(members_.begin() + at, std::move(member));
    return int(at);
}

int WorkHandler::GetMemberList(MemberInfoList& out) const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    out = members_;
    return int(out.size());
}

int WorkHandler::MemberCount() const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    return int(members_.size());
}

int WorkHandler::FindMember(int userid, tagMemberInfo* out) const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].userid == userid) {
            if (out)
                *out = members_[i];
            return int(i);
        }
    }
    return int(members_.size());
}

void WorkHandler::GetSiegeIds(int* king, int* queen) const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    if (king)
        *king = siege_king_;
    if (queen)
        *queen = siege_queen_;
}

void WorkHandler::StopAfterOwnExit()
{
    ClientHandler* client = Client();
    CLogger::GetInstance()->LogInfo(
        "[VIDEO_TRACE] event=BUSINESS_SOCKET_CLOSE_BEGIN roomid:%d userid:%d work_type:%d reconnect:%d client:%p",
        RoomId(), UserId(), work_type, int(auto_reconnect.load()), static_cast<void*>(client));
    if (!client)
        return;
    // For good: no state is reported and no reconnect starts.
    client->Close(-1);
    SetReceiver(nullptr);
}
