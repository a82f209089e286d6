/*
 * Makes the four dialogs on demand: each getter creates its dialog at the first call, tells it the
 * room window as its owner, and returns the same pointer at later calls. The destructor deletes
 * what was made.
 */
#include "room/redpacketdialogs.h"

#include "room/dialog_exchange.h"
#include "roomfeatures/dialog_redpacket.h"

namespace {
// The dialogs have no parent (the room deletes them), so they are told the
// window they open over.
template <class Dialog> Dialog* OverRoom(Dialog* dialog, QObject* room)
{
    // The cast gives null when the room object is not a widget.
    dialog->SetOwnerWindow(qobject_cast<QWidget*>(room));
    return dialog;
}
} // namespace

RedPacketDialogs::~RedPacketDialogs()
{
    // Deleting a null pointer does nothing, so dialogs that were not opened need no test.
    delete send;
    delete grab;
    delete list;
    delete exchange;
}

QList<QWidget*> RedPacketDialogs::Windows() const
{
    QList<QWidget*> windows;
    for (QWidget* dialog : std::initializer_list<QWidget*>{send, grab, list, exchange})
        if (dialog)
            windows.append(dialog);
    return windows;
}

dialog_exchange* RedPacketDialogs::Exchange()
{
    if (!exchange)
        exchange = OverRoom(new dialog_exchange(nullptr), parent());
    return exchange;
}

Dialog_RedPacket* RedPacketDialogs::Sender()
{
    if (!send)
        send = OverRoom(new Dialog_RedPacket(nullptr), parent());
    return send;
}

Dialog_Rob_RedPacket* RedPacketDialogs::Grabber()
{
    if (!grab)
        grab = OverRoom(new Dialog_Rob_RedPacket(nullptr), parent());
    return grab;
}

Dialog_List_RedPacket* RedPacketDialogs::Results()
{
    if (!list)
        list = OverRoom(new Dialog_List_RedPacket(nullptr), parent());
    return list;
}
