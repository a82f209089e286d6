#include "roomfeatures/tuimember.h"

#include "core/tdatawork.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {
constexpr int kIdRole = Qt::UserRole + 1;

QString RowText(const tagMemberInfo& member)
{
    // Plain text item: nicknames are never read as markup here.
    // One pass: a nickname holding "%2" stays as it is.
    return QStringLiteral("%1(%2)").arg(QString::fromStdString(member.nickname), QString::number(member.userid));
}
} // namespace

TUIMember::TUIMember(QWidget* room) : QWidget(room), list(new QListWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    list->setObjectName(QStringLiteral("member_list"));
}

void TUIMember::LoadMembers(MemberInfoList members)
{
    list->clear();
    for (const tagMemberInfo& member : members)
        AddMember(list->count(), member);
}

int TUIMember::AddMember(int row, tagMemberInfo member)
{
    const int existing = RowOf(member.userid);
    if (existing >= 0)
        delete list->takeItem(existing);
    row = qBound(0, row, list->count());
    auto* item = new QListWidgetItem(RowText(member));
    item->setData(kIdRole, member.userid);
    list->insertItem(row, item);
    return row;
}

bool TUIMember::RemoveMember(int userid)
{
    const int row = RowOf(userid);
    if (row >= 0)
        delete list->takeItem(row);
    return true;
}

void TUIMember::ClearAll()
{
    list->clear();
}

bool TUIMember::SelectUser(int userid)
{
    const int row = RowOf(userid);
    if (row < 0)
        return false;
    list->setCurrentRow(row);
    return true;
}

int TUIMember::GetUserIds(std::vector<int>& out) const
{
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->data(kIdRole).toInt());
    return list->count();
}

int TUIMember::Count() const
{
    return list->count();
}

void TUIMember::UpdateSkin()
{
    update();
}

int TUIMember::RowOf(int userid) const
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kIdRole).toInt() == userid)
            return i;
    }
    return -1;
}

void TUIMember::RefreshItem(int userid)
{
    const int row = RowOf(userid);
    tagMemberInfo member;
    if (row < 0 || !TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        return;
    list->item(row)->setText(RowText(member));
}

void TUIMember::AddMicUser(int userid)
{
    if (!micUsers.contains(userid))
        micUsers.append(userid);
}

void TUIMember::RemoveMicUser(int userid)
{
    micUsers.removeAll(userid);
}

bool TUIMember::IsMicUser(int userid) const
{
    return micUsers.contains(userid);
}
