// The member list of a room connection: members in sort order, highest weight
// first, each kept as it first arrived; re-sorted only by a siege message.

#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"

#include <algorithm>
#include <iterator>

// Keeps three containers in step for one room: the records in members_, their ids in member_ids_
// for a quick presence test, and member_order_, which holds at index i the id of members_[i].
// Methods that lock member_mutex_ call the Locked helpers, which expect it held and must not lock
// it again. An insertion asks here for a position and then updates all three; a lookup tests the
// id set, then uses the id's index in member_order_ as the index in members_.
size_t WorkHandler::InsertPositionLocked(int sortweight) const
{
    // Before the first member of a lower weight.
    const auto lower = [sortweight](const tagMemberInfo& m) { return m.sortweight >= sortweight; };
    // Binary search is valid only while weights never rise along the list. With weights 50, 30,
    // 30, 10 a new 30 gets position 3, behind its equals.
    if (members_ordered_)
        return size_t(std::partition_point(members_.begin(), members_.end(), lower) - members_.begin());
    // Without that order only a scan works: it stops at the first lower weight, so 30 into 10, 50,
    // 30 gets position 0.
    return size_t(std::find_if_not(members_.begin(), members_.end(), lower) - members_.begin());
}

void WorkHandler::RebuildMemberOrderLocked()
{
    member_order_.clear();
    member_order_.reserve(members_.size());
    for (const tagMemberInfo& m : members_)
        member_order_.push_back(m.userid);
}

// Returns the member's index. An id already listed gets its present index back, and the incoming
// record is dropped without updating the stored one.
int WorkHandler::UpsertMember(tagMemberInfo member)
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    if (member_ids_.count(member.userid))
        return int(std::find(member_order_.begin(), member_order_.end(), member.userid) - member_order_.begin());
    member.sortweight = TDataWork::MemberSortWeight(member);
    const size_t at = InsertPositionLocked(member.sortweight);
    member_ids_.insert(member.userid);
    // Reads member.userid before the next line moves the record away; both inserts use the same
    // index.
    member_order_.insert(member_order_.begin() + std::ptrdiff_t(at), member.userid);
    members_.insert(members_.begin() + std::ptrdiff_t(at), std::move(member));
    return int(at);
}

void WorkHandler::UpsertMembers(MemberInfoList batch)
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    UpsertMembersLocked(std::move(batch));
}

// Clearing and refilling under one lock keeps readers from seeing an empty list in between.
void WorkHandler::ReplaceMembers(MemberInfoList whole)
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    ClearMembersLocked();
    UpsertMembersLocked(std::move(whole));
}

void WorkHandler::UpsertMembersLocked(MemberInfoList batch)
{
    MemberInfoList fresh;
    fresh.reserve(batch.size());
    for (tagMemberInfo& member : batch) {
        // One insert both tests and claims the id, so a repeat inside the same batch is caught
        // too.
        if (!member_ids_.insert(member.userid).second)
            continue; // listed already (or twice in this part): kept as first listed
        member.sortweight = TDataWork::MemberSortWeight(member);
        fresh.push_back(std::move(member));
    }
    const auto higher = [](const tagMemberInfo& a, const tagMemberInfo& b) { return a.sortweight > b.sortweight; };
    // std::merge needs both ranges sorted, so an unordered list takes its new members one at a
    // time.
    if (!members_ordered_) {
        for (tagMemberInfo& member : fresh) {
            const size_t at = InsertPositionLocked(member.sortweight);
            members_.insert(members_.begin() + std::ptrdiff_t(at), std::move(member));
        }
        RebuildMemberOrderLocked();
        return;
    }
    // Each new member goes after every member of its weight already listed,
    // in arrival order: a stable sort of the part, then a stable merge.
    std::stable_sort(fresh.begin(), fresh.end(), higher);
    MemberInfoList merged;
    merged.reserve(members_.size() + fresh.size());
    // On equal weights the merge takes from members_ first: listed 50, 30 and new 60, 30 give 60,
    // 50, listed 30, new 30.
    std::merge(std::make_move_iterator(members_.begin()), std::make_move_iterator(members_.end()),
               std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
               std::back_inserter(merged), higher);
    members_ = std::move(merged);
    RebuildMemberOrderLocked();
}

void WorkHandler::ClearMembersLocked()
{
    members_.clear();
    member_ids_.clear();
    member_order_.clear();
    // An empty list is trivially in order, so binary search may be used again.
    members_ordered_ = true;
}

bool WorkHandler::RemoveMemberLocked(int userid)
{
    if (member_ids_.erase(userid) == 0)
        return false;
    const auto at = std::find(member_order_.begin(), member_order_.end(), userid);
    // Must precede the erase from member_order_, which invalidates the iterator that supplies the
    // index.
    members_.erase(members_.begin() + (at - member_order_.begin()));
    member_order_.erase(at);
    return true;
}

int WorkHandler::GetMemberList(MemberInfoList& out) const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    out = members_;
    return int(out.size());
}

// Updates the listed record in place, without touching its weight or position, and also matching
// entries in rejoin_list_, even when the id is not listed.
void WorkHandler::SetMemberMic(int userid, int mic)
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    if (member_ids_.count(userid)) {
        const size_t at = size_t(std::find(member_order_.begin(), member_order_.end(), userid) - member_order_.begin());
        members_[at].mic = mic;
    }
    for (tagMemberInfo& member : rejoin_list_) {
        if (member.userid == userid)
            member.mic = mic;
    }
}

int WorkHandler::MemberCount() const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    return int(members_.size());
}

// Returns the index, or the list size when the id is absent, in which case out is left untouched.
int WorkHandler::FindMember(int userid, tagMemberInfo* out) const
{
    std::lock_guard<std::mutex> lock(member_mutex_);
    if (!member_ids_.count(userid))
        return int(members_.size());
    const size_t at = size_t(std::find(member_order_.begin(), member_order_.end(), userid) - member_order_.begin());
    if (out)
        *out = members_[at];
    return int(at);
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
