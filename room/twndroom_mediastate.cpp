// What the room says about its own media: an own device that failed.

#include "room/twndroom.h"

#include "media/engine/zegoexpressdefines.h"
#include "room/chatlines.h"

void TWndRoom::onNotifyLocalDeviceFailed(int deviceType)
{
    if (deviceType == ZEGO_DEVICE_TYPE_CAMERA)
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("camera_failed")));
    else if (deviceType == ZEGO_DEVICE_TYPE_MICROPHONE)
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("microphone_failed")));
}
