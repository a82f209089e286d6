#pragma once
// What accounts change about themselves while the platform server runs:
// password, nickname, avatar, the profile fields and uploaded pictures. An
// account without a change keeps its demo values. Thread-safe: the chat side
// reads it on its dispatcher thread, the web side writes it on its own.

#include "tools/platformserver/demodata.h"

#include <QByteArray>

#include <map>
#include <mutex>
#include <string>

namespace platform_demo {

struct Profile {
    std::string signature, birthday, province, district;
    int gender = 0;
};

class ProfileStore {
public:
    bool PasswordMatches(const Account& account, const std::string& password) const;
    void SetPassword(int userid, const std::string& password);

    std::string NicknameOf(const Account& account) const;
    void SetNickname(int userid, const std::string& nickname);

    // The avatar address member records carry: the demo picture's path, or
    // the address last set.
    std::string AvatarOf(const Account& account) const;
    void SetAvatar(int userid, const std::string& address);

    Profile ProfileOf(const Account& account) const;
    void SetProfile(int userid, const Profile& profile);

    // Keeps an uploaded picture; returns its path ("/fs/oss/<folder>/<n>.<ext>").
    std::string StorePicture(const std::string& folder, const std::string& extension, const QByteArray& bytes);
    bool Picture(const std::string& path, QByteArray* bytes) const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::string> passwords_, nicknames_, avatars_;
    std::map<int, Profile> profiles_;
    std::map<std::string, QByteArray> pictures_;
    int pictureSerial_ = 0;
};

} // namespace platform_demo
