#pragma once
// The red packet dialogs of one room window. They are created without a
// parent, on first use; this child of the room window deletes them when the
// window goes, so a click on a dialog never reaches a freed room.
// GUI thread only.

#include <QList>
#include <QObject>

class QWidget;

class Dialog_List_RedPacket;
class Dialog_RedPacket;
class Dialog_Rob_RedPacket;
class dialog_exchange;

class RedPacketDialogs : public QObject {
    Q_OBJECT
public:
    explicit RedPacketDialogs(QObject* room) : QObject(room) {}
    ~RedPacketDialogs() override;
    Dialog_RedPacket* Sender();
    Dialog_Rob_RedPacket* Grabber();
    Dialog_List_RedPacket* Results();
    // The points exchange dialog lives the same way.
    dialog_exchange* Exchange();
    bool HasExchange() const { return exchange != nullptr; }
    // The dialogs created so far.
    QList<QWidget*> Windows() const;

private:
    Dialog_RedPacket* send = nullptr;
    Dialog_Rob_RedPacket* grab = nullptr;
    Dialog_List_RedPacket* list = nullptr;
    dialog_exchange* exchange = nullptr;
};
