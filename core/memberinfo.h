#pragma once
// The room member record passed around the whole client. The connection adds
// the rule that reads it from the 199-byte wire user record.

#include <cstdint>
#include <string>
#include <vector>

// Gender as the server's member records hold it: 1 male, any other value
// female. The profile page reads and writes the web profile's "gender" the same way.
constexpr int kGenderMale = 1;
constexpr int kGenderFemale = 0;
constexpr bool IsMale(int gender)
{
    return gender == kGenderMale;
}

struct tagMemberInfo {
    int userid = 0;
    int role = 0;
    int level = 0;
    int gender = 1;
    int siege = 0;        // 0 none, 1 king, 2 queen
    int mic = 0;          // 0 none, else the server's microphone index
    int robot = 0;
    int admin = 11;       // 0 owner, 1 vice owner, 2 manager, 11 none
    int carid = 0;
    int rechargeStar = 0;
    int logintype = 0;
    int sortweight = 0;
    int64_t nk = 0;
    int64_t nb = 0;
    std::string nickname;
    std::string alias;
    std::string header;
    std::string uuid;
    std::string mw_pwd;   // only ever filled in the app context's current user

    tagMemberInfo() = default;
    explicit tagMemberInfo(int id) : userid(id) {}
};

using MemberInfoList = std::vector<tagMemberInfo>;
