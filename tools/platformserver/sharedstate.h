#pragma once
// State that the chat side and the web side of the platform server share:
// each user's favourite rooms and the number of clients inside each room.
// Thread-safe: the chat side runs on its dispatcher thread, the web side on
// the thread that owns the web server.

#include "tools/platformserver/profilestore.h"

#include <map>
#include <mutex>
#include <set>

namespace platform_demo {

class SharedState {
public:
    bool IsFavourite(int userid, int roomid) const;
    void SetFavourite(int userid, int roomid, bool on);
    std::set<int> Favourites(int userid) const;

    void SetClientsInRoom(int roomid, int count);
    int ClientsInRoom(int roomid) const;

    // Passwords, nicknames, avatars and profiles changed at run time (own lock).
    ProfileStore& Profiles() { return profiles_; }
    const ProfileStore& Profiles() const { return profiles_; }

private:
    mutable std::mutex mutex_;
    std::map<int, std::set<int>> favourites_; // user -> rooms
    std::map<int, int> clients_;              // room -> clients inside
    ProfileStore profiles_;
};

} // namespace platform_demo
