#pragma once
// dialog_group_gift: sends one gift to many members of the room. For now a
// plain window that only opens; choosing recipients and sending come with
// the group gift dialog itself. GUI thread only.

#include <QWidget>

class RoomActions;

class dialog_group_gift : public QWidget {
    Q_OBJECT
public:
    dialog_group_gift(QWidget* parent, RoomActions* room);
    // Refills the recipients and shows the dialog.
    void LoadUsers();

private:
    RoomActions* room = nullptr;
};
