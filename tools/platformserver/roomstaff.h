#pragma once
// The managers and the blacklist of every room, as the platform keeps them:
// the web side adds to them (and the room management pages list and remove),
// the chat side reads them for administrator levels and joins. The demo
// data's managers are the starting lists. Thread-safe.

#include <map>
#include <mutex>
#include <set>

namespace platform_demo {

class DemoData;

class RoomStaff {
public:
    // Takes the demo data's managers once; later calls change nothing.
    void Seed(const DemoData& demo);

    // True when the list changed.
    bool AddManager(int roomid, int userid);
    bool RemoveManager(int roomid, int userid);
    bool IsManager(int roomid, int userid) const;
    std::set<int> Managers(int roomid) const;

    bool AddBlacklist(int roomid, int userid);
    bool RemoveBlacklist(int roomid, int userid);
    bool IsBlacklisted(int roomid, int userid) const;
    std::set<int> Blacklist(int roomid) const;

    // 0 owner, 2 manager, 11 none: the demo owner and this store's managers.
    int AdminLevel(const DemoData& demo, int roomid, int userid) const;

private:
    static bool Insert(std::map<int, std::set<int>>& lists, int roomid, int userid);
    static bool Erase(std::map<int, std::set<int>>& lists, int roomid, int userid);
    static bool Holds(const std::map<int, std::set<int>>& lists, int roomid, int userid);
    static std::set<int> ListOf(const std::map<int, std::set<int>>& lists, int roomid);

    mutable std::mutex mutex_;
    bool seeded_ = false;
    std::map<int, std::set<int>> managers_;  // room -> user ids
    std::map<int, std::set<int>> blacklist_; // room -> user ids
};

} // namespace platform_demo
