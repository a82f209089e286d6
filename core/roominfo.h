#pragma once
// One room of the hall, as the room list and the REST room batch describe it.

#include <string>

struct RoomInfo {
    int roomid = 0;
    int port = 0;          // TCP port of the room's chat server
    std::string name;      // UTF-8
    std::string greetings;
    std::string notice;
    std::string address;   // host or IP address of the room's chat server
};
