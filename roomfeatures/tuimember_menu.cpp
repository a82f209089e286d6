// The member menu: built on a right click from the "member_menu" texts; the
// microphone items check the own rights here, the other items go to the
// room's senders, which make their own checks.

#include "roomfeatures/tuimember.h"

#include "connection/rightstable.h"
#include "core/tdatawork.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/roomactions.h"
#include "ui/nestedloop.h"

#include <QCursor>
#include <QMenu>
#include <QTableView>

QMenu* TUIMember::BuildMemberMenu(int userid, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const auto& item : TDataWork::GetInstance()->GetTextGroup(QStringLiteral("member_menu"))) {
        QAction* action = menu->addAction(item.second);
        action->setObjectName(item.first);
        const QString key = item.first;
        connect(action, &QAction::triggered, this, [this, userid, key] { OnMemberMenu(userid, key); });
    }
    return menu;
}

void TUIMember::ShowMemberMenu(const QPoint& pos)
{
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid() || !qobject_cast<MemberModel*>(table->model()))
        return;
    const int userid = shown->UserIdAt(index.row());
    if (userid < 0)
        return;
    // The menu is a child of the panel and may go with it while open.
    NestedLoop::ExecMenu(BuildMemberMenu(userid, this), QCursor::pos());
}

void TUIMember::OnMemberMenu(int userid, QString key)
{
    // A member who left while the menu was open is no longer acted on.
    if (!room || !all->Contains(userid))
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    menuUser = userid;
    if (key == QLatin1String("open_mic")) {
        if (userid != dfg->GetUserId() && room->MemberMic(userid) == 11)
            room->Member_OpenPrivateVideo(userid, 11);
    } else if (key == QLatin1String("bao_public_mic")) {
        PutOnMic(1);
    } else if (key == QLatin1String("bao_private_mic")) {
        PutOnMic(11);
    } else if (key == QLatin1String("bao_down_mic")) {
        PutOnMic(0);
    } else if (key == QLatin1String("agent_link")) {
        room->Member_RequestLink(userid);
    } else if (key == QLatin1String("kickout_room")) {
        room->Member_Kickout(userid);
    } else if (key == QLatin1String("add_manager")) {
        room->Member_AddManager(userid);
    } else if (key == QLatin1String("add_blacklist")) {
        room->Member_AddBlacklist(userid);
    }
}

void TUIMember::PutOnMic(int type)
{
    if (!room || menuUser < 0)
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    if (menuUser == self) {
        room->Member_Refuse(QStringLiteral("no_selfthis"));
        return;
    }
    tagMemberInfo own(self), target(menuUser); // a missing record keeps the defaults
    dfg->GetMemberInfo(own);
    dfg->GetMemberInfo(target);
    const RightsTable* rights = RightsTable::GetInstance();
    bool allowed = false;
    if (type == 1)
        allowed = rights->CanActOn(37, own, target);
    else if (type == 11)
        allowed = rights->CanActOn(38, own, target);
    else if (type == 0)
        allowed = rights->CanActOnAll({RightsTable::kDownMicRight1, RightsTable::kDownMicRight2}, own, target);
    else
        return;
    if (!allowed) {
        room->Member_Refuse(QStringLiteral("no_permission"));
        return;
    }
    if (type == 0)
        room->Member_DownMic(menuUser, self);
    else
        room->Member_UpMic(menuUser, self, type);
}
