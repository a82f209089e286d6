#include "room/redpacketdialogs.h"

#include "room/dialog_exchange.h"
#include "roomfeatures/dialog_redpacket.h"

RedPacketDialogs::~RedPacketDialogs()
{
    delete send;
    delete grab;
    delete list;
    delete exchange;
}

dialog_exchange* RedPacketDialogs::Exchange()
{
    if (!exchange)
        exchange = new dialog_exchange(nullptr);
    return exchange;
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
