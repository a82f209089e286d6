#pragma once
// Shared by the settings and skin dialog tests: the hall's installation
// fixture plus a logged-in user, and a room window stand-in to own dialogs.

#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "hallfixture.h"

#include <QFile>

namespace settingsfixture {

constexpr int kUserId = 10001;

inline bool Prepare(QTemporaryDir& home, const char* password = "old-secret-7391")
{
    if (!hallfixture::Prepare(home))
        return false;
    tagMemberInfo self(kUserId);
    self.nickname = "Alice";
    self.uuid = "uuid-10001-sentinel";
    TDataWork::GetInstance()->SetSelf(self);
    TDataWork::GetInstance()->SetSelfPassword(password);
    return true;
}

inline QByteArray UserCfg()
{
    QFile file(TDataWork::GetInstance()->UserConfigPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fresh defaults in memory and on disk.
inline void ResetUserConfig()
{
    *TDataWork::GetInstance()->GetUserConfig() = UserConfig();
    TDataWork::GetInstance()->SaveUserConfig();
}

} // namespace settingsfixture
