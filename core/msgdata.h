#pragma once
// The key/value record of every request, decoded response and connection-state
// notice, and the descriptor of one received frame.

#include <string>
#include <unordered_map>
#include <vector>

class MsgData {
public:
    std::unordered_map<std::string, std::string> strings;
    std::unordered_map<std::string, int> ints;
    std::vector<std::string> list;

    void SetInt(const std::string& key, int value) { ints[key] = value; }
    void SetString(const std::string& key, const std::string& text) { strings[key] = text; }
    // Absent keys read as 0 / empty text; lookups never insert.
    int GetInt(const std::string& key) const
    {
        auto it = ints.find(key);
        return it == ints.end() ? 0 : it->second;
    }
    std::string GetString(const std::string& key) const
    {
        auto it = strings.find(key);
        return it == strings.end() ? std::string() : it->second;
    }
    void Clear()
    {
        strings.clear();
        ints.clear();
        list.clear();
    }
};

struct tagMsgDataInfo {
    int mainid = 0;     // header byte 4
    int socket = -1;    // handle the frame arrived on
    int datalen = 0;    // total length minus the 10-byte header
    unsigned int seq = 0;
};
