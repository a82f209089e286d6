/*
 * Holds two maps from room id to a set of user ids, behind one mutex. The public list methods take
 * the lock and pass the chosen map to the static helpers, which do not lock; the mutex is not
 * recursive, so code that holds it must not call a locking method. Lists are handed out as copies,
 * so a caller can walk them after the lock is gone.
 */
#include "tools/platformserver/roomstaff.h"

#include "tools/platformserver/demodata.h"

namespace platform_demo {

void RoomStaff::Seed(const DemoData& demo)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second fill would bring back demo managers that were removed at run time, so the flag lets
    // only the first call through.
    if (seeded_)
        return;
    seeded_ = true;
    for (const Room& room : demo.Rooms()) {
        for (int id : room.managers)
            managers_[room.id].insert(id);
    }
}

bool RoomStaff::Insert(std::map<int, std::set<int>>& lists, int roomid, int userid)
{
    // The room's set is made on first use; second is false for a user who was already listed.
    return lists[roomid].insert(userid).second;
}

bool RoomStaff::Erase(std::map<int, std::set<int>>& lists, int roomid, int userid)
{
    auto it = lists.find(roomid);
    return it != lists.end() && it->second.erase(userid) > 0;
}

bool RoomStaff::Holds(const std::map<int, std::set<int>>& lists, int roomid, int userid)
{
    auto it = lists.find(roomid);
    return it != lists.end() && it->second.count(userid) > 0;
}

std::set<int> RoomStaff::ListOf(const std::map<int, std::set<int>>& lists, int roomid)
{
    auto it = lists.find(roomid);
    return it == lists.end() ? std::set<int>() : it->second;
}

bool RoomStaff::AddManager(int roomid, int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Insert(managers_, roomid, userid);
}

bool RoomStaff::RemoveManager(int roomid, int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Erase(managers_, roomid, userid);
}

bool RoomStaff::IsManager(int roomid, int userid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Holds(managers_, roomid, userid);
}

std::set<int> RoomStaff::Managers(int roomid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ListOf(managers_, roomid);
}

bool RoomStaff::AddBlacklist(int roomid, int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Insert(blacklist_, roomid, userid);
}

bool RoomStaff::RemoveBlacklist(int roomid, int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Erase(blacklist_, roomid, userid);
}

bool RoomStaff::IsBlacklisted(int roomid, int userid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Holds(blacklist_, roomid, userid);
}

std::set<int> RoomStaff::Blacklist(int roomid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ListOf(blacklist_, roomid);
}

int RoomStaff::AdminLevel(const DemoData& demo, int roomid, int userid) const
{
    const Room* room = demo.FindRoom(roomid);
    if (room && room->owner == userid)
        return 0;
    // IsManager locks for itself, so mutex_ must not be held here. The owner was tested first and
    // gets 0 even when also listed as a manager.
    return IsManager(roomid, userid) ? 2 : 11;
}

} // namespace platform_demo
