/*
 * Guards the favourites and client counts with one mutex; the readers use find, so asking about an
 * unknown user or room adds no entry.
 */
#include "tools/platformserver/sharedstate.h"

namespace platform_demo {

bool SharedState::IsFavourite(int userid, int roomid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = favourites_.find(userid);
    return it != favourites_.end() && it->second.count(roomid) > 0;
}

void SharedState::SetFavourite(int userid, int roomid, bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeats are harmless: adding a room twice or removing an absent one leaves the set as it
    // was.
    if (on)
        favourites_[userid].insert(roomid);
    else
        favourites_[userid].erase(roomid);
}

std::set<int> SharedState::Favourites(int userid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = favourites_.find(userid);
    return it == favourites_.end() ? std::set<int>() : it->second;
}

void SharedState::SetClientsInRoom(int roomid, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the count, so the caller passes the full number, not a difference.
    clients_[roomid] = count;
}

int SharedState::ClientsInRoom(int roomid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = clients_.find(roomid);
    return it == clients_.end() ? 0 : it->second;
}

} // namespace platform_demo
