/*
 * Lays the changes made at run time over the fixed demo accounts. Each setter writes an entry
 * under the user id, and the matching getter returns that entry or else falls back to the
 * account's own value. Uploaded pictures stay in memory under the path that StorePicture hands out
 * and Picture later takes. One mutex guards all the maps and the picture counter.
 */
#include "tools/platformserver/profilestore.h"

namespace platform_demo {

namespace {
// Takes no lock itself: the caller must hold mutex_. It returns a copy, which stays valid after
// the lock is released.
template <typename Map, typename Value>
Value Lookup(const Map& map, int userid, const Value& fallback)
{
    auto it = map.find(userid);
    return it == map.end() ? fallback : it->second;
}
} // namespace

bool ProfileStore::PasswordMatches(const Account& account, const std::string& password) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty password is refused even if the stored one is empty. Once SetPassword has run, the
    // demo password no longer matches.
    return !password.empty() && Lookup(passwords_, account.userid, account.password) == password;
}

void ProfileStore::SetPassword(int userid, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    passwords_[userid] = password;
}

std::string ProfileStore::NicknameOf(const Account& account) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Lookup(nicknames_, account.userid, account.nickname);
}

void ProfileStore::SetNickname(int userid, const std::string& nickname)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nicknames_[userid] = nickname;
}

std::string ProfileStore::AvatarOf(const Account& account) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Lookup(avatars_, account.userid, DemoData::AvatarPath(account.userid));
}

void ProfileStore::SetAvatar(int userid, const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    avatars_[userid] = address;
}

Profile ProfileStore::ProfileOf(const Account& account) const
{
    Profile fallback;
    fallback.gender = account.gender; // as the member records: 1 male, else female
    std::lock_guard<std::mutex> lock(mutex_);
    // A stored profile is returned whole, not merged with the fallback, so the account's gender
    // counts only until the first SetProfile.
    return Lookup(profiles_, account.userid, fallback);
}

void ProfileStore::SetProfile(int userid, const Profile& profile)
{
    std::lock_guard<std::mutex> lock(mutex_);
    profiles_[userid] = profile;
}

std::string ProfileStore::StorePicture(const std::string& folder, const std::string& extension,
                                       const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter is shared by all folders: a first png for "a" becomes /fs/oss/a/1.png and the
    // next for "b" /fs/oss/b/2.png. A later upload therefore does not replace an earlier one.
    const std::string path = "/fs/oss/" + folder + "/" + std::to_string(++pictureSerial_) + "." + extension;
    pictures_[path] = bytes;
    return path;
}

// On an unknown path *bytes is left as it was.
bool ProfileStore::Picture(const std::string& path, QByteArray* bytes) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pictures_.find(path);
    if (it == pictures_.end())
        return false;
    *bytes = it->second;
    return true;
}

} // namespace platform_demo
