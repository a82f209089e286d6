#pragma once
// State that the chat side and the web side of the platform server share:
// each user's favourite rooms, the number of clients inside each room and
// the rooms' managers and blacklists.
// Thread-safe: the chat side runs on its dispatcher thread, the web side on
// the thread that owns the web server.

#include "tools/platformserver/profilestore.h"
#include "tools/platformserver/roomsettings.h"
#include "tools/platformserver/roomstaff.h"
#include "tools/platformserver/wallet.h"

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
    // Thread-safe on its own.
    RoomStaff& Staff() { return staff_; }
    const RoomStaff& Staff() const { return staff_; }
    // Room management: what owners changed about their rooms (own lock).
    RoomSettings& Rooms() { return rooms_; }
    const RoomSettings& Rooms() const { return rooms_; }

    // Coins and points (own lock).
    Wallet& Wallets() { return wallet_; }
    const Wallet& Wallets() const { return wallet_; }

private:
    Wallet wallet_;
    mutable std::mutex mutex_;
    std::map<int, std::set<int>> favourites_; // user -> rooms
    std::map<int, int> clients_;              // room -> clients inside
    ProfileStore profiles_;
    RoomStaff staff_;
    RoomSettings rooms_;
};

} // namespace platform_demo
