#include "room/redpacketdialogs.h"

#include "roomfeatures/dialog_redpacket.h"

RedPacketDialogs::~RedPacketDialogs()
{
    delete send;
    delete grab;
    delete list;
}

Dialog_RedPacket* RedPacketDialogs::Sender()
{
    if (!send)
        send = new Dialog_RedPacket(nullptr);
    return send;
}

Dialog_Rob_RedPacket* RedPacketDialogs::Grabber()
{
    if (!grab)
        grab = new Dialog_Rob_RedPacket(nullptr);
    return grab;
}

Dialog_List_RedPacket* RedPacketDialogs::Results()
{
    if (!list)
        list = new Dialog_List_RedPacket(nullptr);
    return list;
}
