#include "ui/skinmanager.h"

SkinManager* SkinManager::GetInstance()
{
    // Function-local static: its creation is guarded against concurrent first calls.
    static SkinManager* const instance = new SkinManager;
    return instance;
}

void SkinManager::NotifySkinChanged()
{
    emit skinChanged();
}
