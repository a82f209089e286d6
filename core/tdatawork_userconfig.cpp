// The per-user settings of the app context (GUI thread only).

#include "core/tdatawork.h"

#include "core/userconfig.h"

UserConfig* TDataWork::GetUserConfig()
{
    if (!userConfig)
        userConfig = new UserConfig(); // lives as long as the app context
    return userConfig;
}

QString TDataWork::UserConfigPath() const
{
    // One pass: a folder whose path holds "%2" stays as it is.
    return QStringLiteral("%1/UserData/%2/user.cfg").arg(GetSystemPath(), QString::number(GetUserId()));
}

bool TDataWork::LoadUserConfig()
{
    return GetUserConfig()->Load(UserConfigPath());
}

bool TDataWork::SaveUserConfig()
{
    // Save makes the folder and writes through a temporary file.
    return GetUserConfig()->Save(UserConfigPath());
}
