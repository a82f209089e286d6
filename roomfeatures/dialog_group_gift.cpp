#include "roomfeatures/dialog_group_gift.h"

#include "core/tdatawork.h"

dialog_group_gift::dialog_group_gift(QWidget* parent, RoomActions* actions) : QWidget(parent), room(actions)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(GetText(QStringLiteral("wnd_group_gift")));
    setFixedSize(680, 450);
}

void dialog_group_gift::LoadUsers()
{
    show();
    raise();
}
